#pragma once

#include <CorvaneFoundation/Platform/Authorization.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The client side of the helper agent: a named command with an optional authorization and optional
/// property-list arguments, sent to a helper program's local service, answered by a property list or
/// an error. docs/helper-agent.md gives the wire format.

inline constexpr std::string_view CVHelperAgentErrorDomain = "com.tarvik.corvanefoundation.framework.cvhelperagent";
inline constexpr std::int64_t CVHelperAgentErrorBadRequest = 42000;
inline constexpr std::int64_t CVHelperAgentErrorConnection = 42001;
inline constexpr std::int64_t CVHelperAgentErrorNotAuthorized = 42003;
inline constexpr std::int64_t CVHelperAgentErrorBadReply = 42004;
inline constexpr std::int64_t CVHelperAgentErrorTimeout = 42005;
inline constexpr std::int64_t CVHelperAgentErrorCommandFailed = 42006;

/// The domain of the helper's job: a helper of the user's own, or a system one that runs as root.
inline constexpr std::string_view CVHelperAgentDomainUser = "CVHelperAgentDomainUser";
inline constexpr std::string_view CVHelperAgentDomainSystem = "CVHelperAgentDomainSystem";

/// The keys of the request and reply messages.
inline constexpr std::string_view CVHelperAgentXPCRequestCommandString = "CVHelperAgentXPCRequestCommandString";
inline constexpr std::string_view CVHelperAgentXPCRequestAuthorizationExternalFormData =
    "CVHelperAgentXPCRequestAuthorizationExternalFormData";
inline constexpr std::string_view CVHelperAgentXPCRequestArgumentsData = "CVHelperAgentXPCRequestArgumentsData";
inline constexpr std::string_view CVHelperAgentXPCReplyReturnCodeInteger = "CVHelperAgentXPCReplyReturnCodeInteger";
inline constexpr std::string_view CVHelperAgentXPCReplyData = "CVHelperAgentXPCReplyData";

/// A call's result (none when the service answered success without data) and its error.
using CVHelperAgentCompletion = std::function<void(std::optional<Value> result, std::optional<Error> error)>;

/// Sends `command` to the helper serving `serviceName` in `domain`. `completion` runs exactly once,
/// on the call's own serial queue, with the first outcome: the reply, a connection error or, after
/// `timeoutSeconds`, 42005. A system helper must be served by root; a user one by root or the
/// caller's own user. `authorization` (not kept) travels in its external form.
CORVANE_EXPORT void CVHelperAgentPerformCommandAsync(std::string_view serviceName, std::string_view domain,
                                                     const Authorization* authorization, std::string_view command,
                                                     const std::optional<Value>& arguments,
                                                     CVHelperAgentCompletion completion, double timeoutSeconds);

/// The same with a time-out of 30 seconds, waiting for the completion on the calling thread (which
/// must not be the one the completion needs).
[[nodiscard]] CORVANE_EXPORT Result<std::optional<Value>> CVHelperAgentPerformCommand(
    std::string_view serviceName, std::string_view domain, const Authorization* authorization, std::string_view command,
    const std::optional<Value>& arguments);

/// The request message; none when `command` is not UTF-8.
CORVANE_EXPORT std::optional<Dictionary> CVHelperAgentSerializeRequest(std::string_view command,
                                                                       const AuthorizationExternalForm* externalForm,
                                                                       const Bytes& arguments);

/// A reply's code and data: a missing reply, or one without an integer code, gives 42004; data is
/// read only with code 0.
struct CVHelperAgentReply {
    std::int64_t code = 0;
    Bytes data;
};
CORVANE_EXPORT CVHelperAgentReply CVHelperAgentDeserializeReply(const Dictionary* reply);

}  // namespace corvane
