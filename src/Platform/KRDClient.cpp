/*
 * Keeps one connection to a local daemon service and runs authentication, requests and topic
 * subscriptions over it. The public methods build a message dictionary and hand it to the Impl,
 * which finds or makes a live connection and answers through handlers. Subscriptions sit in a
 * table under a local id; the daemon's events carry that id, which leads to the queue and handler
 * to use. After a connection is replaced, a successful authentication on the new one subscribes
 * the table's entries again. One mutex guards the shared state and is released before a message is
 * sent or a handler is queued.
 */
#include <CorvaneFoundation/Platform/DispatchQueue.h>
#include <CorvaneFoundation/Platform/KRDClient.h>
#include <CorvaneFoundation/Platform/LocalService.h>

#include "Platform/KRDClientTesting.h"

#include <map>
#include <mutex>
#include <utility>

namespace corvane {
namespace {

// subscribeOn tests for this same domain and code to keep a subscription alive, so the pair must
// stay the same in both places.
Error interruptedError() {
    return Error::withDescription(std::string(kCocoaErrorDomain), kLocalServiceInterruptedCode,
                                  "The connection to the management daemon was interrupted.");
}

/// The error of a reply {"error" = {"domain", "code", "description"}}, if it is one.
std::optional<Error> errorOfReply(const Dictionary& body) {
    auto at = body.find("error");
    // A reply without an "error" entry counts as a success.
    if (at == body.end()) return std::nullopt;
    const Value* domain = at->second.find("domain");
    const Value* code = at->second.find("code");
    const Value* description = at->second.find("description");
    // An error entry without a text domain gets KRDErrorDomain, and one without a code gets 0, so
    // a partly filled entry still comes out as an error.
    Error error(domain && domain->isString() ? *domain->string() : std::string(KRDErrorDomain),
                code ? code->int64Value() : 0);
    if (description && description->isString())
        error.setUserInfoValue(std::string(kLocalizedDescriptionKey), *description);
    return error;
}

// Returns the pointer by reference, so that the KRDClient constructor can set it and the reset for
// tests can read it. It is null until a client has been built.
KRDClient::Impl*& defaultImpl() {
    static KRDClient::Impl* impl = nullptr;
    return impl;
}

// The token a caller holds. It carries only the local id; the topic, queue and handler stay in the
// Impl's table.
class Subscription final : public KRDClientSubscription {
public:
    explicit Subscription(std::int64_t id) : id(id) {}
    const std::int64_t id;
};

}  // namespace

/// The daemon's connection and what belongs to it. A connection's authentication ends with it: after the
/// daemon went away, a new connection is made on the next use, and until the process authenticates on
/// it again, requests fail with the interrupted error rather than reaching the daemon unauthenticated.
class KRDClient::Impl {
public:
    bool isAuthenticated() const {
        std::lock_guard guard(mutex_);
        // Stays true after the authenticated connection has ended; only reset clears it.
        // wasInterrupted relies on this to tell a lost authentication from one that never took
        // place.
        return everAuthenticated_;
    }

    void authenticate(Dictionary message, CompletionHandler handler) {
        auto connection = currentConnection();
        if (!connection) return later([handler = std::move(handler), error = connection.error()] { handler(error); });
        // The reply handler keeps this very connection, so a success is credited to the one that
        // carried the message, even if connection_ has been replaced by then.
        std::shared_ptr<LocalServiceConnection> used = *connection;
        used->sendRequest(std::move(message), [this, used, handler = std::move(handler)](Result<Dictionary> reply) {
            std::optional<Error> error = reply ? errorOfReply(*reply) : std::optional<Error>(reply.error());
            // Comes before the handler, so that a request sent from inside the handler already
            // finds the connection authenticated.
            if (!error) authenticated(used);
            handler(error);
        });
    }

    void send(Dictionary request, std::string module, std::optional<std::string> user, ReplyHandler handler) {
        auto connection = currentConnection();
        if (!connection) return later([handler, error = connection.error()] { handler(std::nullopt, error); });
        // Suppose the process authenticated on connection A, A ended and currentConnection has
        // just made B: the request stops here. Before the first authentication everAuthenticated_
        // is false, and requests do go out.
        if (wasInterrupted(*connection)) return later([handler] { handler(std::nullopt, interruptedError()); });
        Dictionary message{{"op", "request"}, {"module", std::move(module)}, {"request", std::move(request)}};
        if (user) message.emplace("user", std::move(*user));
        (*connection)->sendRequest(std::move(message), [handler = std::move(handler)](Result<Dictionary> reply) {
            if (!reply) return handler(std::nullopt, reply.error());
            if (auto error = errorOfReply(*reply)) return handler(std::nullopt, error);
            const Value* body = nullptr;
            if (auto at = reply->find("reply"); at != reply->end()) body = &at->second;
            // A success without a usable "reply" gives an empty dictionary, not nullopt, so
            // nullopt in the first argument goes only with an error.
            handler(body && body->isDictionary() ? std::optional<Dictionary>(*body->dictionary()) : Dictionary{},
                    std::nullopt);
        });
    }

