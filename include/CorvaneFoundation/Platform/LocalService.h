#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/PeerIdentity.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The error that a request in flight gets when its connection ends: (NSCocoaErrorDomain, 4097).
inline constexpr std::int64_t kLocalServiceInterruptedCode = 4097;
/// A frame holds at most this many bytes after its length.
inline constexpr std::uint32_t kLocalServiceMaximumFrame = 16u << 20;

/// What a listener allows each peer, so that no peer can hold up the others: connections at once (in
/// all, and of one user), requests handed on and not yet answered (reading waits while a peer has
/// this many), and how long a peer may leave a frame unfinished or its replies unread before it is
/// dropped (on the clock).
inline constexpr std::size_t kLocalServiceMaximumConnections = 128;
inline constexpr std::size_t kLocalServiceMaximumConnectionsPerUser = 32;
inline constexpr std::size_t kLocalServiceMaximumOutstandingRequests = 64;
inline constexpr std::chrono::seconds kLocalServiceStallTimeout{30};

/// The socket of the local service `name`: "/var/run/corvane/<name>.socket" under the product root.
CORVANE_EXPORT std::string localServicePath(std::string_view name);

/// Who is at the other end of a connection, as the kernel took it when the connection was made.
struct LocalServicePeer {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  ///< supplementary groups
    /// The peer process itself; null when the kernel gave no pidfd. Shared by copies.
    std::shared_ptr<const PeerProcess> process;
};

/// The client end of a connection to a local service: requests with replies, and events the service
/// sends unasked. Messages are dictionaries, framed as docs/admin-protocols.md describes.
///
/// Every handler runs on a thread of the connection's own, one at a time, in the order the messages
/// arrived. When the connection ends (the service closed it, a frame could not be read, or cancel()),
/// every request still waiting gets the interrupted error, and the interruption handler runs once.
/// Thread-safe; the connection may be destroyed from any thread, its own handlers included.
class CORVANE_EXPORT LocalServiceConnection {
public:
    using ReplyHandler = std::function<void(Result<Dictionary> reply)>;
    using EventHandler = std::function<void(const Dictionary& event)>;
    using InterruptionHandler = std::function<void(const Error& reason)>;

    struct Options {
        /// Refuse a listener that belongs neither to root nor to the owner of the product root.
        bool requirePrivilegedListener = true;
        EventHandler onEvent{};
        InterruptionHandler onInterruption{};
    };

    /// Connects to the service `name`; fails when nothing listens there or the listener is refused.
    [[nodiscard]] static Result<std::shared_ptr<LocalServiceConnection>> connect(std::string_view name,
                                                                                 Options options);
    virtual ~LocalServiceConnection() = default;

    /// Sends `message` and calls `handler` once with the reply or an error.
    virtual void sendRequest(Dictionary message, ReplyHandler handler) = 0;
    /// Ends the connection; harmless when it has ended.
    virtual void cancel() = 0;
    virtual bool isConnected() const = 0;
    virtual LocalServicePeer peer() const = 0;
};

/// The service end: accepts connections on the service's socket (made mode 0666 in a folder made
/// mode 0755) and hands each request to the handler with the peer's credentials and a way to reply.
/// Handlers run on the listener's threads; `reply` may be called later, from any thread, once. It
/// and `sendEvent` never block: what the peer has not yet taken waits in the connection, up to one
/// largest frame, beyond which (or after the stall time-out) the peer is dropped. A request counts
/// as outstanding until its `reply` has been called or destroyed.
class CORVANE_EXPORT LocalServiceListener {
public:
    /// A connection as the service sees it.
    class Client {
    public:
        virtual ~Client() = default;
        virtual LocalServicePeer peer() const = 0;
        /// Sends an event message; false when the connection has ended.
        virtual bool sendEvent(Dictionary event) = 0;
        /// Ends the connection.
        virtual void close() = 0;
    };
    using Reply = std::function<void(Dictionary body)>;
    using RequestHandler =
        std::function<void(const std::shared_ptr<Client>& client, const Dictionary& body, Reply reply)>;
    /// A connection has ended: `reason` is none when the peer or the service closed it, and says why
    /// when the peer was dropped (a frame that cannot be read, a stall, replies left unread).
    using ClosedHandler =
        std::function<void(const std::shared_ptr<Client>& client, const std::optional<Error>& reason)>;
    /// The listener has stopped accepting connections, for good: `kind` tells an error of accepting
    /// from another event on the listening socket (it was shut down or hung up).
    enum class FailureKind { error, event };
    using FailedHandler = std::function<void(FailureKind kind, const Error& what)>;

    /// Listens at the socket of `name` (an older socket there is replaced).
    [[nodiscard]] static Result<std::unique_ptr<LocalServiceListener>> listen(std::string_view name,
                                                                              RequestHandler onRequest,
                                                                              ClosedHandler onClosed = {},
                                                                              FailedHandler onFailed = {});
    /// Stops listening, closes every connection and removes the socket.
    virtual ~LocalServiceListener() = default;
};

}  // namespace corvane
