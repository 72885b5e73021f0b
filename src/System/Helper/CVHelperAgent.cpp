#include "System/Helper/HelperAgentKeys.h"

#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/SerialQueue.h>
#include <CorvaneFoundation/Platform/Unicode.h>
#include <CorvaneFoundation/System/Helper/CVHelperAgent.h>

#include <condition_variable>
#include <mutex>

namespace corvane {
namespace {

/// Runs `completion` on a queue of its own with an error found before anything was sent.
void failEarly(CVHelperAgentCompletion completion, std::int64_t code) {
    SerialQueue::make("CVHelperAgentPerformCommandAsync")->async([completion = std::move(completion), code] {
        completion(std::nullopt, helperAgentError(code));
    });
}

/// The client's view of how a call ended.
void complete(const CVHelperAgentCompletion& completion, const CommandEnvelopeOutcome& outcome) {
    using Kind = CommandEnvelopeOutcome::Kind;
    switch (outcome.kind) {
        case Kind::timedOut:
            return completion(std::nullopt, helperAgentError(CVHelperAgentErrorTimeout));
        case Kind::notConnected:
        case Kind::connectionFailed: {
            Error error = helperAgentError(CVHelperAgentErrorConnection);
            error.setUserInfoValue(std::string(kLocalizedDescriptionKey), outcome.error.localizedDescription());
            return completion(std::nullopt, std::move(error));
        }
        case Kind::replied:
            break;
    }
    const CVHelperAgentReply reply = CVHelperAgentDeserializeReply(&outcome.reply);
    if (reply.code != 0) return completion(std::nullopt, helperAgentError(reply.code));
    if (reply.data.empty()) return completion(std::nullopt, std::nullopt);
    auto result = readPropertyList(reply.data);
    if (!result) return completion(std::nullopt, helperAgentError(CVHelperAgentErrorBadReply));
    completion(std::move(*result), std::nullopt);
}

}  // namespace

void CVHelperAgentPerformCommandAsync(std::string_view serviceName, std::string_view domain,
                                      const Authorization* authorization, std::string_view command,
                                      const std::optional<Value>& arguments, CVHelperAgentCompletion completion,
                                      double timeoutSeconds) {
    if (!isValidUtf8(serviceName) || (domain != CVHelperAgentDomainUser && domain != CVHelperAgentDomainSystem))
        return failEarly(std::move(completion), CVHelperAgentErrorBadRequest);
    Bytes encoded;
    if (arguments) {
        auto bytes = encodeCommandValue(*arguments);
        if (!bytes) return failEarly(std::move(completion), CVHelperAgentErrorBadRequest);
        encoded = std::move(*bytes);
    }
    const std::optional<AuthorizationExternalForm> form =
        authorization ? std::optional(authorization->externalForm()) : std::nullopt;
    auto request = CVHelperAgentSerializeRequest(command, form ? &*form : nullptr, encoded);
    if (!request) return failEarly(std::move(completion), CVHelperAgentErrorBadRequest);
    performCommandEnvelopeCall(
        {.queueLabel = "CVHelperAgentPerformCommandAsync",
         .service = std::string(serviceName),
         .privileged = domain == CVHelperAgentDomainSystem,
         .request = std::move(*request),
         .timeoutSeconds = timeoutSeconds},
        [completion = std::move(completion)](const CommandEnvelopeOutcome& outcome) { complete(completion, outcome); });
}

Result<std::optional<Value>> CVHelperAgentPerformCommand(std::string_view serviceName, std::string_view domain,
                                                         const Authorization* authorization, std::string_view command,
                                                         const std::optional<Value>& arguments) {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<Result<std::optional<Value>>> outcome;
    CVHelperAgentPerformCommandAsync(
        serviceName, domain, authorization, command, arguments,
        [&](std::optional<Value> result, std::optional<Error> error) {
            std::lock_guard guard(mutex);
            if (error)
                outcome = fail(std::move(*error));
            else
                outcome = std::move(result);
            finished.notify_all();
        },
        30);
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return outcome.has_value(); });
    return std::move(*outcome);
}

std::optional<Dictionary> CVHelperAgentSerializeRequest(std::string_view command,
                                                        const AuthorizationExternalForm* externalForm,
                                                        const Bytes& arguments) {
    if (!isValidUtf8(command)) return std::nullopt;
    return writeCommandEnvelopeRequest(kHelperAgentKeys, command, externalForm, arguments);
}

CVHelperAgentReply CVHelperAgentDeserializeReply(const Dictionary* reply) {
    if (!reply) return {CVHelperAgentErrorBadReply, {}};
    CommandEnvelopeReply found = readCommandEnvelopeReply(kHelperAgentKeys, *reply);
    if (!found.code) return {CVHelperAgentErrorBadReply, {}};
    return {*found.code, std::move(found.data)};
}

}  // namespace corvane
