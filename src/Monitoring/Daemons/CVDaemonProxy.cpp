#include <CorvaneFoundation/Monitoring/Daemons/CVDaemonProxy.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Format.h>

#include <atomic>

namespace corvane {

namespace {

constexpr std::string_view kMethodKey = "method";
constexpr std::string_view kArgumentsKey = "arguments";
constexpr std::string_view kResultKey = "result";
constexpr std::string_view kErrorKey = "error";

Error badReply(const std::string& why) {
    return Error::withDescription(std::string(kCocoaErrorDomain), 4864, why);
}

/// The reply's result and error, decoded with only the classes the method allows.
std::pair<std::optional<Value>, std::optional<Error>> decodeReply(const Dictionary& reply,
                                                                  const ClassNames& replyClasses) {
    std::optional<Value> result;
    if (auto found = reply.find(kResultKey); found != reply.end()) {
        const auto* bytes = found->second.data();
        if (!bytes) return {std::nullopt, badReply("The daemon's reply holds no archived result.")};
        auto decoded = KeyedUnarchiver::unarchive(*bytes, replyClasses);
        if (!decoded) return {std::nullopt, decoded.error()};
        result = std::move(*decoded);
    }
    if (auto found = reply.find(kErrorKey); found != reply.end()) {
        const auto* bytes = found->second.data();
        auto error = bytes ? KeyedUnarchiver::unarchiveError(*bytes) : Result<Error>(fail(badReply("")));
        if (!error) return {std::nullopt, badReply("The daemon's reply holds an unreadable error.")};
        return {std::nullopt, std::move(*error)};
    }
    return {std::move(result), std::nullopt};
}

}  // namespace

CVDaemonProxy::CVDaemonProxy() = default;

CVDaemonProxy::~CVDaemonProxy() {
    std::shared_ptr<LocalServiceConnection> connection;
    {
        std::lock_guard guard(mutex_);
        connection = std::move(connection_);
    }
    if (connection) connection->cancel();
}

Result<std::shared_ptr<LocalServiceConnection>> CVDaemonProxy::newConnection() {
    throw Exception(std::string(kInternalInconsistencyException),
                    format("You must override %@ in a subclass", "newConnection"));
}

Result<std::shared_ptr<LocalServiceConnection>> CVDaemonProxy::connection() {
    std::lock_guard guard(mutex_);
    if (connection_ && connection_->isConnected()) return connection_;
    auto made = newConnection();
    if (!made) return made;
    connection_ = *made;
    return connection_;
}

void CVDaemonProxy::setConnection(std::shared_ptr<LocalServiceConnection> connection) {
    std::lock_guard guard(mutex_);
    connection_ = std::move(connection);
}

void CVDaemonProxy::send(std::string_view method, Array arguments, const ClassNames& replyClasses,
                         ReplyCallback callback) {
    // However the request ends, the caller hears of it once.
    auto once = [callback = std::move(callback), called = std::make_shared<std::atomic<bool>>(false)](
                    std::optional<Value> result, std::optional<Error> error) {
        if (callback && !called->exchange(true)) callback(std::move(result), std::move(error));
    };
    auto archived = KeyedArchiver::archive(Value(std::move(arguments)), {.requiresSecureCoding = true});
    if (!archived) return once(std::nullopt, archived.error());
    auto connection = this->connection();
    if (!connection) return once(std::nullopt, connection.error());
    Dictionary request{{std::string(kMethodKey), std::string(method)}, {std::string(kArgumentsKey), *archived}};
    (*connection)->sendRequest(std::move(request), [once, replyClasses](Result<Dictionary> reply) {
        if (!reply) return once(std::nullopt, reply.error());
        auto [result, error] = decodeReply(*reply, replyClasses);
        once(std::move(result), std::move(error));
    });
}

}  // namespace corvane
