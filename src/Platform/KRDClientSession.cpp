/*
 * Subscribes to a remote daemon's topics by HTTP posts of binary property lists, all sent by one
 * worker thread. Callers only change tables under a mutex and wake the worker, which first
 * registers new subscriptions, then sends withdrawals, and only then waits in a long request for
 * events. The worker lets go of the mutex during each exchange, so it looks entries up again
 * afterwards. Events and errors are passed to each subscriber's own queue. Ending the session sets
 * a flag that stops the worker, which keeps the shared state alive until it has left.
 */
#include <CorvaneFoundation/Platform/KRDClient.h>

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Thread.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

namespace corvane {
namespace {

// Must stay longer than the daemon's own wait, or quiet periods would look like failures.
constexpr auto kEventsTimeout = std::chrono::seconds(45);  // the daemon answers within 30 seconds
// Must differ from kEventsTimeout: post knows a wait for events by its timeout, and with equal
// values a change of subscriptions could also cut off a subscribe or unsubscribe request.
constexpr auto kRequestTimeout = std::chrono::seconds(60);
constexpr auto kPauseAfterFailure = std::chrono::seconds(1);

// Gives the address as text without its port. A family other than IPv4 or IPv6 gives nullopt,
// which leaves the connect address unset.
std::optional<std::string> numericAddress(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return std::string(text);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return std::string(text);
    }
    return std::nullopt;
}

/// The outcome of one exchange with the daemon: its reply, or an error that says whether the daemon
/// answered with a failing status (which ends the subscriptions) or could not be reached (retried).
struct Exchange {
    Result<Dictionary> reply;
    // Also set for a 200 reply that cannot be read as a dictionary. It stays false when the
    // request could not be encoded or got no response.
    bool refusedByDaemon = false;
};

class RemoteSubscription final : public KRDClientSubscription {
public:
    // The owner is only compared, never followed. It is needed because each session numbers from
    // 1: id 1 of one session would otherwise withdraw id 1 of another.
    RemoteSubscription(const void* owner, std::uint64_t id) : owner(owner), id(id) {}
    const void* const owner;
    const std::uint64_t id;
};

}  // namespace

// Shared between the session object and the worker thread, so it can outlive the session while the
// worker finishes an exchange. Queued deliveries hold it weakly.
class KRDClientSession::Impl : public std::enable_shared_from_this<KRDClientSession::Impl> {
public:
    Impl(const sockaddr_storage& address, std::string sessionID, KRDRemoteChannel channel)
        : sessionID_(std::move(sessionID)), channel_(std::move(channel)), connectAddress_(numericAddress(address)) {
        // A colon in the host name means an IPv6 literal, which a URL needs in brackets to keep
        // its colons apart from the one before the port.
        const std::string host =
            channel_.hostName.find(':') != std::string::npos ? format("[%@]", channel_.hostName) : channel_.hostName;
        baseUrl_ = format("%@://%@:%@", std::string(channel_.useSSL ? "https" : "http"), host,
                          static_cast<unsigned>(channel_.port));
    }

    const std::string& sessionID() const { return sessionID_; }

    std::shared_ptr<KRDClientSubscription> subscribe(std::string topic, std::int64_t flags,
                                                     std::shared_ptr<SerialQueue> queue,
                                                     KRDSubscriptionHandler handler) {
        // Held until the return, so a newly started worker blocks at its first lock until the
        // record and workerStarted_ are in place.
        std::lock_guard guard(mutex_);
        if (ended_) return nullptr;
        const std::uint64_t id = nextID_++;
        // The empty name marks the subscription as one the daemon has yet to be asked for;
        // subscribeOne looks for that.
        subscriptions_[id] = {std::move(topic), flags, std::move(queue), std::move(handler), std::nullopt};
        // The thread starts with the first subscription. If that fails, the record is removed, the
        // caller gets null, and workerStarted_ stays false so that the next call tries again.
        if (!workerStarted_) {
            auto started = Thread::detach([self = shared_from_this()] { self->run(); }, "KRDClientSession");
            if (!started) {
                subscriptions_.erase(id);
                consoleLogFormat("Cannot start the subscription thread: %@", started.error().description());
                return nullptr;
            }
            workerStarted_ = true;
        }
        wakeWorker();
        return std::make_shared<RemoteSubscription>(this, id);
    }

