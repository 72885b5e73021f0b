/*
 * Answers local service messages on behalf of a StandInDaemon and passes the daemon's published
 * events on to subscribed clients. A message enters through handle(), which logs the connection
 * in, changes its subscriptions or sends a plug-in request on to the daemon; events go the other
 * way, from the daemon's sink through publish(). A client must authenticate before it can
 * subscribe or get a plug-in answer, and both its user and its subscriptions live in one record
 * per connection. One mutex guards these records, the held requests and the counters.
 */
#include "support/StandInLocal.h"

#include <CorvaneFoundation/Platform/KRDClient.h>

#include <unistd.h>

namespace corvane::test {
namespace {

Dictionary errorReply(std::string_view domain, std::int64_t code, std::string description) {
    return {{"error", Dictionary{{"domain", domain}, {"code", code}, {"description", std::move(description)}}}};
}

// Null when the key is absent, so callers test the pointer first. The text still belongs to `body`
// and must not be used after it.
const std::string* textOf(const Dictionary& body, std::string_view key) {
    auto at = body.find(key);
    return at != body.end() ? at->second.string() : nullptr;
}

}  // namespace

StandInLocal::StandInLocal(StandInDaemon& daemon) : daemon_(daemon) {
    sink_ =
        daemon_.addSubscriberSink([this](const std::string& topic, const Value& payload) { publish(topic, payload); });
}

StandInLocal::~StandInLocal() {
    // Stopping first empties the connection records, so an event published before the sink is
    // removed finds no targets. The sink captures `this` and so has to go before the object does.
    stop();
    daemon_.removeSubscriberSink(sink_);
}

Result<void> StandInLocal::start() {
    auto listener = LocalServiceListener::listen(
        kKRDLocalServiceName,
        [this](const ClientPtr& client, const Dictionary& body, LocalServiceListener::Reply reply) {
            handle(client, body, std::move(reply));
        },
        [this](const ClientPtr& client, const std::optional<Error>&) {
            std::lock_guard guard(mutex_);
            connections_.erase(client.get());
        });
    if (!listener) return fail(listener.error());
    std::lock_guard guard(mutex_);
    listener_ = std::move(*listener);
    return {};
}

void StandInLocal::stop() {
    std::unique_ptr<LocalServiceListener> listener;
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard guard(mutex_);
        listener = std::move(listener_);
        dropped.swap(held_);
    }
    listener.reset();  // joins the connections' threads, whose closing handlers take the lock
    std::lock_guard guard(mutex_);
    connections_.clear();
}

Result<void> StandInLocal::restart() {
    std::unique_ptr<LocalServiceListener> old;
    std::vector<std::function<void()>> dropped;
    {
        // The lock is released again before start(), which takes it to store the new listener; the
        // mutex is not recursive.
        std::lock_guard guard(mutex_);
        old = std::move(listener_);
        dropped.swap(held_);
    }
    // The old listener keeps its connections but loses its name; it leaves a socket of another alone.
    ::unlink(localServicePath(kKRDLocalServiceName).c_str());
    // The old listener is closed even when this fails; the caller then gets the error and no
    // listener is left.
    auto started = start();
    old.reset();
    return started;
}

void StandInLocal::releaseHeldRequests() {
    std::vector<std::function<void()>> held;
    {
        std::lock_guard guard(mutex_);
        holding_ = false;
        held.swap(held_);
    }
    // Runs without the lock, since answerPluginRequest() takes it. Requests that arrive meanwhile
    // are answered directly because holding is already off.
    for (auto& answer : held) answer();
}

std::size_t StandInLocal::subscriptionCount() const {
    std::lock_guard guard(mutex_);
    std::size_t count = 0;
    for (const auto& entry : connections_) count += entry.second.subscriptions.size();
    return count;
}

// Turning holding off here affects new requests only; those already held stay queued until
// releaseHeldRequests(), stop() or restart().
void StandInLocal::holdRequests(bool hold) {
    std::lock_guard guard(mutex_);
    holding_ = hold;
}

std::size_t StandInLocal::heldRequests() const {
    std::lock_guard guard(mutex_);
    return held_.size();
}

std::size_t StandInLocal::pluginRequests() const {
    std::lock_guard guard(mutex_);
    return pluginRequests_;
}

std::size_t StandInLocal::authentications() const {
    std::lock_guard guard(mutex_);
    return authentications_;
}

// Creates the record on first use, with no user and no subscriptions. It keeps just a weak
// pointer, so a record does not prolong the client's life.
StandInLocal::Connection& StandInLocal::connectionOf(const ClientPtr& client) {
    Connection& connection = connections_[client.get()];
    connection.client = client;
    return connection;
}

