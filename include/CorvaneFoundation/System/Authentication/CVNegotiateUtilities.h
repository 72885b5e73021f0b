#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// HTTP Negotiate with Kerberos 5 through GSS-API: the client's first token, the server's acceptance
/// with its mutual-authentication answer, the client's check of that answer, the two principals'
/// names and GSS statuses as errors. Tokens travel as "Negotiate " and standard Base64.
/// A context is used by one thread at a time; its calls may block on the KDC.

/// Error domains of GSS statuses.
inline constexpr std::string_view CVNegotiateUtilitiesMajorStatusDomain = "GSS Major Status";
inline constexpr std::string_view CVNegotiateUtilitiesMinorStatusDomain = "GSS Minor Status";

/// One side of one GSS exchange: the security context, the initiator's credential, the target name
/// and the statuses of the last call. Made by CVNegotiateUtilitiesCreateGSSContext.
struct CVNegotiateGSSContext;
struct CORVANE_EXPORT CVNegotiateGSSContextDeleter {
    void operator()(CVNegotiateGSSContext* context) const;
};
using CVNegotiateGSSContextPtr = std::unique_ptr<CVNegotiateGSSContext, CVNegotiateGSSContextDeleter>;

/// A new, empty context; null when memory runs out.
CORVANE_EXPORT CVNegotiateGSSContextPtr CVNegotiateUtilitiesCreateGSSContext();
/// Deletes the security context and releases what the record holds (what the deleter does).
CORVANE_EXPORT void CVNegotiateUtilitiesDestroyGSSContext(CVNegotiateGSSContext* context);

/// "Negotiate " + `text`; `text` without a leading "Negotiate " (exact case).
CORVANE_EXPORT std::string CVNegotiateUtilitiesAddPrefix(std::string_view text);
CORVANE_EXPORT std::string CVNegotiateUtilitiesRemovePrefix(std::string_view text);

/// The client's first token text for `servicePrincipal` ("HTTP@host" or "HTTP/host@REALM"), with the
/// credential that the system holds for `userName` (the default one when empty); the password is not
/// used. Null when GSS refuses or the exchange would not ask for the server's answer.
CORVANE_EXPORT std::optional<std::string> CVNegotiateUtilitiesGetClientChallenge(CVNegotiateGSSContext& context,
                                                                                 std::string_view servicePrincipal,
                                                                                 std::string_view userName,
                                                                                 std::string_view password);
/// Accepts the client's token with the default acceptor credential. True when the context completes in
/// this one round with Kerberos 5; `response` (when given) then takes the server's answer text. An
/// empty or undecodable token is refused.
CORVANE_EXPORT bool CVNegotiateUtilitiesValidateClientChallenge(CVNegotiateGSSContext& context,
                                                                std::string_view clientText,
                                                                std::string* response = nullptr);
/// True when the server's answer completes the client's context (mutual authentication).
CORVANE_EXPORT bool CVNegotiateUtilitiesValidateServerResponse(CVNegotiateGSSContext& context,
                                                               std::string_view serverText);

/// The principals' display names; null until the context knows them.
CORVANE_EXPORT std::optional<std::string> CVNegotiateUtilitiesGetServicePrincipal(CVNegotiateGSSContext& context);
CORVANE_EXPORT std::optional<std::string> CVNegotiateUtilitiesGetClientPrincipal(CVNegotiateGSSContext& context);

/// The last call's failure: domain "GSS Major Status" with, beneath it, "GSS Minor Status" when the
/// mechanism gave a code. None when the major status is 0.
CORVANE_EXPORT std::optional<Error> CVNegotiateUtilitiesGetError(const CVNegotiateGSSContext& context);

/// The statuses of the last call (for tests and diagnostics).
CORVANE_EXPORT std::uint32_t CVNegotiateUtilitiesMajorStatus(const CVNegotiateGSSContext& context);
CORVANE_EXPORT std::uint32_t CVNegotiateUtilitiesMinorStatus(const CVNegotiateGSSContext& context);

}  // namespace corvane
