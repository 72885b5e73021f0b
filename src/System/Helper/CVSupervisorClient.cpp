#include "System/Helper/CommandEnvelope.h"

#include <CorvaneFoundation/Platform/LocalService.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/SerialQueue.h>
#include <CorvaneFoundation/System/Helper/CVSupervisorClient.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace corvane {
namespace {

constexpr CommandEnvelopeKeys kSupervisorKeys{"commandString", "authorizationExternalFormData", "argumentsData",
                                              "returnCodeInteger", "replyData"};
constexpr double kCommandTimeout = 30;
constexpr double kEnableTimeout = 300;

Error posixError(int code, std::optional<std::string> description = std::nullopt) {
    if (description) return Error::withDescription(std::string(kPosixErrorDomain), code, std::move(*description));
    return Error(std::string(kPosixErrorDomain), code);
}

Result<Authorization> createAuthorization(std::vector<std::string> rights, const std::optional<std::string>& userName,
                                          const std::optional<std::string>& password) {
    if (userName && password) {
        const AuthorizationCredentials credentials{*userName, *password};
        return Authorization::create(std::move(rights), &credentials);
    }
    return Authorization::create(std::move(rights));
}

/// The reply of a call as the client reports it: every failure of the daemon is EPERM.
void complete(const CVSupervisorCompletion& completion, const CommandEnvelopeOutcome& outcome) {
    using Kind = CommandEnvelopeOutcome::Kind;
    switch (outcome.kind) {
        case Kind::timedOut:
            return completion(std::nullopt, posixError(ETIMEDOUT));
        case Kind::notConnected:
            return completion(std::nullopt, posixError(EPERM));
        case Kind::connectionFailed:
            return completion(std::nullopt, posixError(EPERM, outcome.error.localizedDescription()));
        case Kind::replied:
            break;
    }
    const CVSupervisorReply reply = CVSupervisorClientDeserializeReply(&outcome.reply);
    if (!reply.code || *reply.code != 0) return completion(std::nullopt, posixError(EPERM));
    if (reply.data.empty()) return completion(std::nullopt, std::nullopt);  // success with no reply
    auto result = readPropertyList(reply.data);
    if (!result || !result->isDictionary()) return completion(std::nullopt, posixError(EPERM));
    completion(std::move(*result->dictionary()), std::nullopt);
}

const Value* valueIn(const Dictionary& reply, std::string_view key) {
    const auto found = reply.find(std::string(key));
    return found == reply.end() ? nullptr : &found->second;
}

Result<Dictionary> perform(const Authorization* authorization, std::string_view command,
                           const std::optional<Dictionary>& arguments = std::nullopt,
                           double timeout = kCommandTimeout) {
    return CVSupervisorClientPerformCommand(authorization, command, arguments, timeout);
}

Dictionary serviceAndJob(const std::optional<std::string>& label, const std::optional<std::string>& job) {
    Dictionary arguments;
    if (label) arguments.emplace("service", *label);
    if (job) arguments.emplace("job", *job);
    return arguments;
}

}  // namespace

Result<Authorization> CVSupervisorCreateCommandAuthorizationWithCredentials(
    const std::optional<std::string>& userName, const std::optional<std::string>& password) {
    return createAuthorization({std::string(CVSupervisorAdminRight)}, userName, password);
}

Result<Authorization> CVSupervisorCreatePromotionAuthorizationWithCredentials(
    const std::optional<std::string>& userName, const std::optional<std::string>& password) {
    return createAuthorization({std::string(CVSupervisorBlessRight), std::string(CVSupervisorAdminRight)}, userName,
                               password);
}

