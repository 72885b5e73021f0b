#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/HttpClient.h>
#include <CorvaneFoundation/Platform/SerialQueue.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

/// The daemon's error domain, and its codes that callers act on.
inline constexpr std::string_view KRDErrorDomain = "KRDErrorDomain";
inline constexpr std::int64_t kKRDErrorWrongCredentials = 13;
inline constexpr std::int64_t kKRDErrorNotAuthorized = 14;
inline constexpr std::int64_t kKRDErrorNotAuthenticated = 15;

/// The local service on which this machine's management daemon listens.
inline constexpr std::string_view kKRDLocalServiceName = "com.tarvik.corvanemgrd";

/// One subscription; hand it back to unsubscribe(). Dropping the token does not end the subscription.
class CORVANE_EXPORT KRDClientSubscription {
public:
    virtual ~KRDClientSubscription() = default;
};
using KRDSubscriptionHandler = std::function<void(const Value& payload, const std::optional<Error>& error)>;

/// The client of this machine's management daemon, over its local service (docs/admin-protocols.md).
/// The connection is made on first use and again after the daemon went away; authentication belongs
/// to the connection, so after a restart requests in flight fail with the interrupted error
/// (NSCocoaErrorDomain, 4097) and the caller authenticates again. Handlers run on the client's own
/// thread, subscription handlers on the queue given. Thread-safe.
class CORVANE_EXPORT KRDClient {
public:
    using CompletionHandler = std::function<void(const std::optional<Error>& error)>;
    using ReplyHandler = std::function<void(const std::optional<Dictionary>& reply, const std::optional<Error>& error)>;

    /// The process-wide client, made on first use and never destroyed.
    static KRDClient& defaultClient();

    /// True once this process has authenticated; still true after the daemon went away, so that the
    /// next request reports the interruption rather than a missing log-in.
    bool isAuthenticated() const;
    void authenticateToCorvanemgrdAs(std::string user, std::string password, CompletionHandler handler);
    /// With no credentials, the daemon authenticates the process by its kernel credentials.
    void authenticateToCorvanemgrdWith(std::optional<Dictionary> credentials, CompletionHandler handler);
    /// Calls `handler` once with the plug-in's reply or an error.
    void sendRequest(Dictionary request, std::string module, std::optional<std::string> forUser, ReplyHandler handler);
    std::shared_ptr<KRDClientSubscription> subscribeTo(std::string topic, std::int64_t flags,
                                                       std::shared_ptr<SerialQueue> queue,
                                                       KRDSubscriptionHandler handler);
    void unsubscribe(const std::shared_ptr<KRDClientSubscription>& subscription);

    KRDClient(const KRDClient&) = delete;
    KRDClient& operator=(const KRDClient&) = delete;
    class Impl;

private:
    KRDClient();
    ~KRDClient();
    std::unique_ptr<Impl> impl_;
};

/// How a remote session reaches its daemon: the same scheme, port and trust as the admin session
/// that made it, so that the session identifier never travels over a weaker channel.
struct KRDRemoteChannel {
    bool useSSL = true;
    std::uint16_t port = 311;
    /// The name the server's certificate must carry (the admin session's server address).
    std::string hostName;
    HttpTrust trust{};
};

/// Subscriptions to a remote daemon, identified by the session identifier that it assigned
/// (docs/admin-protocols.md, remote subscriptions). Subscription handlers run on the queue given.
/// Thread-safe; destroying the session ends its subscriptions.
class CORVANE_EXPORT KRDClientSession {
public:
    KRDClientSession(const sockaddr_storage& serverAddress, std::string sessionID, KRDRemoteChannel channel);
    ~KRDClientSession();
    KRDClientSession(const KRDClientSession&) = delete;
    KRDClientSession& operator=(const KRDClientSession&) = delete;

    const std::string& sessionID() const;
    std::shared_ptr<KRDClientSubscription> subscribeTo(std::string topic, std::int64_t flags,
                                                       std::shared_ptr<SerialQueue> queue,
                                                       KRDSubscriptionHandler handler);
    void unsubscribe(const std::shared_ptr<KRDClientSubscription>& subscription);

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace corvane
