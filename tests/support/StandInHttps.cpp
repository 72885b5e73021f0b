/*
 * Serves the daemon over HTTP, or HTTPS when a certificate and key are given. A command post is
 * authenticated, decoded, handed to the daemon, and its reply turned into a response or a
 * deliberate misbehaviour. Subscriptions are kept here: the daemon's `publish` arrives through a
 * sink and queues the payload for each matching subscription, and a long poll on the events path
 * drains those queues. Handlers run on the server's worker threads, so the subscription state is
 * guarded by `mutex_`, and waiting polls sleep on `eventsArrived_`.
 */
#include "StandInHttps.h"

#include "support/HttplibListener.h"

#include <CorvaneFoundation/Platform/PropertyList.h>

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

namespace corvane::test {
namespace {

// A waiting events poll holds its worker thread for as long as it waits, so this also limits how
// many polls and commands can be under way together.
constexpr std::size_t kServerThreads = 64;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Turns each %XX into its byte: "%3Cplist%3E" becomes "<plist>". A plus sign stays a plus, and a
// percent sign without two characters after it is copied as it is.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

/// The name and password of an "Authorization: Basic" header.
std::optional<std::pair<std::string, std::string>> basicCredential(const httplib::Request& request) {
    const std::string header = request.get_header_value("Authorization");
    if (header.rfind("Basic ", 0) != 0) return std::nullopt;
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string decoded;
    std::uint32_t group = 0;
    int bits = 0;
    // Base64 gives six bits a character, and a byte is taken out whenever eight are there. For
    // "YTpi", Y brings 6 bits and no byte, T makes 12 and yields "a", p makes 10 and yields ":",
    // and i makes 8 and yields "b", which leaves none.
    for (const char c : header.substr(6)) {
        const std::size_t value = kAlphabet.find(c);
        // Padding is not in the alphabet, so "=" ends the decoding here.
        if (value == std::string_view::npos) break;
        // Older bits shift out at the top of the 32-bit group, which does no harm since fewer than
        // eight are still wanted after each pass.
        group = (group << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            decoded += static_cast<char>((group >> bits) & 0xff);
        }
    }
    // The first colon divides the two, so a password may contain colons but a name may not.
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos) return std::nullopt;
    return std::pair(decoded.substr(0, colon), decoded.substr(colon + 1));
}

// Gives the dictionary that a body holds. An empty body counts as an empty dictionary; nothing is
// returned for a text body without its "input=" prefix, for an unreadable property list, or for
// one that is not a dictionary at the top.
std::optional<Dictionary> readBody(const Bytes& raw, const std::string& contentType) {
    if (raw.empty()) return Dictionary{};
    Bytes plist = raw;
    if (contentType != "binary/plist") {
        const std::string text = textOf(raw);
        if (text.rfind("input=", 0) != 0) return std::nullopt;
        plist = bytesOf(percentDecoded(std::string_view(text).substr(6)));
    }
    Result<Value> value = readPropertyList(plist);
    if (!value || !value->dictionary()) return std::nullopt;
    return *value->dictionary();
}

}  // namespace

