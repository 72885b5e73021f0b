#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/DispatchQueue.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/LocalService.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view kSocketFolder = "/var/run/corvane";

Error interruptedError() {
    return Error::withDescription(std::string(kCocoaErrorDomain), kLocalServiceInterruptedCode,
                                  "The connection to the local service was interrupted.");
}

/// Service names become file names, so they may not reach outside the socket folder.
bool isValidServiceName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

Result<sockaddr_un> socketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return fail(errorFromErrno(ENAMETOOLONG, path));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

Result<int> connectedSocket(const std::string& path) {
    auto address = socketAddress(path);
    if (!address) return fail(address.error());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(errorFromErrno(errno, "socket"));
    int status;
    do {
        status = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    } while (status != 0 && errno == EINTR);
    if (status != 0) {
        const int saved = errno;
        ::close(fd);
        return fail(errorFromErrno(saved, path));
    }
    return fd;
}

LocalServicePeer peerOf(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return {0, static_cast<uid_t>(-1), static_cast<gid_t>(-1), {}, nullptr};
    return {credentials.pid, credentials.uid, credentials.gid, socketPeerGroups(fd), PeerProcess::ofSocketPeer(fd)};
}

/// Root, or the owner of the product root (a scratch root belongs to whoever made it).
bool isPrivilegedListener(const LocalServicePeer& peer) {
    if (peer.uid == 0) return true;
    struct stat root {};
    return ::stat(productRoot().c_str(), &root) == 0 && root.st_uid == peer.uid;
}

void nameThread(std::string_view name) {
    const std::string shortName(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), shortName.c_str());
}

