#include "Platform/LocalServiceFrames.h"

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

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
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

constexpr std::size_t kReadChunk = 64 * 1024;

/// The client's stream socket. The descriptor is closed only when the last holder lets go, so a late
/// writer never reaches a reused descriptor number; ending the connection shuts the socket down.
class FramedSocket final {
public:
    explicit FramedSocket(int fd) : fd_(fd) {}
    ~FramedSocket() { ::close(fd_); }
    FramedSocket(const FramedSocket&) = delete;
    FramedSocket& operator=(const FramedSocket&) = delete;

    void shutdown() { ::shutdown(fd_, SHUT_RDWR); }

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

    /// The next message, or none when the connection ended or a frame could not be read.
    std::optional<LocalServiceEnvelope> read() {
        for (;;) {
            if (auto envelope = reader_.next()) return envelope;
            if (reader_.failure()) return std::nullopt;
            const ssize_t n = ::recv(fd_, chunk_.data(), chunk_.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            reader_.append(std::span(chunk_).first(static_cast<std::size_t>(n)));
        }
    }

private:
    const int fd_;
    std::mutex writeMutex_;
    // Used by the connection's thread alone.
    LocalServiceFrameReader reader_;
    std::vector<std::uint8_t> chunk_ = std::vector<std::uint8_t>(kReadChunk);
};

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
        while (auto envelope = socket.read()) {
            if (envelope->kind == "request") break;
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
        auto frame = encodeLocalServiceFrame({{"kind", "request"}, {"id", id}, {"body", std::move(message)}});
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

Error droppedBecause(std::string why) {
    return Error::withDescription(std::string(kPosixErrorDomain), EPROTO, std::move(why));
}

/// One peer of a listener, served by a thread of its own that waits on the socket for both
/// directions. Replies and events never block their sender: what the socket does not take at once
/// waits here, and the thread sends it as the peer reads. Thread-safe.
class ClientImpl final : public LocalServiceListener::Client, public std::enable_shared_from_this<ClientImpl> {
public:
    ClientImpl(int fd, int wakeFd, LocalServicePeer peer) : fd_(fd), wakeFd_(wakeFd), peer_(std::move(peer)) {}
    ~ClientImpl() override {
        ::close(fd_);
        ::close(wakeFd_);
    }
    ClientImpl(const ClientImpl&) = delete;
    ClientImpl& operator=(const ClientImpl&) = delete;

    LocalServicePeer peer() const override { return peer_; }
    bool sendEvent(Dictionary event) override { return queue({{"kind", "event"}, {"body", std::move(event)}}); }
    void close() override {
        std::lock_guard guard(mutex_);
        endLocked(std::nullopt);
    }
    bool finished() const { return finished_; }

    /// The connection's thread: requests in order, and what waits to be sent, until the connection ends.
    void run(const LocalServiceListener::RequestHandler& onRequest,
             const LocalServiceListener::ClosedHandler& onClosed) {
        nameThread("corvane.service");
        const auto self = shared_from_this();
        serve(onRequest);
        std::optional<Error> reason;
        {
            std::lock_guard guard(mutex_);
            endLocked(std::nullopt);
            reason = reason_;
        }
        finished_ = true;  // the listener may now join this thread, which has only the handler left
        if (onClosed) onClosed(self, reason);
    }

private:
    /// A request's claim on its peer's allowance, given back when its reply has gone out or the
    /// last copy of its reply function is destroyed unused.
    class Outstanding final {
    public:
        explicit Outstanding(std::weak_ptr<ClientImpl> client) : client_(std::move(client)) {}
        ~Outstanding() { settle(); }
        Outstanding(const Outstanding&) = delete;
        Outstanding& operator=(const Outstanding&) = delete;

        /// True for the first reply only.
        bool claim() { return !claimed_.exchange(true); }
        void settle() {
            if (settled_.exchange(true)) return;
            if (auto client = client_.lock()) client->requestDone();
        }

    private:
        const std::weak_ptr<ClientImpl> client_;
        std::atomic<bool> claimed_{false};
        std::atomic<bool> settled_{false};
    };

    void serve(const LocalServiceListener::RequestHandler& onRequest) {
        LocalServiceFrameReader reader;
        std::uint64_t armedFor = 0;
        for (;;) {
            if (mayRead() && !dispatch(reader, armedFor, onRequest)) return;
            const std::optional<short> events = waitForSocket(reader, armedFor);
            if (!events) return;
            if (*events & POLLOUT) {
                std::lock_guard guard(mutex_);
                flushLocked();
            }
            if ((*events & POLLHUP) && !(*events & POLLIN)) return;  // the peer has gone
            if ((*events & (POLLIN | POLLERR)) && !receive(reader)) return;
        }
    }

    /// Waits until the socket can be read (while the peer's allowance lasts) or written (while
    /// something waits to be sent), or the thread is woken. None once the connection has ended.
    std::optional<short> waitForSocket(const LocalServiceFrameReader& reader, std::uint64_t& armedFor) {
        bool reading = false;
        bool writing = false;
        {
            std::lock_guard guard(mutex_);
            if (ended_) return std::nullopt;
            reading = outstanding_ < kLocalServiceMaximumOutstandingRequests;
            writing = !unsent_.empty();
            // The stall clock runs only while we wait for the rest of a frame.
            if (!reading) ++inputEpoch_;
        }
        if (reading && reader.inFrame()) armInputStall(reader, armedFor);
        pollfd watched[2] = {{fd_, static_cast<short>((reading ? POLLIN : 0) | (writing ? POLLOUT : 0)), 0},
                             {wakeFd_, POLLIN, 0}};
        while (::poll(watched, 2, -1) < 0) {
            if (errno != EINTR) {
                drop(errorFromErrno(errno, "poll"));
                return std::nullopt;
            }
        }
        if (watched[1].revents != 0) {
            std::uint64_t count = 0;
            (void)!::read(wakeFd_, &count, sizeof count);
        }
        return watched[0].revents;
    }

    /// Takes in what the peer has sent; false once the connection has ended.
    bool receive(LocalServiceFrameReader& reader) {
        std::array<std::uint8_t, kReadChunk> chunk;  // NOLINT(cppcoreguidelines-pro-type-member-init)
        const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return false;  // the peer closed the connection
        if (n < 0) {
            drop(errorFromErrno(errno, "recv"));
            return false;
        }
        reader.append(std::span(chunk).first(static_cast<std::size_t>(n)));
        return true;
    }

    bool mayRead() {
        std::lock_guard guard(mutex_);
        return !ended_ && outstanding_ < kLocalServiceMaximumOutstandingRequests;
    }

    /// Hands on the requests that have arrived while the peer's allowance lasts; false when the peer
    /// has been dropped for what it sent.
    bool dispatch(LocalServiceFrameReader& reader, std::uint64_t& armedFor,
                  const LocalServiceListener::RequestHandler& onRequest) {
        const auto self = shared_from_this();
        while (mayRead()) {
            auto envelope = reader.next();
            if (!envelope) break;
            if (envelope->kind != "request") {
                drop(droppedBecause("The peer sent a message that is no request"));
                return false;
            }
            {
                std::lock_guard guard(mutex_);
                ++inputEpoch_;
                ++outstanding_;
            }
            // The next frame's clock runs from its arrival, also while the handler works.
            if (reader.inFrame()) armInputStall(reader, armedFor);
            onRequest(self, envelope->body, replyTo(envelope->id));
        }
        if (!reader.failure()) return true;
        drop(droppedBecause(*reader.failure()));
        return false;
    }

    /// Arms the stall clock for the frame that has begun, unless it runs already.
    void armInputStall(const LocalServiceFrameReader& reader, std::uint64_t& armedFor) {
        std::lock_guard guard(mutex_);
        if (!reader.inFrame() || armedFor == inputEpoch_) return;
        armedFor = inputEpoch_;
        armStall(&ClientImpl::inputEpoch_, armedFor, "The peer left a frame unfinished");
    }

    LocalServiceListener::Reply replyTo(std::int64_t id) {
        auto outstanding = std::make_shared<Outstanding>(weak_from_this());
        return [weak = weak_from_this(), id, outstanding](Dictionary body) {
            if (!outstanding->claim()) return;
            if (auto self = weak.lock()) self->queue({{"kind", "reply"}, {"id", id}, {"body", std::move(body)}});
            outstanding->settle();
        };
    }

    void requestDone() {
        std::lock_guard guard(mutex_);
        if (outstanding_-- == kLocalServiceMaximumOutstandingRequests) wake();
    }

    /// Queues `message` and sends what the socket takes now; false when the connection has ended.
    bool queue(const Dictionary& message) {
        auto frame = encodeLocalServiceFrame(message);
        std::lock_guard guard(mutex_);
        if (ended_) return false;
        if (!frame) {
            consoleLogFormat("Local service: cannot send a message: %@", frame.error().description());
            endLocked(frame.error());
            return false;
        }
        if (!unsent_.empty() && unsentBytes_ + frame->size() > kLocalServiceMaximumFrame) {
            endLocked(droppedBecause("The peer does not read what it is sent"));
            return false;
        }
        const bool wasIdle = unsent_.empty();
        unsentBytes_ += frame->size();
        unsent_.push_back(std::move(*frame));
        flushLocked();
        if (ended_) return false;
        if (wasIdle && !unsent_.empty()) {
            armStall(&ClientImpl::outputEpoch_, outputEpoch_, "The peer does not read its replies");
            wake();
        }
        return true;
    }

    /// Sends what the socket takes without waiting.
    void flushLocked() {
        while (!unsent_.empty() && !ended_) {
            const Bytes& frame = unsent_.front();
            const ssize_t n =
                ::send(fd_, frame.data() + sentOfFront_, frame.size() - sentOfFront_, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return endLocked(std::nullopt);  // the peer left
            if (n <= 0) return endLocked(errorFromErrno(n < 0 ? errno : EIO, "send"));
            sentOfFront_ += static_cast<std::size_t>(n);
            if (sentOfFront_ < frame.size()) continue;
            unsentBytes_ -= frame.size();
            unsent_.pop_front();
            sentOfFront_ = 0;
            if (unsent_.empty()) ++outputEpoch_;
        }
    }

    /// Drops the peer unless the state named by `epoch` has moved on within the stall time-out.
    void armStall(std::uint64_t ClientImpl::*epoch, std::uint64_t armed, const char* why) {
        globalQueue()->after(kLocalServiceStallTimeout, [weak = weak_from_this(), epoch, armed, why] {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard guard(self->mutex_);
            if ((*self).*epoch == armed) self->endLocked(droppedBecause(why));
        });
    }

    void wake() {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
    }

    void drop(Error reason) {
        std::lock_guard guard(mutex_);
        endLocked(std::move(reason));
    }

    /// Ends the connection once; the first reason stays.
    void endLocked(std::optional<Error> reason) {
        if (ended_) return;
        ended_ = true;
        reason_ = std::move(reason);
        unsent_.clear();
        unsentBytes_ = 0;
        ::shutdown(fd_, SHUT_RDWR);
    }

    const int fd_;
    const int wakeFd_;
    const LocalServicePeer peer_;
    std::atomic<bool> finished_{false};

    std::mutex mutex_;
    bool ended_ = false;
    std::optional<Error> reason_;
    std::deque<Bytes> unsent_;
    std::size_t sentOfFront_ = 0;
    std::size_t unsentBytes_ = 0;
    std::size_t outstanding_ = 0;
    std::uint64_t inputEpoch_ = 1;   ///< moves on when a frame completes or reading pauses
    std::uint64_t outputEpoch_ = 1;  ///< moves on when everything queued has been sent
};

class ListenerImpl final : public LocalServiceListener {
public:
    ListenerImpl(std::string path, int listenFd, int wakeFd, RequestHandler onRequest, ClosedHandler onClosed,
                 FailedHandler onFailed)
        : path_(std::move(path)),
          listenFd_(listenFd),
          wakeFd_(wakeFd),
          onRequest_(std::move(onRequest)),
          onClosed_(std::move(onClosed)),
          onFailed_(std::move(onFailed)) {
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
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return failed(FailureKind::error, errorFromErrno(errno, "poll"));
            }
            if (watched[1].revents != 0) return;
            if (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                return failed(FailureKind::event, Error::withDescription(std::string(kPosixErrorDomain), ECONNABORTED,
                                                                         "The listening socket was shut down"));
            if (watched[0].revents == 0) continue;
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (isPassing(errno)) {
                    // Out of descriptors or memory: give the system a moment rather than spin.
                    if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) ::poll(nullptr, 0, 50);
                    continue;
                }
                return failed(FailureKind::error, errorFromErrno(errno, "accept"));
            }
            admit(fd);
        }
    }