// Owns the server and its subscriptions. The constructor may stop early, in which case `port_`
// stays 0 and `listening` is false; the destructor copes with each of these partial states.
class StandInHttps::Impl {
public:
    Impl(StandInDaemon& daemon, StandInHttpsOptions options) : daemon_(daemon), options_(std::move(options)) {
        if (options_.certificate && options_.privateKey)
            server_ = std::make_unique<httplib::SSLServer>(options_.certificate->c_str(), options_.privateKey->c_str());
        else
            server_ = std::make_unique<httplib::Server>();
        if (!server_->is_valid()) return;
        // The server takes ownership of the pool returned here.
        server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
        server_->set_keep_alive_max_count(100000);
        // 64 shifted left by 20 is 64 MiB, the largest request body that is accepted.
        server_->set_payload_max_length(std::size_t{64} << 20);
        // A reply leaves in several writes (head, then body): without TCP_NODELAY, inherited by the
        // accepted connections, each later write would wait for the client's delayed acknowledgement.
        server_->set_socket_options([](int socket) {
            httplib::default_socket_options(socket);
            const int on = 1;
            setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        });
        // The group catches the plug-in's name, a single path segment, which `command` reads back
        // as `matches[1]`.
        server_->Post(R"(/commands/([^/]*))",
                      [this](const httplib::Request& q, httplib::Response& r) { command(q, r); });
        server_->Post("/subscriptions/subscribe",
                      [this](const httplib::Request& q, httplib::Response& r) { subscribe(q, r); });
        server_->Post("/subscriptions/unsubscribe",
                      [this](const httplib::Request& q, httplib::Response& r) { unsubscribe(q, r); });
        server_->Post("/subscriptions/events",
                      [this](const httplib::Request& q, httplib::Response& r) { events(q, r); });
        // Routes and sink are in place before the listener is created, so the first request
        // already finds everything set up.
        sink_ = daemon_.addSubscriberSink(
            [this](const std::string& topic, const Value& payload) { publish(topic, payload); });
        if (options_.port != 0) {
            if (!server_->bind_to_port(options_.address, options_.port)) return;
            port_ = options_.port;
        } else {
            // Port 0 lets the system choose a free one, and the number it chose is kept for
            // `port`.
            const int port = server_->bind_to_any_port(options_.address);
            if (port <= 0) return;
            port_ = static_cast<std::uint16_t>(port);
        }
        listener_ = std::make_unique<testing::HttplibListener>(*server_);
    }