/// Waits for `thread` unless the caller is that thread, which then carries on detached.
void joinOrDetach(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

/// A stream socket carrying frames. The descriptor is closed only when the last holder lets go, so a
/// late writer never reaches a reused descriptor number; ending the connection shuts the socket down.
class FramedSocket final {
public:
    explicit FramedSocket(int fd) : fd_(fd) {}
    ~FramedSocket() { ::close(fd_); }
    FramedSocket(const FramedSocket&) = delete;
    FramedSocket& operator=(const FramedSocket&) = delete;

    int fd() const { return fd_; }
    void shutdown() { ::shutdown(fd_, SHUT_RDWR); }

    /// The frame for `message`: its length, then its binary property list.
    static Result<Bytes> encode(const Dictionary& message) {
        auto body = writePropertyList(Value(message), PropertyListFormat::Binary);
        if (!body) return fail(body.error());
        if (body->size() > kLocalServiceMaximumFrame)
            return fail(errorFromErrno(EMSGSIZE, "A local service message is larger than 16 MiB"));
        Bytes frame(4 + body->size());
        const std::uint32_t length = htonl(static_cast<std::uint32_t>(body->size()));
        std::memcpy(frame.data(), &length, 4);
        std::memcpy(frame.data() + 4, body->data(), body->size());
        return frame;
    }

    /// Writes a whole frame; on failure the socket is shut down, so that its reader ends.
    bool write(const Bytes& frame) {
        std::lock_guard guard(writeMutex_);
        std::size_t done = 0;
        while (done < frame.size()) {
            const ssize_t n = ::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                shutdown();
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool send(const Dictionary& message) {
        auto frame = encode(message);
        if (!frame) {
            consoleLogFormat("Local service: cannot send a message: %@", frame.error().description());
            shutdown();
            return false;
        }
        return write(*frame);
    }

    /// The next message, or none when the connection ended or a frame could not be read.
    std::optional<Dictionary> read() {
        std::uint32_t length = 0;
        if (!readFully(reinterpret_cast<std::uint8_t*>(&length), 4)) return std::nullopt;
        length = ntohl(length);
        if (length == 0 || length > kLocalServiceMaximumFrame) return std::nullopt;
        Bytes body(length);
        if (!readFully(body.data(), body.size())) return std::nullopt;
        auto value = readPropertyList(body);
        if (!value || !value->isDictionary()) return std::nullopt;
        return std::move(*value->dictionary());
    }

private:
    bool readFully(std::uint8_t* into, std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::recv(fd_, into + done, count - done, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    const int fd_;
    std::mutex writeMutex_;
};

/// The parts of a frame's envelope; a frame without a well-formed one counts as unreadable.
struct Envelope {
    std::string kind;
    std::int64_t id = 0;
    Dictionary body;
};

std::optional<Envelope> envelopeOf(Dictionary&& message) {
    auto kind = message.find("kind");
    auto body = message.find("body");
    if (kind == message.end() || !kind->second.isString() || body == message.end() || !body->second.isDictionary())
        return std::nullopt;
    Envelope envelope{*kind->second.string(), 0, std::move(*body->second.dictionary())};
    if (envelope.kind == "event") return envelope;
    auto id = message.find("id");
    if ((envelope.kind != "request" && envelope.kind != "reply") || id == message.end() || !id->second.isInteger())
        return std::nullopt;
    envelope.id = id->second.int64Value();
    return envelope;
}

// The client end ------------------------------------------------------------------------------------

struct ConnectionState {
    ConnectionState(int fd, LocalServicePeer peer, LocalServiceConnection::Options options)
        : socket(fd), peer(std::move(peer)), options(std::move(options)) {}

    FramedSocket socket;
    const LocalServicePeer peer;
    const LocalServiceConnection::Options options;
    std::mutex mutex;
    std::map<std::int64_t, LocalServiceConnection::ReplyHandler> pending;
    std::int64_t nextId = 1;
    bool ended = false;

    /// The connection's thread: hands each message to its handler until the connection ends, then
    /// fails what is still waiting.
    void run() {
        nameThread("corvane.local");
        while (auto message = socket.read()) {
            auto envelope = envelopeOf(std::move(*message));
            if (!envelope || envelope->kind == "request") break;
            if (envelope->kind == "event") {
                if (options.onEvent) options.onEvent(envelope->body);
                continue;
            }
            LocalServiceConnection::ReplyHandler handler;
            {
                std::lock_guard guard(mutex);
                auto at = pending.find(envelope->id);
                if (at == pending.end()) continue;
                handler = std::move(at->second);
                pending.erase(at);
            }
            handler(std::move(envelope->body));
        }
        end();
    }

    void end() {
        std::map<std::int64_t, LocalServiceConnection::ReplyHandler> waiting;
        {
            std::lock_guard guard(mutex);
            ended = true;
            waiting.swap(pending);
        }
        socket.shutdown();
        const Error reason = interruptedError();
        for (auto& entry : waiting) entry.second(fail(reason));
        if (options.onInterruption) options.onInterruption(reason);
    }
};

class ConnectionImpl final : public LocalServiceConnection {
public:
    explicit ConnectionImpl(std::shared_ptr<ConnectionState> state) : state_(std::move(state)) {
        reader_ = std::thread([state = state_] { state->run(); });
    }
    ~ConnectionImpl() override {
        cancel();
        joinOrDetach(reader_);
    }

    void sendRequest(Dictionary message, ReplyHandler handler) override {
        std::int64_t id = 0;
        {
            std::lock_guard guard(state_->mutex);
            if (!state_->ended) id = state_->nextId++;
        }
        if (id == 0) return failLater(std::move(handler), interruptedError());
        auto frame = FramedSocket::encode({{"kind", "request"}, {"id", id}, {"body", std::move(message)}});
        if (!frame) return failLater(std::move(handler), frame.error());
        {
            std::lock_guard guard(state_->mutex);
            if (state_->ended) return failLater(std::move(handler), interruptedError());
            state_->pending.emplace(id, std::move(handler));
        }
        // A failed write shuts the socket down; the reader then fails this request with the rest.
        state_->socket.write(*frame);
    }

    void cancel() override {
        {
            std::lock_guard guard(state_->mutex);
            state_->ended = true;
        }
        state_->socket.shutdown();
    }

    bool isConnected() const override {
        std::lock_guard guard(state_->mutex);
        return !state_->ended;
    }

    LocalServicePeer peer() const override { return state_->peer; }

private:
    /// A request that never went out hears of it off the caller's thread, like every other outcome.
    static void failLater(ReplyHandler handler, Error error) {
        globalQueue()->async([handler = std::move(handler), error = std::move(error)] { handler(fail(error)); });
    }

    std::shared_ptr<ConnectionState> state_;
    std::thread reader_;
};

// The service end -----------------------------------------------------------------------------------

class ClientImpl final : public LocalServiceListener::Client, public std::enable_shared_from_this<ClientImpl> {
public:
    ClientImpl(int fd, LocalServicePeer peer) : socket_(fd), peer_(std::move(peer)) {}

    LocalServicePeer peer() const override { return peer_; }
    bool sendEvent(Dictionary event) override {
        return !closed_ && socket_.send({{"kind", "event"}, {"body", std::move(event)}});
    }
    void close() override {
        closed_ = true;
        socket_.shutdown();
    }
    bool finished() const { return finished_; }

    /// The connection's thread: one request at a time, in order, until the connection ends.
    void run(const LocalServiceListener::RequestHandler& onRequest,
             const LocalServiceListener::ClosedHandler& onClosed) {
        nameThread("corvane.service");
        const auto self = shared_from_this();
        while (auto message = socket_.read()) {
            auto envelope = envelopeOf(std::move(*message));
            if (!envelope || envelope->kind != "request") break;
            onRequest(self, envelope->body, replyTo(envelope->id));
        }
        close();
        if (onClosed) onClosed(self);
        finished_ = true;
    }

private:
    LocalServiceListener::Reply replyTo(std::int64_t id) {
        auto once = std::make_shared<std::atomic<bool>>(false);
        return [weak = weak_from_this(), id, once](Dictionary body) {
            auto self = weak.lock();
            if (!self || once->exchange(true)) return;
            self->socket_.send({{"kind", "reply"}, {"id", id}, {"body", std::move(body)}});
        };
    }

    FramedSocket socket_;
    const LocalServicePeer peer_;
    std::atomic<bool> closed_{false};
    std::atomic<bool> finished_{false};
};

class ListenerImpl final : public LocalServiceListener {
public:
    ListenerImpl(std::string path, int listenFd, int wakeFd, RequestHandler onRequest, ClosedHandler onClosed)
        : path_(std::move(path)),
          listenFd_(listenFd),
          wakeFd_(wakeFd),
          onRequest_(std::move(onRequest)),
          onClosed_(std::move(onClosed)) {
        struct stat bound {};
        if (::lstat(path_.c_str(), &bound) == 0) socketFile_ = {bound.st_dev, bound.st_ino};
        acceptor_ = std::thread([this] { acceptConnections(); });
    }

    ~ListenerImpl() override {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
        acceptor_.join();
        std::list<Entry> clients;
        {
            std::lock_guard guard(mutex_);
            clients.swap(clients_);
        }
        for (Entry& entry : clients) entry.client->close();
        for (Entry& entry : clients) joinOrDetach(entry.thread);
        removeOwnSocket();
        ::close(listenFd_);
        ::close(wakeFd_);
    }

private:
    struct Entry {
        std::shared_ptr<ClientImpl> client;
        std::thread thread;
    };

    void acceptConnections() {
        nameThread("corvane.listen");
        pollfd watched[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        for (;;) {
            if (::poll(watched, 2, -1) < 0 && errno != EINTR) break;
            if (watched[1].revents != 0) break;
            if (watched[0].revents == 0) continue;
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // Out of descriptors or memory: give the system a moment rather than spin.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) ::poll(nullptr, 0, 50);
                continue;
            }
            start(std::make_shared<ClientImpl>(fd, peerOf(fd)));
        }
    }

    void start(const std::shared_ptr<ClientImpl>& client) {
        std::list<Entry> finished;
        {
            std::lock_guard guard(mutex_);
            for (auto it = clients_.begin(); it != clients_.end();) {
                auto next = std::next(it);
                if (it->client->finished()) finished.splice(finished.end(), clients_, it);
                it = next;
            }
            Entry& entry = clients_.emplace_back(Entry{client, {}});
            entry.thread = std::thread([this, client] { client->run(onRequest_, onClosed_); });
        }
        for (Entry& entry : finished) entry.thread.join();
    }

    /// Removes the socket unless another listener has replaced it since.
    void removeOwnSocket() const {
        struct stat now {};
        if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == socketFile_.first && now.st_ino == socketFile_.second)
            ::unlink(path_.c_str());
    }

    const std::string path_;
    const int listenFd_;
    const int wakeFd_;
    const RequestHandler onRequest_;
    const ClosedHandler onClosed_;
    std::pair<dev_t, ino_t> socketFile_{};
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<Entry> clients_;
};

/// The socket folder, made mode 0755 when it is missing (the folders above it as the umask says).
Result<void> makeSocketFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return fail(errorFromErrno(error.value(), folder.parent_path().string()));
    if (::mkdir(folder.c_str(), 0755) == 0) {
        if (::chmod(folder.c_str(), 0755) != 0) return fail(errorFromErrno(errno, folder.string()));
    } else if (errno != EEXIST) {
        return fail(errorFromErrno(errno, folder.string()));
    }
    return {};
}

/// Removes a socket that nobody serves any more; a live one, or anything but a socket, is left alone.
Result<void> removeStaleSocket(const std::string& path) {
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) != 0) return {};
    if (!S_ISSOCK(existing.st_mode)) return fail(errorFromErrno(EEXIST, path + " is not a socket"));
    auto live = connectedSocket(path);
    if (live) {
        ::close(*live);
        return fail(errorFromErrno(EADDRINUSE, path));
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(errorFromErrno(errno, path));
    return {};
}

Result<int> boundSocket(const std::string& path) {
    auto address = socketAddress(path);
    if (!address) return fail(address.error());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(errorFromErrno(errno, "socket"));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(path.c_str(), 0666) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int saved = errno;
        ::close(fd);
        return fail(errorFromErrno(saved, path));
    }
    return fd;
}

}  // namespace

