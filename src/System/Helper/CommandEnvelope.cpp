#include "System/Helper/CommandEnvelope.h"

#include <CorvaneFoundation/Platform/LocalService.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/SerialQueue.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace corvane {
namespace {

const Value* valueAt(const Dictionary& dictionary, std::string_view key) {
    const auto found = dictionary.find(std::string(key));
    return found == dictionary.end() ? nullptr : &found->second;
}

/// The state of one call; touched only on its queue.
class EnvelopeCall final : public std::enable_shared_from_this<EnvelopeCall> {
public:
    EnvelopeCall(CommandEnvelopeCall call, std::function<void(CommandEnvelopeOutcome)> done)
        : call_(std::move(call)), done_(std::move(done)), queue_(SerialQueue::make(call_.queueLabel)) {}

    void start() {
        queue_->async([self = shared_from_this()] { self->setUp(); });
    }

private:
    void setUp() {
        auto connection =
            LocalServiceConnection::connect(call_.service, {.requirePrivilegedListener = call_.privileged});
        if (!connection) return end({.kind = CommandEnvelopeOutcome::Kind::notConnected, .error = connection.error()});
        connection_ = *connection;
        const uid_t listener = connection_->peer().uid;
        if (!call_.privileged && listener != 0 && listener != ::geteuid()) {
            return end({.kind = CommandEnvelopeOutcome::Kind::notConnected,
                        .error = errorFromErrno(EPERM, "The service is served by another user")});
        }
        // The timer runs before the request leaves, so that whoever sees the request knows it runs.
        // A negative or NaN time-out is none; an infinite one is the longest the clock can hold.
        constexpr double kLongest = 10.0 * 365 * 24 * 3600;
        const auto timeout = std::chrono::duration_cast<Clock::Duration>(
            std::chrono::duration<double>(std::min(kLongest, std::max(0.0, call_.timeoutSeconds))));
        queue_->after(timeout, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->timedOut();
        });
        connection_->sendRequest(std::move(call_.request), [self = shared_from_this()](Result<Dictionary> reply) {
            self->queue_->async([self, reply = std::move(reply)]() mutable { self->replied(std::move(reply)); });
        });
    }

    void replied(Result<Dictionary> reply) {
        if (reply) return end({.kind = CommandEnvelopeOutcome::Kind::replied, .reply = std::move(*reply)});
        end({.kind = CommandEnvelopeOutcome::Kind::connectionFailed, .error = reply.error()});
    }

    void timedOut() {
        if (finished_) return;
        // Cancelling makes the request fail at once; its handler then finds the time-out recorded.
        first_ = CommandEnvelopeOutcome{.kind = CommandEnvelopeOutcome::Kind::timedOut};
        if (connection_) connection_->cancel();
    }

    void end(CommandEnvelopeOutcome outcome) {
        if (finished_) return;
        finished_ = true;
        if (!first_) first_ = std::move(outcome);
        if (connection_) connection_->cancel();
        connection_.reset();
        auto done = std::move(done_);
        done(std::move(*first_));
    }

    CommandEnvelopeCall call_;
    std::function<void(CommandEnvelopeOutcome)> done_;
    const std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<LocalServiceConnection> connection_;
    std::optional<CommandEnvelopeOutcome> first_;
    bool finished_ = false;
};

}  // namespace

Dictionary writeCommandEnvelopeRequest(const CommandEnvelopeKeys& keys, std::string_view command,
                                       const AuthorizationExternalForm* authorization, const Bytes& arguments) {
    Dictionary request{{std::string(keys.command), Value(std::string(command))}};
    if (authorization)
        request.emplace(std::string(keys.authorization), Value(Bytes(authorization->begin(), authorization->end())));
    if (!arguments.empty()) request.emplace(std::string(keys.arguments), Value(arguments));
    return request;
}

std::optional<CommandEnvelopeRequest> readCommandEnvelopeRequest(const CommandEnvelopeKeys& keys,
                                                                 const Dictionary& request) {
    const Value* command = valueAt(request, keys.command);
    if (!command || !command->isString()) return std::nullopt;
    CommandEnvelopeRequest found{*command->string(), std::nullopt, {}};
    if (const Value* authorization = valueAt(request, keys.authorization)) {
        if (!authorization->isData() || authorization->data()->size() != kAuthorizationExternalFormLength)
            return std::nullopt;
        AuthorizationExternalForm form{};
        std::copy(authorization->data()->begin(), authorization->data()->end(), form.begin());
        found.authorization = form;
    }
    if (const Value* arguments = valueAt(request, keys.arguments)) {
        if (!arguments->isData()) return std::nullopt;
        found.arguments = *arguments->data();
    }
    return found;
}

Dictionary writeCommandEnvelopeReply(const CommandEnvelopeKeys& keys, std::int64_t code, const Bytes& data) {
    Dictionary reply{{std::string(keys.returnCode), Value(code)}};
    if (!data.empty()) reply.emplace(std::string(keys.replyData), Value(data));
    return reply;
}

CommandEnvelopeReply readCommandEnvelopeReply(const CommandEnvelopeKeys& keys, const Dictionary& reply) {
    CommandEnvelopeReply found;
    const Value* code = valueAt(reply, keys.returnCode);
    if (!code || !code->isInteger()) return found;
    found.code = code->int64Value();
    if (*found.code != 0) return found;
    if (const Value* data = valueAt(reply, keys.replyData); data && data->isData()) found.data = *data->data();
    return found;
}

void performCommandEnvelopeCall(CommandEnvelopeCall call, std::function<void(CommandEnvelopeOutcome)> done) {
    std::make_shared<EnvelopeCall>(std::move(call), std::move(done))->start();
}

std::optional<Bytes> encodeCommandValue(const Value& value) {
    auto encoded = writePropertyList(value, PropertyListFormat::Binary);
    if (!encoded) return std::nullopt;
    return std::move(*encoded);
}

}  // namespace corvane
