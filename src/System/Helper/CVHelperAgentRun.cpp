#include "System/Helper/HelperAgentKeys.h"

#include <CorvaneFoundation/Platform/CodeRequirement.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/RunLoop.h>
#include <CorvaneFoundation/Platform/SerialQueue.h>
#include <CorvaneFoundation/System/Helper/CVHelperAgentRun.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace corvane {
namespace {

constexpr double kMinimumIdleSeconds = 15;
constexpr double kDefaultIdleSeconds = 120;
/// Longer idle times are taken as this one, which the clock can still express.
constexpr double kLongestIdleSeconds = 10.0 * 365 * 24 * 3600;

/// Ends the process at once: the service's threads are still running, so no destructors run. Only
/// the output streams are flushed, since a thread may hold standard input's lock while it reads.
[[noreturn]] void exitProcess(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

/// The one delegate of the process, recorded once.
std::shared_ptr<CVHelperAgentDelegate> recordDelegate(std::shared_ptr<CVHelperAgentDelegate> delegate) {
    static auto* const mutex = new std::mutex;
    static auto* const recorded = new std::shared_ptr<CVHelperAgentDelegate>;
    std::lock_guard guard(*mutex);
    if (*recorded) throw Exception(std::string(kInternalInconsistencyException), "CVHelperAgentRun is not re-entrant");
    *recorded = std::move(delegate);
    return *recorded;
}

/// The value of `command` in one of the delegate's maps: none when the map or the entry is absent;
/// an entry that is not a text counts as present but unusable (an empty text).
std::optional<std::string> entryFor(const std::optional<Dictionary>& map, const std::string& command) {
    if (!map) return std::nullopt;
    const auto found = map->find(command);
    if (found == map->end()) return std::nullopt;
    return found->second.isString() ? *found->second.string() : std::string();
}

std::int64_t checkRight(const std::string& right, const AuthorizationExternalForm* externalForm,
                        const LocalServicePeer& peer) {
    if (!externalForm || !Authorization::fromExternalForm(*externalForm)) {
        consoleLog("AuthorizationCreateFromExternalForm() failed");
        return CVHelperAgentErrorBadRequest;
    }
    return authorizationPeerHoldsRight(peer, right) ? 0 : CVHelperAgentErrorNotAuthorized;
}

std::int64_t checkRequirement(const std::string& text, const LocalServicePeer& peer) {
    if (!peer.process) return CVHelperAgentErrorNotAuthorized;
    auto requirement = CodeRequirement::compile(text);
    if (!requirement || !requirement->check(*peer.process)) return CVHelperAgentErrorNotAuthorized;
    return 0;
}

/// The idle exit: re-armed by every request; only the latest arming may fire. Used on the service's
/// queue alone.
class IdleTimer final {
public:
    IdleTimer(std::shared_ptr<SerialQueue> queue, double seconds) : queue_(std::move(queue)), seconds_(seconds) {}

    void arm() {
        const std::uint64_t generation = ++generation_;
        const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds_));
        queue_->after(delay, [this, generation] {
            if (generation != generation_) return;
            consoleLog("idle timer triggered, exiting");
            exitProcess(0);
        });
    }

private:
    const std::shared_ptr<SerialQueue> queue_;
    const double seconds_;
    std::uint64_t generation_ = 0;
};

}  // namespace

CVHelperAgentRequest CVHelperAgentDeserializeRequest(const Dictionary* request) {
    if (!request) return {.code = CVHelperAgentErrorBadRequest};
    auto found = readCommandEnvelopeRequest(kHelperAgentKeys, *request);
    if (!found) return {.code = CVHelperAgentErrorBadRequest};
    return {0, std::move(found->command), found->authorization, std::move(found->arguments)};
}