    ~Impl() {
        {
            // The flag is set under the mutex so that a poll cannot test it, miss the change and
            // then go to sleep past the notification.
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        eventsArrived_.notify_all();
        // Polls have been told to finish by now, so the listener can go without sitting out their
        // timeout. The sink is removed while the members that it uses still exist.
        listener_.reset();
        if (sink_) daemon_.removeSubscriberSink(sink_);
    }

    bool listening() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    // The count changes only under the mutex, which a poll gives up just while it waits. A caller
    // that reads 1 therefore knows that the poll has already looked at its queues and found them
    // empty.
    int waitingPolls() const {
        std::lock_guard guard(mutex_);
        return waitingPolls_;
    }
    int challengesSent() const { return challenges_; }
    std::size_t subscriptionCount() const {
        std::lock_guard guard(mutex_);
        return subscriptions_.size();
    }

private:
    // Events wait here in order of arrival until a poll names this subscription.
    struct Subscription {
        std::string topic;
        std::deque<Value> events;
    };

    static void sendPlist(httplib::Response& response, const Dictionary& body, bool binary) {
        const Result<Bytes> data =
            writePropertyList(Value(body), binary ? PropertyListFormat::Binary : PropertyListFormat::Xml);
        response.status = 200;
        response.set_content(data ? textOf(*data) : std::string(), binary ? "binary/plist" : "text/plist");
    }

    // Counts the challenge as well as sending it, so a test can tell how often a client had to be
    // asked.
    void challenge(httplib::Response& response) {
        ++challenges_;
        response.status = 401;
        response.set_header("WWW-Authenticate", "Basic realm=\"corvanemgrd\"");
    }

    void command(const httplib::Request& q, httplib::Response& r) {
        StandInRequest request;
        request.transport = "remote";
        request.plugin = q.matches[1];
        request.contentType = q.get_header_value("Content-Type");
        request.rawBody = bytesOf(q.body);
        if (q.has_header("CorvaneManagerSessionID")) request.sessionID = q.get_header_value("CorvaneManagerSessionID");
        if (const auto credential = basicCredential(q)) {
            // A credential that is sent gets checked even when none is required, and both daemon
            // codes, 13 and 14, lead to the same 401.
            if (daemon_.authenticate(credential->first, credential->second) != 0) return challenge(r);
            request.user = credential->first;
            // The session identifier goes out with every accepted credential, and the subscription
            // paths ask for it later.
            if (const auto identifier = daemon_.sessionID()) r.set_header("CorvaneManagerSessionID", *identifier);
        } else if (daemon_.requiresBasicAuthentication()) {
            return challenge(r);
        }
        // Rejected credentials and unreadable bodies return before `answer`, so neither shows up
        // among the daemon's recorded requests.
        const std::optional<Dictionary> body = readBody(request.rawBody, request.contentType);
        if (!body) {
            r.status = 400;
            return;
        }
        request.request = *body;
        if (daemon_.supportsBinaryPlist()) r.set_header("SupportsBinaryPlist", "YES");
        // Noted before `request` is moved away below. A reply uses the format of its request:
        // binary for binary, XML for anything else.
        const bool binary = request.contentType == "binary/plist";
        const StandInReply reply = daemon_.answer(std::move(request));
        for (const auto& [name, value] : reply.headers) r.set_header(name, value);
        switch (reply.kind) {
            case StandInReply::Kind::reply:
                return sendPlist(r, reply.body, binary);
            case StandInReply::Kind::status:
                r.status = reply.status;
                return;
            case StandInReply::Kind::emptyBody:
                r.status = 200;
                return;
            case StandInReply::Kind::rawBody:
                r.status = 200;
                r.set_content(textOf(reply.raw), "text/plist");
                return;
            case StandInReply::Kind::dropConnection:
                // Promise a body, send half of it and hang up.
                r.set_content_provider(1024, "text/plist",
                                       [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                           // The first call has offset 0 and sends 512 of the
                                           // promised 1024 bytes. The next has offset 512 and
                                           // returns false, which makes the server give up the
                                           // connection with the body unfinished.
                                           if (offset > 0) return false;
                                           const std::string half(512, ' ');
                                           sink.write(half.data(), half.size());
                                           return true;
                                       });
                return;
            case StandInReply::Kind::largeBody: {
                // Copied out because the provider runs after this method has returned and `reply`
                // is gone.
                const std::size_t size = reply.largeBodySize;
                r.set_content_provider(size, "text/plist",
                                       [size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                           // Pieces are at most 1 MiB, so a huge body never sits
                                           // in memory whole. A size of 2500000 goes out as
                                           // 1048576, 1048576 and 402848 bytes.
                                           const std::string piece(std::min<std::size_t>(1 << 20, size - offset), ' ');
                                           return sink.write(piece.data(), piece.size());
                                       });
                return;
            }
        }
    }

    /// True when `q` carries the session identifier that the daemon handed out.
    bool hasSession(const httplib::Request& q) const {
        // While the daemon has no identifier set this is false for everyone, and all three
        // subscription paths answer 403.
        const auto identifier = daemon_.sessionID();
        return identifier && q.get_header_value("CorvaneManagerSessionID") == *identifier;
    }

    // The common start of the subscription handlers. When it returns nothing, the status is
    // already set to 403 or 400 and the caller has only to return.
    std::optional<Dictionary> subscriptionBody(const httplib::Request& q, httplib::Response& r) const {
        if (!hasSession(q)) {
            r.status = 403;
            return std::nullopt;
        }
        // The type is fixed rather than taken from the header, so the "input=" form is not
        // understood on these paths.
        auto body = readBody(bytesOf(q.body), "binary/plist");
        if (!body) r.status = 400;
        return body;
    }

    void subscribe(const httplib::Request& q, httplib::Response& r) {
        const auto body = subscriptionBody(q, r);
        if (!body) return;
        const Value* topic = body->count("topic") ? &body->at("topic") : nullptr;
        if (!topic || !topic->string()) {
            r.status = 400;
            return;
        }
        std::string name;
        {
            std::lock_guard guard(mutex_);
            // Names count up from "subscription-1" and are not used again after an unsubscribe, so
            // an old name cannot reach a newer subscription.
            name = "subscription-" + std::to_string(nextSubscription_++);
            // The queue starts empty: a subscriber hears only what is published from now on.
            subscriptions_[name] = {*topic->string(), {}};
        }
        sendPlist(r, {{"subscription", name}}, true);
    }

    void unsubscribe(const httplib::Request& q, httplib::Response& r) {
        const auto body = subscriptionBody(q, r);
        if (!body) return;
        if (const Value* name = body->count("subscription") ? &body->at("subscription") : nullptr;
            name && name->string()) {
            std::lock_guard guard(mutex_);
            // Erasing an unknown name does nothing, so unsubscribing twice gets the same empty
            // reply both times.
            subscriptions_.erase(*name->string());
        }
        sendPlist(r, {}, true);
    }

    // Answers a long poll: at once when a named subscription has events queued, otherwise when
    // some arrive, the timeout passes or the server stops. The last two give an empty list with
    // status 200, not an error.
    void events(const httplib::Request& q, httplib::Response& r) {
        const auto body = subscriptionBody(q, r);
        if (!body) return;
        std::vector<std::string> names;
        if (const Value* list = body->count("subscriptions") ? &body->at("subscriptions") : nullptr;
            list && list->array())
            for (const Value& name : *list->array())
                if (name.string()) names.push_back(*name.string());
        Array events;
        std::unique_lock lock(mutex_);
        // Moves all queued events of the named subscriptions into the answer, so each is handed
        // out once. Unknown names are passed over. The caller must hold the mutex.
        auto collect = [&] {
            for (const auto& name : names)
                if (auto found = subscriptions_.find(name); found != subscriptions_.end())
                    while (!found->second.events.empty()) {
                        events.emplace_back(
                            Dictionary{{"subscription", name}, {"payload", found->second.events.front()}});
                        found->second.events.pop_front();
                    }
            return !events.empty();
        };
        ++waitingPolls_;
        const auto deadline = std::chrono::steady_clock::now() + options_.eventsTimeout;
        // Collecting comes first in the condition, so events that are already queued are still
        // delivered when the deadline has passed or the server is stopping. The wait releases the
        // mutex, which lets `publish` add events meanwhile.
        while (!collect() && !stopping_ && std::chrono::steady_clock::now() < deadline)
            eventsArrived_.wait_for(lock, std::chrono::milliseconds(50));
        --waitingPolls_;
        // The answer now belongs to this thread alone, so encoding it need not hold up publishers
        // and other polls.
        lock.unlock();
        sendPlist(r, {{"events", std::move(events)}}, true);
    }

    // Runs on the thread that called the daemon's `publish`. Every subscription to the topic gets
    // its own copy, so one client reading its events takes nothing from another.
    void publish(const std::string& topic, const Value& payload) {
        {
            std::lock_guard guard(mutex_);
            for (auto& [name, subscription] : subscriptions_)
                if (subscription.topic == topic) subscription.events.push_back(payload);
        }
        eventsArrived_.notify_all();
    }

    StandInDaemon& daemon_;
    const StandInHttpsOptions options_;
    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<testing::HttplibListener> listener_;
    std::uint16_t port_ = 0;
    // Stays 0 if the server was not valid, and the destructor then has no sink to remove.
    int sink_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable eventsArrived_;
    bool stopping_ = false;
    int waitingPolls_ = 0;
    // Atomic because challenges are counted on worker threads without taking the mutex.
    std::atomic<int> challenges_ = 0;
    int nextSubscription_ = 1;
    std::map<std::string, Subscription> subscriptions_;
};

StandInHttps::StandInHttps(StandInDaemon& daemon, StandInHttpsOptions options)
    : impl_(std::make_unique<Impl>(daemon, std::move(options))) {}
StandInHttps::~StandInHttps() = default;

bool StandInHttps::listening() const {
    return impl_->listening();
}

std::uint16_t StandInHttps::port() const {
    return impl_->port();
}

int StandInHttps::waitingPolls() const {
    return impl_->waitingPolls();
}

int StandInHttps::challengesSent() const {
    return impl_->challengesSent();
}

std::size_t StandInHttps::subscriptionCount() const {
    return impl_->subscriptionCount();
}

}  // namespace corvane::test