    /// Failures of accepting that pass: a peer that gave up, or the system short of resources.
    static bool isPassing(int error) {
        return error == EINTR || error == EAGAIN || error == ECONNABORTED || error == EPROTO || error == EMFILE ||
               error == ENFILE || error == ENOBUFS || error == ENOMEM || error == EPERM;
    }

    void failed(FailureKind kind, const Error& what) {
        if (onFailed_) onFailed_(kind, what);
    }

    /// Serves the connection `fd` unless its user, or everyone, has as many as allowed.
    void admit(int fd) {
        LocalServicePeer peer = peerOf(fd);
        const uid_t uid = peer.uid;
        const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::list<Entry> finished;
        bool admitted = false;
        {
            std::lock_guard guard(mutex_);
            for (auto it = clients_.begin(); it != clients_.end();) {
                auto next = std::next(it);
                if (it->client->finished()) finished.splice(finished.end(), clients_, it);
                it = next;
            }
            const auto ofUser = static_cast<std::size_t>(std::count_if(
                clients_.begin(), clients_.end(), [&](const Entry& entry) { return entry.client->peer().uid == uid; }));
            if (wakeFd >= 0 && clients_.size() < kLocalServiceMaximumConnections &&
                ofUser < kLocalServiceMaximumConnectionsPerUser) {
                auto client = std::make_shared<ClientImpl>(fd, wakeFd, std::move(peer));
                Entry& entry = clients_.emplace_back(Entry{client, {}});
                entry.thread = std::thread([this, client] { client->run(onRequest_, onClosed_); });
                admitted = true;
            }
        }
        for (Entry& entry : finished) entry.thread.join();
        if (admitted) return;
        consoleLogFormat("Local service: refusing a connection of user %d: too many connections",
                         static_cast<std::int64_t>(uid));
        ::close(fd);
        if (wakeFd >= 0) ::close(wakeFd);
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
    const FailedHandler onFailed_;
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
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
                                                                           ClosedHandler onClosed,
                                                                           FailedHandler onFailed) {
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
    return std::unique_ptr<LocalServiceListener>(std::make_unique<ListenerImpl>(
        path, *fd, wakeFd, std::move(onRequest), std::move(onClosed), std::move(onFailed)));
}

}  // namespace corvane
