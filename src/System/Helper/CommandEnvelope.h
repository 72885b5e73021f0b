#pragma once

#include <CorvaneFoundation/Platform/Authorization.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The key names of one command envelope: the helper agent's and the supervisor's differ only here.
struct CommandEnvelopeKeys {
    std::string_view command;
    std::string_view authorization;
    std::string_view arguments;
    std::string_view returnCode;
    std::string_view replyData;
};

/// A request as its reader found it. An authorization, when present, is exactly 32 bytes.
struct CommandEnvelopeRequest {
    std::string command;
    std::optional<AuthorizationExternalForm> authorization;
    Bytes arguments;  ///< empty when there are none
};

/// A reply as its reader found it: no return code, or one that is not an integer, counts as missing.
struct CommandEnvelopeReply {
    std::optional<std::int64_t> code;
    Bytes data;  ///< read only with code 0; empty when absent, of another type, or empty
};

Dictionary writeCommandEnvelopeRequest(const CommandEnvelopeKeys& keys, std::string_view command,
                                       const AuthorizationExternalForm* authorization, const Bytes& arguments);
/// None when the request lacks a text command, or holds an authorization or arguments of the wrong form.
std::optional<CommandEnvelopeRequest> readCommandEnvelopeRequest(const CommandEnvelopeKeys& keys,
                                                                 const Dictionary& request);
Dictionary writeCommandEnvelopeReply(const CommandEnvelopeKeys& keys, std::int64_t code, const Bytes& data);
CommandEnvelopeReply readCommandEnvelopeReply(const CommandEnvelopeKeys& keys, const Dictionary& reply);

/// One call: connect to `service`, send `request`, wait at most `timeoutSeconds` for the reply.
struct CommandEnvelopeCall {
    std::string queueLabel;
    std::string service;
    /// Accept only a listener of root (or of the product root's owner); otherwise also one of the
    /// caller's own user.
    bool privileged = true;
    Dictionary request;
    double timeoutSeconds = 30;
};

/// How a call ended; the first of reply, connection error and timeout wins.
struct CommandEnvelopeOutcome {
    enum class Kind { replied, notConnected, connectionFailed, timedOut };
    Kind kind = Kind::replied;
    Dictionary reply;    ///< with `replied`
    Error error{"", 0};  ///< with `notConnected` and `connectionFailed`
};

/// Runs `call` on a serial queue of its own, then `done` once on that queue. Returns at once.
void performCommandEnvelopeCall(CommandEnvelopeCall call, std::function<void(CommandEnvelopeOutcome)> done);

/// A binary property list of `value`, or none when a property list cannot hold it.
std::optional<Bytes> encodeCommandValue(const Value& value);

}  // namespace corvane
