#pragma once

#include <CorvaneFoundation/Platform/Authorization.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The client of the supervisor daemon, which manages the jobs of the server's services. Commands
/// travel in the helper agent's envelope with the key names below, to the local service
/// `CVSupervisorLabel`, which must be served by root. Every failure of a call is (NSPOSIXErrorDomain,
/// EPERM) but a time-out (ETIMEDOUT) and arguments that cannot be encoded (the encoder's error).
/// Thread-safe; each call runs on its own serial queue.

inline constexpr std::string_view CVSupervisorLabel = "com.tarvik.corvaned";
inline constexpr std::string_view CVSupervisorAdminRight = "system.privilege.admin";
inline constexpr std::string_view CVSupervisorBlessRight = "com.tarvik.supervisor.bless-helper";

/// An authorization for commands ("system.privilege.admin") or for promotion (the right to bless a
/// helper, then that one). With both a name and a password, they are checked through PAM; a failure
/// is an error of "AuthorizationStatus".
[[nodiscard]] CORVANE_EXPORT Result<Authorization> CVSupervisorCreateCommandAuthorizationWithCredentials(
    const std::optional<std::string>& userName, const std::optional<std::string>& password);
[[nodiscard]] CORVANE_EXPORT Result<Authorization> CVSupervisorCreatePromotionAuthorizationWithCredentials(
    const std::optional<std::string>& userName, const std::optional<std::string>& password);

using CVSupervisorCompletion = std::function<void(std::optional<Dictionary> reply, std::optional<Error> error)>;

/// Sends `command` with `arguments`. Without `authorization` a command authorization is made for this
/// call; when even that fails, the request goes without one. `completion` runs once, on the call's
/// queue; a success whose reply carries no data gives neither a reply nor an error.
CORVANE_EXPORT void CVSupervisorClientPerformCommandAsync(const Authorization* authorization, std::string_view command,
                                                          const std::optional<Dictionary>& arguments,
                                                          CVSupervisorCompletion completion, double timeoutSeconds);
/// The same, waiting for the completion; a success without a reply gives an empty dictionary.
[[nodiscard]] CORVANE_EXPORT Result<Dictionary> CVSupervisorClientPerformCommand(
    const Authorization* authorization, std::string_view command, const std::optional<Dictionary>& arguments,
    double timeoutSeconds);

/// The envelope coders with the supervisor's key names.
CORVANE_EXPORT Dictionary CVSupervisorClientSerializeRequest(std::string_view command,
                                                             const AuthorizationExternalForm* externalForm,
                                                             const Bytes& arguments);
/// The reply's code (none when it lacks one) and, with code 0, its data.
struct CVSupervisorReply {
    std::optional<std::int64_t> code;
    Bytes data;
};
CORVANE_EXPORT CVSupervisorReply CVSupervisorClientDeserializeReply(const Dictionary* reply);

/// The daemon's commands (see docs/helper-agent.md for their arguments and replies).
[[nodiscard]] CORVANE_EXPORT Result<bool> CVSupervisorCreateService(const Authorization* authorization,
                                                                    const Dictionary& serviceDictionary);
[[nodiscard]] CORVANE_EXPORT Result<bool> CVSupervisorDestroyService(const Authorization* authorization,
                                                                     std::string_view label);
[[nodiscard]] CORVANE_EXPORT Result<bool> CVSupervisorGetServiceEnabled(const Authorization* authorization,
                                                                        std::string_view label);
/// Waits up to 300 seconds.
[[nodiscard]] CORVANE_EXPORT Result<Dictionary> CVSupervisorSetServiceEnabled(const Authorization* authorization,
                                                                              std::string_view label, bool enabled);
[[nodiscard]] CORVANE_EXPORT Result<Dictionary> CVSupervisorRestorePreviouslyEnabledServices(
    const Authorization* authorization);

/// A job property: the command is `property`; "service", "job" and the property's value go into the
/// arguments only when given. The getter answers the reply's value under `property` (none without).
[[nodiscard]] CORVANE_EXPORT Result<std::optional<Value>> CVSupervisorGetProperty(
    const Authorization* authorization, const std::optional<std::string>& label, const std::optional<std::string>& job,
    std::string_view property);
[[nodiscard]] CORVANE_EXPORT Result<Dictionary> CVSupervisorSetProperty(const Authorization* authorization,
                                                                        const std::optional<std::string>& label,
                                                                        const std::optional<std::string>& job,
                                                                        std::string_view property,
                                                                        const std::optional<Value>& value);
[[nodiscard]] CORVANE_EXPORT Result<std::optional<Value>> CVSupervisorGetProgramArguments(
    const Authorization* authorization, const std::optional<std::string>& label, const std::optional<std::string>& job);
[[nodiscard]] CORVANE_EXPORT Result<Dictionary> CVSupervisorSetProgramArguments(const Authorization* authorization,
                                                                                const std::optional<std::string>& label,
                                                                                const std::optional<std::string>& job,
                                                                                const std::optional<Value>& value);
[[nodiscard]] CORVANE_EXPORT Result<std::optional<Value>> CVSupervisorGetSockets(
    const Authorization* authorization, const std::optional<std::string>& label, const std::optional<std::string>& job);
[[nodiscard]] CORVANE_EXPORT Result<Dictionary> CVSupervisorSetSockets(const Authorization* authorization,
                                                                       const std::optional<std::string>& label,
                                                                       const std::optional<std::string>& job,
                                                                       const std::optional<Value>& value);
[[nodiscard]] CORVANE_EXPORT Result<std::optional<Value>> CVSupervisorGetStartCalendarIntervals(
    const Authorization* authorization, const std::optional<std::string>& label, const std::optional<std::string>& job);
[[nodiscard]] CORVANE_EXPORT Result<Dictionary> CVSupervisorSetStartCalendarIntervals(
    const Authorization* authorization, const std::optional<std::string>& label, const std::optional<std::string>& job,
    const std::optional<Value>& value);

/// The daemon's status text, or "none" when its reply has none.
[[nodiscard]] CORVANE_EXPORT Result<std::string> CVSupervisorGetStatus();
/// Blesses the daemon's helper (here: the caller must hold the bless right and the daemon's service
/// must be present; nothing is installed), then sends "beginPromotion".
[[nodiscard]] CORVANE_EXPORT Result<bool> CVSupervisorBeginPromotion(const Authorization* authorization);
[[nodiscard]] CORVANE_EXPORT Result<bool> CVSupervisorEndPromotion(const Authorization* authorization);

}  // namespace corvane