std::string localServicePath(std::string_view name) {
    return underRoot(std::string(kSocketFolder) + "/" + std::string(name) + ".socket").string();
}

Result<std::shared_ptr<LocalServiceConnection>> LocalServiceConnection::connect(std::string_view name,
                                                                                Options options) {
    if (!isValidServiceName(name)) return fail(errorFromErrno(EINVAL, format("The service name %@", name)));
    const std::string path = localServicePath(name);
    auto fd = connectedSocket(path);
    if (!fd) return fail(fd.error());
    const LocalServicePeer peer = peerOf(*fd);
    if (options.requirePrivilegedListener && !isPrivilegedListener(peer)) {
        ::close(*fd);
        return fail(Error::withDescription(
            std::string(kPosixErrorDomain), EPERM,
            format("The local service %@ is served by user %d, who is neither root nor the owner of the product root",
                   name, static_cast<std::int64_t>(peer.uid))));
    }
    auto state = std::make_shared<ConnectionState>(*fd, peer, std::move(options));
    return std::shared_ptr<LocalServiceConnection>(std::make_shared<ConnectionImpl>(std::move(state)));
}

Result<std::unique_ptr<LocalServiceListener>> LocalServiceListener::listen(std::string_view name,
                                                                           RequestHandler onRequest,
                                                                           ClosedHandler onClosed) {
    if (!isValidServiceName(name)) return fail(errorFromErrno(EINVAL, format("The service name %@", name)));
    const std::string path = localServicePath(name);
    if (auto made = makeSocketFolder(std::filesystem::path(path).parent_path()); !made) return fail(made.error());
    if (auto removed = removeStaleSocket(path); !removed) return fail(removed.error());
    auto fd = boundSocket(path);
    if (!fd) return fail(fd.error());
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd < 0) {
        const int saved = errno;
        ::close(*fd);
        ::unlink(path.c_str());
        return fail(errorFromErrno(saved, "eventfd"));
    }
    return std::unique_ptr<LocalServiceListener>(
        std::make_unique<ListenerImpl>(path, *fd, wakeFd, std::move(onRequest), std::move(onClosed)));
}

}  // namespace corvane