void CVSupervisorClientPerformCommandAsync(const Authorization* authorization, std::string_view command,
                                           const std::optional<Dictionary>& arguments,
                                           CVSupervisorCompletion completion, double timeoutSeconds) {
    std::optional<AuthorizationExternalForm> form;
    if (authorization) {
        form = authorization->externalForm();
    } else if (auto made = CVSupervisorCreateCommandAuthorizationWithCredentials(std::nullopt, std::nullopt)) {
        form = made->externalForm();
    }
    Bytes encoded;
    if (arguments) {
        auto bytes = writePropertyList(Value(*arguments), PropertyListFormat::Binary);
        if (!bytes) {
            SerialQueue::make("CVSupervisorClientPerformCommandAsync")
                ->async(
                    [completion = std::move(completion), error = bytes.error()] { completion(std::nullopt, error); });
            return;
        }
        encoded = std::move(*bytes);
    }
    performCommandEnvelopeCall(
        {.queueLabel = "CVSupervisorClientPerformCommandAsync",
         .service = std::string(CVSupervisorLabel),
         .privileged = true,
         .request = CVSupervisorClientSerializeRequest(command, form ? &*form : nullptr, encoded),
         .timeoutSeconds = timeoutSeconds},
        [completion = std::move(completion)](const CommandEnvelopeOutcome& outcome) { complete(completion, outcome); });
}

Result<Dictionary> CVSupervisorClientPerformCommand(const Authorization* authorization, std::string_view command,
                                                    const std::optional<Dictionary>& arguments, double timeoutSeconds) {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<Result<Dictionary>> outcome;
    CVSupervisorClientPerformCommandAsync(
        authorization, command, arguments,
        [&](std::optional<Dictionary> reply, std::optional<Error> error) {
            std::lock_guard guard(mutex);
            if (error)
                outcome = fail(std::move(*error));
            else
                outcome = std::move(reply).value_or(Dictionary{});
            finished.notify_all();
        },
        timeoutSeconds);
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return outcome.has_value(); });
    return std::move(*outcome);
}

Dictionary CVSupervisorClientSerializeRequest(std::string_view command, const AuthorizationExternalForm* externalForm,
                                              const Bytes& arguments) {
    return writeCommandEnvelopeRequest(kSupervisorKeys, command, externalForm, arguments);
}

CVSupervisorReply CVSupervisorClientDeserializeReply(const Dictionary* reply) {
    if (!reply) return {};
    CommandEnvelopeReply found = readCommandEnvelopeReply(kSupervisorKeys, *reply);
    return {found.code, std::move(found.data)};
}

Result<bool> CVSupervisorCreateService(const Authorization* authorization, const Dictionary& serviceDictionary) {
    auto reply = perform(authorization, "create", Dictionary{{"serviceDictionary", Value(serviceDictionary)}});
    if (!reply) return fail(reply.error());
    return valueIn(*reply, "service") != nullptr;
}

Result<bool> CVSupervisorDestroyService(const Authorization* authorization, std::string_view label) {
    auto reply = perform(authorization, "destroy", Dictionary{{"service", std::string(label)}});
    if (!reply) return fail(reply.error());
    return valueIn(*reply, "service") != nullptr;
}

Result<bool> CVSupervisorGetServiceEnabled(const Authorization* authorization, std::string_view label) {
    auto reply = perform(authorization, "list");
    if (!reply) return fail(reply.error());
    const Value* enabled = valueIn(*reply, "enabledServices");
    if (!enabled || !enabled->isArray()) return false;
    for (const Value& entry : *enabled->array()) {
        if (entry.isString() && *entry.string() == label) return true;
    }
    return false;
}

Result<Dictionary> CVSupervisorSetServiceEnabled(const Authorization* authorization, std::string_view label,
                                                 bool enabled) {
    return perform(authorization, enabled ? "enable" : "disable", Dictionary{{"service", std::string(label)}},
                   kEnableTimeout);
}

Result<Dictionary> CVSupervisorRestorePreviouslyEnabledServices(const Authorization* authorization) {
    return perform(authorization, "restoreServices");
}

