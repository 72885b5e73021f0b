#pragma once

#include <CorvaneFoundation/Platform/Authorization.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/LocalService.h>
#include <CorvaneFoundation/Platform/Value.h>
#include <CorvaneFoundation/System/Helper/CVHelperAgent.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

/// What a helper program serves. Its members are asked on the service's one serial queue.
class CORVANE_EXPORT CVHelperAgentDelegate {
public:
    /// Runs one command: the decoded arguments (or none) in, a property list out; none is a failure.
    /// An exception it throws is caught and answered as a failure.
    using CommandMethod = std::function<std::optional<Value>(const std::optional<Value>& arguments)>;

    virtual ~CVHelperAgentDelegate() = default;
    /// The name of the local service the helper serves; required.
    virtual std::string label() = 0;
    /// Seconds without requests before the helper exits (at least 15; 120 when none).
    virtual std::optional<double> timeoutInterval() { return std::nullopt; }
    /// Command name to the right the caller must hold.
    virtual std::optional<Dictionary> authorizationRightsForCommands() { return std::nullopt; }
    /// Command name to the code requirement (see CodeRequirement.h) the caller's executable must meet.
    virtual std::optional<Dictionary> requirementsForCommands() { return std::nullopt; }
    /// The method of `command`; an empty function when there is none.
    virtual CommandMethod methodForCommand(const std::string& command) = 0;
};

/// The helper's main loop: records `delegate`, serves its label's local service and keeps the
/// calling (main) thread until the process exits: with status 0 after the idle time without a
/// request, with status 1 when the label is empty or the listener fails ("unexpected connection
/// error: %s", "unexpected connection event: %s"). A peer dropped for what it sent or left unread is
/// logged as "unexpected peer event: %s"; one that closes its end is let go quietly. Returns only
/// 42001, when the service cannot be served. A second call throws NSInternalInconsistencyException.
[[nodiscard]] CORVANE_EXPORT int CVHelperAgentRun(std::shared_ptr<CVHelperAgentDelegate> delegate);

/// A request as read from its message.
struct CVHelperAgentRequest {
    std::int64_t code = 0;  ///< 0, or 42000 when the message is not a well-formed request
    std::string command;
    std::optional<AuthorizationExternalForm> externalForm;
    Bytes arguments;
};
CORVANE_EXPORT CVHelperAgentRequest CVHelperAgentDeserializeRequest(const Dictionary* request);

/// The outcome of one request: its return code and, with 0, the encoded result.
struct CVHelperAgentHandled {
    std::int64_t code = 0;
    Bytes reply;
};

/// Checks and runs one request of `peer` with `delegate` (CVHelperAgentRun passes the recorded one):
/// every command needs a right, a code requirement or both, each checked from the peer's identity as
/// the kernel took it when the peer connected.
CORVANE_EXPORT CVHelperAgentHandled CVHelperAgentHandleRequest(CVHelperAgentDelegate& delegate,
                                                               const std::string& command,
                                                               const AuthorizationExternalForm* externalForm,
                                                               const LocalServicePeer& peer, const Bytes& arguments);

/// The reply message: the code and, when there are any, the reply bytes.
CORVANE_EXPORT Dictionary CVHelperAgentSerializeReply(std::int64_t code, const Bytes& reply);

}  // namespace corvane