void StandInLocal::handle(const ClientPtr& client, const Dictionary& body, LocalServiceListener::Reply reply) {
    const std::string* op = textOf(body, "op");
    if (op && (*op == "authenticate" || *op == "authenticateProcess")) return reply(authenticate(client, body));
    if (op && *op == "request") return receivePluginRequest(client, body, std::move(reply));
    if (op && *op == "unsubscribe") {
        std::lock_guard guard(mutex_);
        auto subscription = body.find("subscription");
        if (subscription != body.end()) connectionOf(client).subscriptions.erase(subscription->second.int64Value());
        return reply({});
    }
    if (op && *op == "subscribe") {
        const std::string* topic = textOf(body, "topic");
        auto subscription = body.find("subscription");
        if (!topic || subscription == body.end() || !subscription->second.isInteger())
            return reply(errorReply(KRDErrorDomain, 22, "A subscription needs a topic and an identifier"));
        std::lock_guard guard(mutex_);
        Connection& connection = connectionOf(client);
        // The record may have been created by this very message, in which case it has no user and
        // the subscription is refused.
        if (!connection.user) return reply(errorReply(KRDErrorDomain, kKRDErrorNotAuthenticated, "Not authenticated"));
        // An identifier used again replaces its topic: 5 for "a" and then 5 for "b" leaves one
        // subscription, to "b".
        connection.subscriptions[subscription->second.int64Value()] = *topic;
        return reply({});
    }
    reply(errorReply(KRDErrorDomain, 22, "Unknown message"));
}

Dictionary StandInLocal::authenticate(const ClientPtr& client, const Dictionary& body) {
    std::optional<std::string> user;
    // This code stands when the name or the password is missing, so such a log-in fails like one
    // with a wrong password. handle() has already made sure that "op" is there.
    int code = kKRDErrorWrongCredentials;
    if (*textOf(body, "op") == "authenticateProcess") {
        // The process itself: only the stand-in's own user, as the kernel tells it.
        if (client->peer().uid == ::getuid()) {
            // Processes have no account name here, so the daemon sees a made-up one: uid 501
            // becomes "uid 501".
            user = "uid " + std::to_string(client->peer().uid);
            code = 0;
        } else {
            code = kKRDErrorNotAuthorized;
        }
    } else if (const std::string* name = textOf(body, "user"), *password = textOf(body, "password"); name && password) {
        code = daemon_.authenticate(*name, *password);
        if (code == 0) user = *name;
    }
    std::lock_guard guard(mutex_);
    ++authentications_;
    connectionOf(client).user = user;  // a failed log-in forgets an earlier one
    if (code == 0) return {};
    return errorReply(
        KRDErrorDomain, code,
        code == kKRDErrorNotAuthorized ? "The user may not administer this server" : "The name or password is wrong");
}

void StandInLocal::receivePluginRequest(const ClientPtr& client, const Dictionary& body,
                                        LocalServiceListener::Reply reply) {
    {
        std::lock_guard guard(mutex_);
        // Counted on arrival, so held requests and those later refused for lack of a log-in are
        // included.
        ++pluginRequests_;
        if (holding_) {
            // Client, body and reply are captured by value, because the references end with this
            // call while the answer may come much later.
            held_.push_back([this, client, body, reply] { answerPluginRequest(client, body, reply); });
            return;
        }
    }
    answerPluginRequest(client, body, reply);
}

// Checks the log-in when the answer is made, not when the request came in: a held request is
// judged by the connection's user at its release. The log-in is checked before the request's form,
// so a malformed request from an unknown user gets the authentication error.
void StandInLocal::answerPluginRequest(const ClientPtr& client, const Dictionary& body,
                                       const LocalServiceListener::Reply& reply) {
    const std::string* module = textOf(body, "module");
    auto request = body.find("request");
    StandInRequest received{.transport = "local"};
    {
        std::lock_guard guard(mutex_);
        received.user = connectionOf(client).user;
    }
    if (!received.user) return reply(errorReply(KRDErrorDomain, kKRDErrorNotAuthenticated, "Not authenticated"));
    if (!module || request == body.end() || !request->second.isDictionary())
        return reply(errorReply(KRDErrorDomain, 22, "A request needs a module and a dictionary"));
    received.plugin = *module;
    received.request = *request->second.dictionary();
    // The lock is not held during this call, so publish() can run while the daemon works on its
    // answer.
    const StandInReply answer = daemon_.answer(std::move(received));
    switch (answer.kind) {
        case StandInReply::Kind::reply:
            return reply({{"reply", answer.body}});
        case StandInReply::Kind::emptyBody:
            // Unlike an empty reply body, this message has no "reply" key at all.
            return reply({});
        case StandInReply::Kind::status:
            return reply(errorReply(KRDErrorDomain, answer.status, "The daemon failed"));
        case StandInReply::Kind::rawBody:
        case StandInReply::Kind::largeBody:
        case StandInReply::Kind::dropConnection:
            // These three kinds get no message; the client just sees its connection close.
            return client->close();
    }
}

void StandInLocal::publish(const std::string& topic, const Value& payload) {
    // Targets are gathered under the lock and sent to after it is released, so a slow send does
    // not block the handlers. The shared pointers keep the clients alive in between.
    std::vector<std::pair<ClientPtr, std::int64_t>> targets;
    {
        std::lock_guard guard(mutex_);
        for (const auto& [key, connection] : connections_)
            for (const auto& [id, subscribed] : connection.subscriptions)
                if (subscribed == topic)
                    if (auto client = connection.client.lock()) targets.emplace_back(client, id);
    }
    for (const auto& [client, id] : targets) client->sendEvent({{"subscription", id}, {"payload", payload}});
}

}  // namespace corvane::test
