#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/LocalService.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The client of one of the product's daemons, over its local service: each operation is one
/// request (the method's name and its arguments, docs/monitoring-daemons.md) whose reply or failure
/// reaches the caller's callback exactly once, on the connection's thread. The connection is made
/// on first use; when it ends (the daemon went away) the next operation makes a new one.
///
/// Each daemon's proxy is a subclass that connects to its service in newConnection().
///
/// Thread-safe. Destroying the proxy ends its connection; callbacks of requests in flight then get
/// the interrupted error.
class CORVANE_EXPORT CVDaemonProxy {
public:
    using ReplyCallback = std::function<void(std::optional<Value> result, std::optional<Error> error)>;

    /// No connection yet.
    CVDaemonProxy();
    virtual ~CVDaemonProxy();
    CVDaemonProxy(const CVDaemonProxy&) = delete;
    CVDaemonProxy& operator=(const CVDaemonProxy&) = delete;

    /// The live connection, made when there is none; the error when the daemon cannot be reached.
    [[nodiscard]] Result<std::shared_ptr<LocalServiceConnection>> connection();
    void setConnection(std::shared_ptr<LocalServiceConnection> connection);

    /// Sends `method` with `arguments` and calls `callback` (when given) once: with the reply's result,
    /// which may hold only `replyClasses` (and the property-list kinds inside them), or with an error.
    void send(std::string_view method, Array arguments, const ClassNames& replyClasses, ReplyCallback callback);

protected:
    /// A new connection to the daemon's service; the proxy owns it from then on. The base throws
    /// "NSInternalInconsistencyException" ("You must override newConnection in a subclass").
    [[nodiscard]] virtual Result<std::shared_ptr<LocalServiceConnection>> newConnection();

private:
    std::mutex mutex_;
    std::shared_ptr<LocalServiceConnection> connection_;
};

}  // namespace corvane