    void unsubscribe(const std::shared_ptr<KRDClientSubscription>& token) {
        const auto* subscription = dynamic_cast<const RemoteSubscription*>(token.get());
        // A null token, a token of another kind and one from another session are all ignored.
        if (!subscription || subscription->owner != this) return;
        std::lock_guard guard(mutex_);
        const auto found = subscriptions_.find(subscription->id);
        if (found == subscriptions_.end()) return;
        // Without a name there is nothing to tell the daemon yet. If the subscribe request is
        // under way, subscribeOne finds the record gone and queues the withdrawal itself.
        if (found->second.name) unsubscribes_.push_back(*found->second.name);
        subscriptions_.erase(found);
        wakeWorker();
    }

    /// Ends every subscription at once; the worker leaves its exchange within a second.
    void end() {
        std::lock_guard guard(mutex_);
        // The worker tests this flag before each round, so no withdrawals are sent for the
        // subscriptions dropped here.
        ended_ = true;
        subscriptions_.clear();
        wakeWorker();
    }

private:
    struct Subscription {
        std::string topic;
        std::int64_t flags = 0;
        std::shared_ptr<SerialQueue> queue;
        KRDSubscriptionHandler handler;
        std::optional<std::string> name;  ///< the daemon's, once it has answered
    };

    // Call with mutex_ held. The flag reaches a worker that is inside an exchange, the
    // notification one that is waiting on wake_.
    void wakeWorker() {
        interrupted_ = true;
        wake_.notify_all();
    }

    // Call with mutex_ held. True while there is a withdrawal to send or a subscription without a
    // name.
    bool hasChanges() const {
        return !unsubscribes_.empty() ||
               std::any_of(subscriptions_.begin(), subscriptions_.end(), [](const auto& s) { return !s.second.name; });
    }

    void run() {
        std::unique_lock lock(mutex_);
        while (!ended_) {
            // Each call handles one entry and starts the round again, because the tables may have
            // changed while the lock was released. When both return false the lock has been held
            // throughout, so pollEvents can count on every subscription having a name.
            if (subscribeOne(lock) || unsubscribeOne(lock)) continue;
            if (subscriptions_.empty()) {
                // The condition is tested before sleeping, so a change made earlier is not missed.
                wake_.wait(lock, [&] { return ended_ || hasChanges(); });
                continue;
            }
            pollEvents(lock);
        }
    }

    /// Asks the daemon for the first subscription it has not named yet.
    bool subscribeOne(std::unique_lock<std::mutex>& lock) {
        const auto pending =
            std::find_if(subscriptions_.begin(), subscriptions_.end(), [](const auto& s) { return !s.second.name; });
        if (pending == subscriptions_.end()) return false;
        // Id and body are copied out because the iterator may no longer be valid once the lock is
        // released.
        const std::uint64_t id = pending->first;
        Dictionary body{{"topic", pending->second.topic}, {"flags", pending->second.flags}};
        lock.unlock();
        Exchange exchange = post("/subscriptions/subscribe", std::move(body), kRequestTimeout);
        lock.lock();
        std::optional<std::string> name;
        if (exchange.reply)
            if (const Value* given =
                    exchange.reply->count("subscription") ? &exchange.reply->at("subscription") : nullptr;
                given && given->string())
                name = *given->string();
        const auto found = subscriptions_.find(id);
        if (found == subscriptions_.end()) {
            if (name) unsubscribes_.push_back(*name);  // withdrawn while the daemon answered
        } else if (name) {
            found->second.name = std::move(name);
        } else {
            // Any failure here ends the subscription, an unreachable daemon included; only
            // pollEvents tries again.
            deliver(id, found->second, Value(),
                    exchange.reply ? Error::withDescription(std::string(KRDErrorDomain), 0,
                                                            "The daemon did not name the subscription")
                                   : exchange.reply.error());
            subscriptions_.erase(found);
        }
        return true;
    }