    // Returns a token even when the subscription cannot be made; the error then reaches the
    // handler through its queue.
    std::shared_ptr<KRDClientSubscription> subscribe(std::string topic, std::int64_t flags,
                                                     std::shared_ptr<SerialQueue> queue,
                                                     KRDSubscriptionHandler handler) {
        std::int64_t id;
        {
            std::lock_guard guard(mutex_);
            id = nextSubscription_++;
            // The record is stored before anything is sent, because failSubscription and deliver
            // both look it up by id and do nothing without it. The topic is copied here since
            // subscribeOn needs it below.
            subscriptions_.emplace(id, Record{topic, flags, std::move(queue), std::move(handler)});
        }
        // On a connection that has yet to authenticate again, the subscription waits for that.
        auto connection = currentConnection();
        if (!connection)
            failSubscription(id, connection.error());
        else if (!wasInterrupted(*connection))
            subscribeOn(*connection, id, std::move(topic), flags);
        return std::make_shared<Subscription>(id);
    }

    void unsubscribe(const std::shared_ptr<KRDClientSubscription>& token) {
        // A null token, or one of another kind, casts to null and is ignored.
        auto subscription = std::dynamic_pointer_cast<Subscription>(token);
        if (!subscription) return;
        std::shared_ptr<LocalServiceConnection> connection;
        {
            std::lock_guard guard(mutex_);
            // A second call with the same token erases nothing and ends here, so the daemon is
            // told at most once.
            if (subscriptions_.erase(subscription->id) == 0) return;
            connection = connection_;
        }
        // With no live connection there is nothing to tell the daemon: the record is gone, so a
        // later connection will not subscribe it again.
        if (connection && connection->isConnected())
            connection->sendRequest({{"op", "unsubscribe"}, {"subscription", subscription->id}}, [](auto&&) {});
    }

    void reset() {
        std::shared_ptr<LocalServiceConnection> old;
        {
            std::lock_guard guard(mutex_);
            // The connection is taken out under the lock but cancelled after it, so whatever
            // cancelling sets off can take the mutex. nextSubscription_ is left as it is, so a
            // token from before the reset cannot match a new subscription.
            old.swap(connection_);
            authenticatedConnection_.reset();
            everAuthenticated_ = false;
            subscriptions_.clear();
        }
        if (old) old->cancel();
    }

private:
    // Holds what is needed to subscribe again on another connection (topic and flags) and to reach
    // the subscriber (queue and handler). The queue is used without a null check, so callers must
    // pass one.
    struct Record {
        std::string topic;
        std::int64_t flags;
        std::shared_ptr<SerialQueue> queue;
        KRDSubscriptionHandler handler;
    };

    // Early failures go through the global queue, so the handler is not run inside the caller's
    // own call.
    static void later(std::function<void()> work) { globalQueue()->async(std::move(work)); }

    /// The live connection, made again when there is none or the last one ended.
    Result<std::shared_ptr<LocalServiceConnection>> currentConnection() {
        // Held while connecting, so two threads that both find no live connection cannot each make
        // one. The mutex is not recursive: callers must not hold it.
        std::lock_guard guard(mutex_);
        if (connection_ && connection_->isConnected()) return connection_;
        auto made = LocalServiceConnection::connect(kKRDLocalServiceName,
                                                    {.onEvent = [this](const Dictionary& event) { deliver(event); }});
        if (!made) return fail(made.error());
        connection_ = *made;
        return connection_;
    }

    /// True when the process authenticated on an earlier connection but not yet on this one.
    bool wasInterrupted(const std::shared_ptr<LocalServiceConnection>& connection) const {
        std::lock_guard guard(mutex_);
        // An expired weak pointer locks to null, which differs from any live connection, so a
        // destroyed connection also counts as lost.
        return everAuthenticated_ && authenticatedConnection_.lock() != connection;
    }

    /// Marks `connection` authenticated and subscribes it to what was subscribed on an earlier one.
    void authenticated(const std::shared_ptr<LocalServiceConnection>& connection) {
        std::vector<std::pair<std::int64_t, Record>> carried;
        {
            std::lock_guard guard(mutex_);
            everAuthenticated_ = true;
            // Authenticating again on the same connection, perhaps as another user, leaves its
            // subscriptions alone.
            if (authenticatedConnection_.lock() == connection) return;
            authenticatedConnection_ = connection;
            for (const auto& [id, record] : subscriptions_)
                if (subscribedOn_[id].lock() != connection) carried.emplace_back(id, record);
        }
        for (const auto& [id, record] : carried) subscribeOn(connection, id, record.topic, record.flags);
    }