Result<std::optional<Value>> CVSupervisorGetProperty(const Authorization* authorization,
                                                     const std::optional<std::string>& label,
                                                     const std::optional<std::string>& job, std::string_view property) {
    auto reply = perform(authorization, property, serviceAndJob(label, job));
    if (!reply) return fail(reply.error());
    const Value* value = valueIn(*reply, property);
    return value ? std::optional<Value>(*value) : std::nullopt;
}

Result<Dictionary> CVSupervisorSetProperty(const Authorization* authorization, const std::optional<std::string>& label,
                                           const std::optional<std::string>& job, std::string_view property,
                                           const std::optional<Value>& value) {
    Dictionary arguments = serviceAndJob(label, job);
    if (value) arguments.emplace(std::string(property), *value);
    return perform(authorization, property, arguments);
}

Result<std::optional<Value>> CVSupervisorGetProgramArguments(const Authorization* authorization,
                                                             const std::optional<std::string>& label,
                                                             const std::optional<std::string>& job) {
    return CVSupervisorGetProperty(authorization, label, job, "programArguments");
}
Result<Dictionary> CVSupervisorSetProgramArguments(const Authorization* authorization,
                                                   const std::optional<std::string>& label,
                                                   const std::optional<std::string>& job,
                                                   const std::optional<Value>& value) {
    return CVSupervisorSetProperty(authorization, label, job, "programArguments", value);
}
Result<std::optional<Value>> CVSupervisorGetSockets(const Authorization* authorization,
                                                    const std::optional<std::string>& label,
                                                    const std::optional<std::string>& job) {
    return CVSupervisorGetProperty(authorization, label, job, "sockets");
}
Result<Dictionary> CVSupervisorSetSockets(const Authorization* authorization, const std::optional<std::string>& label,
                                          const std::optional<std::string>& job, const std::optional<Value>& value) {
    return CVSupervisorSetProperty(authorization, label, job, "sockets", value);
}
Result<std::optional<Value>> CVSupervisorGetStartCalendarIntervals(const Authorization* authorization,
                                                                   const std::optional<std::string>& label,
                                                                   const std::optional<std::string>& job) {
    return CVSupervisorGetProperty(authorization, label, job, "startCalendarIntervals");
}
Result<Dictionary> CVSupervisorSetStartCalendarIntervals(const Authorization* authorization,
                                                         const std::optional<std::string>& label,
                                                         const std::optional<std::string>& job,
                                                         const std::optional<Value>& value) {
    return CVSupervisorSetProperty(authorization, label, job, "startCalendarIntervals", value);
}

Result<std::string> CVSupervisorGetStatus() {
    auto reply = perform(nullptr, "status");
    if (!reply) return fail(reply.error());
    const Value* status = valueIn(*reply, "status");
    return status && status->isString() ? *status->string() : std::string("none");
}

Result<bool> CVSupervisorBeginPromotion(const Authorization* authorization) {
    std::optional<Authorization> made;
    if (!authorization) {
        auto promotion = CVSupervisorCreatePromotionAuthorizationWithCredentials(std::nullopt, std::nullopt);
        if (!promotion) return fail(promotion.error());
        made = std::move(*promotion);
        authorization = &*made;
    }
    // Blessing installs nothing on this system: it stands for the right to do so and a daemon to talk to.
    if (auto holds = authorizationProcessHoldsRight(CVSupervisorBlessRight); !holds) return fail(holds.error());
    if (auto probe = LocalServiceConnection::connect(CVSupervisorLabel, {}); !probe)
        return fail(posixError(ENOENT, "The supervisor's service is not present"));
    auto reply = perform(authorization, "beginPromotion");
    if (!reply) return fail(reply.error());
    return true;
}

Result<bool> CVSupervisorEndPromotion(const Authorization* authorization) {
    auto reply = perform(authorization, "endPromotion");
    if (!reply) return fail(reply.error());
    return true;
}

}  // namespace corvane