    bool unsubscribeOne(std::unique_lock<std::mutex>& lock) {
        if (unsubscribes_.empty()) return false;
        std::string name = std::move(unsubscribes_.back());
        // Taken off the list before the lock is released, since callers may add to it meanwhile.
        // The request is sent once and its outcome is not used.
        unsubscribes_.pop_back();
        lock.unlock();
        (void)post("/subscriptions/unsubscribe", Dictionary{{"subscription", std::move(name)}}, kRequestTimeout);
        lock.lock();
        return true;
    }

    void pollEvents(std::unique_lock<std::mutex>& lock) {
        Array names;
        for (const auto& [id, subscription] : subscriptions_) names.emplace_back(*subscription.name);
        // Cleared in the same locked stretch in which the names were gathered, so a later true
        // means a change that this request does not cover.
        interrupted_ = false;
        lock.unlock();
        Exchange exchange = post("/subscriptions/events", Dictionary{{"subscriptions", names}}, kEventsTimeout);
        lock.lock();
        if (ended_) return;
        if (exchange.reply) {
            const Value* events = exchange.reply->count("events") ? &exchange.reply->at("events") : nullptr;
            if (events && events->array())
                for (const Value& event : *events->array()) deliverEvent(event);
            return;
        }
        // Comes before the test for a refusal, so after a change the daemon is asked again with
        // the new names. For example, a subscribe during the wait makes isCancelled true, the post
        // fails, and the next round registers the newcomer without a pause.
        if (interrupted_) return;  // a change of subscriptions cut the wait short
        if (exchange.refusedByDaemon) {
            // Ends only the subscriptions named in this request, each with the daemon's error.
            for (const Value& name : names)
                for (auto it = subscriptions_.begin(); it != subscriptions_.end();)
                    if (it->second.name == *name.string()) {
                        deliver(it->first, it->second, Value(), exchange.reply.error());
                        it = subscriptions_.erase(it);
                    } else {
                        ++it;
                    }
            return;
        }
        // Keeps an unreachable daemon from being asked in a tight loop. The wait may return early,
        // so the time is checked again; ending the session or changing a subscription stops the
        // pause at once.
        const Clock::TimePoint resume = currentClock().now() + kPauseAfterFailure;
        while (!ended_ && !interrupted_ && currentClock().now() < resume) currentClock().waitUntil(wake_, lock, resume);
    }

    void deliverEvent(const Value& event) {
        const Value* name = event.find("subscription");
        const Value* payload = event.find("payload");
        // An event without a text name is skipped, and one whose name is no longer listed matches
        // nothing below.
        if (!name || !name->string()) return;
        for (const auto& [id, subscription] : subscriptions_)
            if (subscription.name == *name->string())
                deliver(id, subscription, payload ? *payload : Value(), std::nullopt);
    }