    void subscribeOn(const std::shared_ptr<LocalServiceConnection>& connection, std::int64_t id, std::string topic,
                     std::int64_t flags) {
        {
            std::lock_guard guard(mutex_);
            // Noted before sending, so that an authentication finishing meanwhile does not
            // subscribe the same id twice.
            subscribedOn_[id] = connection;
        }
        connection->sendRequest(
            {{"op", "subscribe"}, {"topic", std::move(topic)}, {"flags", flags}, {"subscription", id}},
            [this, id](Result<Dictionary> reply) {
                std::optional<Error> error = reply ? errorOfReply(*reply) : std::optional<Error>(reply.error());
                // An interrupted subscription is carried to the next authenticated
                // connection; any other refusal ends it.
                if (error && !(error->domain() == kCocoaErrorDomain && error->code() == kLocalServiceInterruptedCode))
                    failSubscription(id, *error);
            });
    }

    void failSubscription(std::int64_t id, const Error& error) {
        std::optional<Record> record;
        {
            std::lock_guard guard(mutex_);
            auto at = subscriptions_.find(id);
            // The record is taken out under the lock, so of two failures for one id only the first
            // reaches the handler. One that was unsubscribed meanwhile gets none.
            if (at == subscriptions_.end()) return;
            record = std::move(at->second);
            subscriptions_.erase(at);
            subscribedOn_.erase(id);
        }
        // An error comes with an empty Value; an event in deliver comes with nullopt as its error.
        record->queue->async([handler = record->handler, error] { handler(Value(), error); });
    }

    void deliver(const Dictionary& event) {
        auto id = event.find("subscription");
        if (id == event.end()) return;
        std::shared_ptr<SerialQueue> queue;
        KRDSubscriptionHandler handler;
        {
            std::lock_guard guard(mutex_);
            auto at = subscriptions_.find(id->second.int64Value());
            if (at == subscriptions_.end()) return;
            // Queue and handler are copied out under the lock, since an unsubscribe on another
            // thread may erase the record straight after. An event already queued still runs.
            queue = at->second.queue;
            handler = at->second.handler;
        }
        auto payload = event.find("payload");
        queue->async([handler = std::move(handler), payload = payload != event.end() ? payload->second : Value()] {
            handler(payload, std::nullopt);
        });
    }

    mutable std::mutex mutex_;
    std::shared_ptr<LocalServiceConnection> connection_;
    // Weak, so that it does not keep an ended connection alive.
    std::weak_ptr<LocalServiceConnection> authenticatedConnection_;
    bool everAuthenticated_ = false;
    std::map<std::int64_t, Record> subscriptions_;
    // The connection each subscription was last sent on, whether or not the daemon has answered.
    std::map<std::int64_t, std::weak_ptr<LocalServiceConnection>> subscribedOn_;
    std::int64_t nextSubscription_ = 1;
};

KRDClient::KRDClient() : impl_(std::make_unique<Impl>()) {
    // The client built last is the one defaultImpl gives.
    defaultImpl() = impl_.get();
}
KRDClient::~KRDClient() = default;

KRDClient& KRDClient::defaultClient() {
    // Never deleted, so the Impl that the connection's callbacks point to stays valid until the
    // process ends.
    static auto* client = new KRDClient;
    return *client;
}

bool KRDClient::isAuthenticated() const {
    return impl_->isAuthenticated();
}

void KRDClient::authenticateToCorvanemgrdAs(std::string user, std::string password, CompletionHandler handler) {
    impl_->authenticate({{"op", "authenticate"}, {"user", std::move(user)}, {"password", std::move(password)}},
                        std::move(handler));
}

void KRDClient::authenticateToCorvanemgrdWith(std::optional<Dictionary> credentials, CompletionHandler handler) {
    // Without credentials the message asks to authenticate the process itself.
    if (!credentials) return impl_->authenticate({{"op", "authenticateProcess"}}, std::move(handler));
    Dictionary message = std::move(*credentials);
    // Set after the credentials are taken over, so an "op" among them cannot change the operation.
    message["op"] = "authenticate";
    impl_->authenticate(std::move(message), std::move(handler));
}

void KRDClient::sendRequest(Dictionary request, std::string module, std::optional<std::string> forUser,
                            ReplyHandler handler) {
    impl_->send(std::move(request), std::move(module), std::move(forUser), std::move(handler));
}

std::shared_ptr<KRDClientSubscription> KRDClient::subscribeTo(std::string topic, std::int64_t flags,
                                                              std::shared_ptr<SerialQueue> queue,
                                                              KRDSubscriptionHandler handler) {
    return impl_->subscribe(std::move(topic), flags, std::move(queue), std::move(handler));
}

void KRDClient::unsubscribe(const std::shared_ptr<KRDClientSubscription>& subscription) {
    impl_->unsubscribe(subscription);
}

void resetKRDClientForTesting() {
    // Makes sure the client exists; otherwise defaultImpl could still be null on the next line.
    KRDClient::defaultClient();
    defaultImpl()->reset();
}

}  // namespace corvane
