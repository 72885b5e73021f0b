#pragma once

// The stand-in daemon's local front end: the local messages of docs/admin-protocols.md over the
// daemon's local service, under the current product root, answered by a StandInDaemon.

#include "support/StandInDaemon.h"

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/LocalService.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane::test {

/// Authentication belongs to the connection; stop() (a daemon that went away) forgets all of it.
/// Thread-safe; destroy it on a thread other than its handlers'.
class StandInLocal {
public:
    explicit StandInLocal(StandInDaemon& daemon);
    ~StandInLocal();
    StandInLocal(const StandInLocal&) = delete;
    StandInLocal& operator=(const StandInLocal&) = delete;

    /// Listens on the daemon's local service.
    Result<void> start();
    /// Closes every connection and the socket; requests being held are dropped unanswered.
    void stop();
    /// A daemon restart: the new listener is in place before the old connections close, so that a
    /// client that reconnects at once finds it. Held requests are dropped unanswered.
    Result<void> restart();

    /// While on, plug-in requests are taken in but not answered (so that a restart interrupts them).
    void holdRequests(bool hold);
    std::size_t heldRequests() const;
    /// Turns holding off and answers the requests held so far.
    void releaseHeldRequests();
    /// Subscriptions on all connections.
    std::size_t subscriptionCount() const;
    /// How many plug-in requests and log-ins (of either kind) have arrived so far.
    std::size_t pluginRequests() const;
    std::size_t authentications() const;

private:
    struct Connection {
        std::weak_ptr<LocalServiceListener::Client> client;
        std::optional<std::string> user;
        std::map<std::int64_t, std::string> subscriptions;  ///< the client's integer, the topic
    };
    using ClientPtr = std::shared_ptr<LocalServiceListener::Client>;

    /// The record of `client`; the lock must be held.
    Connection& connectionOf(const ClientPtr& client);
    void handle(const ClientPtr& client, const Dictionary& body, LocalServiceListener::Reply reply);
    Dictionary authenticate(const ClientPtr& client, const Dictionary& body);
    void receivePluginRequest(const ClientPtr& client, const Dictionary& body, LocalServiceListener::Reply reply);
    void answerPluginRequest(const ClientPtr& client, const Dictionary& body, const LocalServiceListener::Reply& reply);
    void publish(const std::string& topic, const Value& payload);

    StandInDaemon& daemon_;
    int sink_ = 0;
    mutable std::mutex mutex_;
    std::unique_ptr<LocalServiceListener> listener_;
    std::map<const LocalServiceListener::Client*, Connection> connections_;
    std::vector<std::function<void()>> held_;
    bool holding_ = false;
    std::size_t pluginRequests_ = 0;
    std::size_t authentications_ = 0;
};

}  // namespace corvane::test