CVHelperAgentHandled CVHelperAgentHandleRequest(CVHelperAgentDelegate& delegate, const std::string& command,
                                                const AuthorizationExternalForm* externalForm,
                                                const LocalServicePeer& peer, const Bytes& arguments) {
    const auto right = entryFor(delegate.authorizationRightsForCommands(), command);
    const auto requirement = entryFor(delegate.requirementsForCommands(), command);
    if (!right && !requirement) return {CVHelperAgentErrorNotAuthorized, {}};
    if (right) {
        if (const std::int64_t code = checkRight(*right, externalForm, peer); code != 0) return {code, {}};
    }
    if (requirement) {
        if (const std::int64_t code = checkRequirement(*requirement, peer); code != 0) return {code, {}};
    }
    std::optional<Value> decoded;
    if (!arguments.empty()) {
        auto value = readPropertyList(arguments);
        if (!value) {
            consoleLog("couldn't deserialize arguments dictionary");
            return {CVHelperAgentErrorBadRequest, {}};
        }
        decoded = std::move(*value);
    }
    const CVHelperAgentDelegate::CommandMethod method = delegate.methodForCommand(command);
    if (!method) return {CVHelperAgentErrorCommandFailed, {}};
    std::optional<Value> result;
    try {
        result = method(decoded);
    } catch (const std::exception& e) {
        consoleLogFormat("exception raised while running %@: %@", command, e.what());
        return {CVHelperAgentErrorCommandFailed, {}};
    } catch (...) {
        consoleLogFormat("exception raised while running %@: %@", command, "unknown exception");
        return {CVHelperAgentErrorCommandFailed, {}};
    }
    if (!result) return {CVHelperAgentErrorCommandFailed, {}};
    auto encoded = encodeCommandValue(*result);
    if (!encoded) return {CVHelperAgentErrorCommandFailed, {}};
    return {0, std::move(*encoded)};
}

Dictionary CVHelperAgentSerializeReply(std::int64_t code, const Bytes& reply) {
    return writeCommandEnvelopeReply(kHelperAgentKeys, code, reply);
}

int CVHelperAgentRun(std::shared_ptr<CVHelperAgentDelegate> given) {
    const std::shared_ptr<CVHelperAgentDelegate> delegate = recordDelegate(std::move(given));
    const std::string label = delegate ? delegate->label() : std::string();
    if (label.empty()) {
        consoleLog("error determining service label");
        exitProcess(1);
    }
    const auto queue = SerialQueue::make("CVHelperAgentRun");
    const auto interval = delegate->timeoutInterval();
    // A NaN falls to the least, and an infinite time to the longest.
    const double seconds =
        interval ? std::min(kLongestIdleSeconds, std::max(kMinimumIdleSeconds, *interval)) : kDefaultIdleSeconds;
    auto* const idle = new IdleTimer(queue, seconds);

    using Listener = LocalServiceListener;
    auto listener = Listener::listen(
        label,
        [queue, delegate, idle](const std::shared_ptr<Listener::Client>& client, const Dictionary& body,
                                Listener::Reply reply) {
            queue->async([delegate, idle, peer = client->peer(), body, reply = std::move(reply)] {
                idle->arm();
                const CVHelperAgentRequest request = CVHelperAgentDeserializeRequest(&body);
                if (request.code != 0) {
                    consoleLogFormat("error deserializing request: %d", request.code);
                    return;
                }
                const CVHelperAgentHandled handled = CVHelperAgentHandleRequest(
                    *delegate, request.command, request.externalForm ? &*request.externalForm : nullptr, peer,
                    request.arguments);
                reply(CVHelperAgentSerializeReply(handled.code, handled.reply));
            });
        },
        // A peer that closes its end is let go quietly; one dropped for what it did is logged.
        [queue](const std::shared_ptr<Listener::Client>&, const std::optional<Error>& reason) {
            if (!reason) return;
            queue->async(
                [text = reason->localizedDescription()] { consoleLogFormat("unexpected peer event: %s", text); });
        },
        [queue](Listener::FailureKind kind, const Error& what) {
            queue->async([kind, text = what.localizedDescription()] {
                consoleLogFormat(kind == Listener::FailureKind::error ? "unexpected connection error: %s"
                                                                      : "unexpected connection event: %s",
                                 text);
                exitProcess(1);
            });
        });
    if (!listener) {
        consoleLogFormat("cannot listen on %@: %@", label, listener.error().description());
        delete idle;
        return static_cast<int>(CVHelperAgentErrorConnection);
    }
    // The listener and the timer live as long as the process: it ends by exiting.
    (void)listener->release();
    queue->async([idle] { idle->arm(); });
    RunLoop::current().runUntil([] { return false; });
    return 0;
}

}  // namespace corvane