    /// Hands an event to the subscription's queue; it is dropped there if the subscription has ended.
    void deliver(std::uint64_t id, const Subscription& subscription, Value payload, std::optional<Error> error) {
        // Without a queue or a handler there is nobody to tell, and the event is dropped. Callers
        // hold mutex_, which the queued block takes as well, so that block must run later and not
        // inside async.
        if (!subscription.queue || !subscription.handler) return;
        subscription.queue->async([weak = weak_from_this(), id, handler = subscription.handler,
                                   payload = std::move(payload), error = std::move(error)] {
            const auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard guard(self->mutex_);
                // A subscription that failed has already left the list: its error is still its own.
                if (self->ended_ || (!error && !self->subscriptions_.count(id))) return;
            }
            // Called after the lock is released, so the handler may itself subscribe or
            // unsubscribe.
            handler(payload, error);
        });
    }

    // Call without mutex_ held: isCancelled locks it during the exchange, and it is not recursive.
    Exchange post(std::string_view path, Dictionary body, std::chrono::milliseconds timeout) {
        Result<Bytes> encoded = writePropertyList(Value(std::move(body)), PropertyListFormat::Binary);
        if (!encoded) return {fail(encoded.error())};
        HttpClientRequest request;
        // Members are initialized in the order written, so Content-Length reads the size before
        // the body is moved out.
        request.request = {.method = "POST",
                           .url = baseUrl_ + std::string(path),
                           .headers = {{"Content-Type", "binary/plist"},
                                       {"Content-Length", std::to_string(encoded->size())},
                                       {"User-Agent", "CVAdminSession"},
                                       {"CorvaneManagerSessionID", sessionID_}},
                           .body = std::move(*encoded),
                           .timeout = timeout};
        request.trust = channel_.trust;
        // The URL keeps the channel's host name, while the address to connect to comes from the
        // session's server address.
        request.connectAddress = connectAddress_;
        // Only a wait for events gives way to a change of subscriptions.
        const bool interruptible = timeout == kEventsTimeout;
        request.isCancelled = [this, interruptible] {
            std::lock_guard guard(mutex_);
            // The flag alone is not enough: a subscription made and withdrawn again before this
            // test leaves interrupted_ true but nothing to do, and the wait goes on.
            return ended_ || (interruptible && interrupted_ && hasChanges());
        };
        Result<HttpResponse> response = http_.perform(request);
        if (!response) return {fail(response.error())};
        // Any status but 200 counts as a refusal, which makes pollEvents end the subscriptions
        // instead of trying again.
        if (response->status != 200) {
            Error error = Error::withDescription(std::string(kUrlErrorDomain), kUrlErrorBadServerResponse,
                                                 format("The daemon answered with status %@", response->status));
            return {fail(error), true};
        }
        Result<Value> reply = readPropertyList(response->body);
        if (!reply || !reply->dictionary())
            return {fail(Error::withDescription(std::string(kUrlErrorDomain), kUrlErrorBadServerResponse,
                                                "The daemon's reply is no dictionary")),
                    true};
        return {std::move(*reply->dictionary())};
    }

    const std::string sessionID_;
    const KRDRemoteChannel channel_;
    const std::optional<std::string> connectAddress_;
    std::string baseUrl_;
    HttpClient http_;  // used by the worker alone

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool ended_ = false;
    bool workerStarted_ = false;
    // Set by wakeWorker and cleared only when a wait for events begins.
    bool interrupted_ = false;
    std::uint64_t nextID_ = 1;
    std::map<std::uint64_t, Subscription> subscriptions_;
    // Names given by the daemon whose withdrawal it has yet to be sent.
    std::vector<std::string> unsubscribes_;
};

KRDClientSession::KRDClientSession(const sockaddr_storage& serverAddress, std::string sessionID,
                                   KRDRemoteChannel channel)
    : impl_(std::make_shared<Impl>(serverAddress, std::move(sessionID), std::move(channel))) {}

KRDClientSession::~KRDClientSession() {
    // Does not wait for the worker, which may still be leaving its exchange when this returns.
    impl_->end();
}

const std::string& KRDClientSession::sessionID() const {
    return impl_->sessionID();
}

std::shared_ptr<KRDClientSubscription> KRDClientSession::subscribeTo(std::string topic, std::int64_t flags,
                                                                     std::shared_ptr<SerialQueue> queue,
                                                                     KRDSubscriptionHandler handler) {
    // Gives null once the session has ended or if the worker thread cannot be started.
    return impl_->subscribe(std::move(topic), flags, std::move(queue), std::move(handler));
}

void KRDClientSession::unsubscribe(const std::shared_ptr<KRDClientSubscription>& subscription) {
    impl_->unsubscribe(subscription);
}

}  // namespace corvane
