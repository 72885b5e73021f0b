#pragma once

#include <CorvaneFoundation/Platform/DirectoryRecord.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The Digest work of the HTTP authenticators: header texts, server challenges for RFC 2069,
/// RFC 2617 and SASL DIGEST-MD5, the RFC 2617 client response, the SASL client, and the server's
/// check through the directory. Texts travel as "Digest " and comma-separated name=value pairs.
/// The functions keep no shared state; a SASL connection is used by one thread at a time.

/// Strengths of a SASL security layer, as SASL's 32-bit strength values (Maximum: no upper bound).
inline constexpr std::int64_t CVDigestUtilitiesSecurityFactorAuthenticationOnly = 0;
inline constexpr std::int64_t CVDigestUtilitiesSecurityFactorAuthenticationAndIntegrity = 1;
inline constexpr std::int64_t CVDigestUtilitiesSecurityFactorAuthenticationAndConfidentiality = 2;
inline constexpr std::int64_t CVDigestUtilitiesSecurityFactorMaximum = -1;

using CVDigestProperties = std::map<std::string, std::string, std::less<>>;

/// "Digest " + `text`.
CORVANE_EXPORT std::string CVDigestUtilitiesAddPrefix(std::string_view text);
/// `text` without a leading "Digest " (exact case); unchanged without one.
CORVANE_EXPORT std::string CVDigestUtilitiesRemovePrefix(std::string_view text);
/// The parameters of a header, read simply: split at every ",", each piece trimmed, pieces without
/// "=" skipped, the key before the first "=", every double quote removed from the value, later keys
/// replacing earlier ones. A quoted value holding a comma is cut there; the server's own check reads
/// headers properly.
CORVANE_EXPORT CVDigestProperties CVDigestUtilitiesPropertiesFromDigestChallenge(std::string_view text);
CORVANE_EXPORT std::optional<std::string> CVDigestUtilitiesGetRealmFromDigestChallenge(std::string_view text);
CORVANE_EXPORT std::optional<std::string> CVDigestUtilitiesGetUserNameFromDigestChallenge(std::string_view text);
CORVANE_EXPORT std::optional<std::string> CVDigestUtilitiesGetNonceFromDigestChallenge(std::string_view text);

/// Challenges with a new nonce (Base64 of 36 random bytes): RFC 2069 'nonce="…",realm="…"', and
/// RFC 2617 with qop "auth" and algorithm md5-sess. Null when the realm cannot stand in quotes (it
/// holds a control character); quotes and backslashes in it are escaped.
CORVANE_EXPORT std::optional<std::string> CVDigestUtilitiesGetServerChallengeFromRFC2069(std::string_view realm);
CORVANE_EXPORT std::optional<std::string> CVDigestUtilitiesGetServerChallengeFromRFC2617(std::string_view realm);
/// The first challenge of a SASL DIGEST-MD5 server for `realm` and `service` ("http" when empty),
/// offering strengths from `minimum` to `maximum`. The SASL connection is not kept: the directory
/// checks the answer. Null, after a console line naming the failed step, when SASL refuses.
CORVANE_EXPORT std::optional<std::string> CVDigestUtilitiesGetServerChallengeFromSASL(std::string_view realm,
                                                                                      std::string_view service,
                                                                                      std::int64_t minimum,
                                                                                      std::int64_t maximum);

/// The user's record from the default directory session.
[[nodiscard]] CORVANE_EXPORT Result<std::shared_ptr<const DirectoryRecord>> CVDigestUtilitiesGetODUserRecord(
    std::string_view userName);
/// Asks the directory whether `clientResponse` answers `serverChallenge` for `userName` and `method`.
/// Succeeds with the server's final Digest text ("Digest rspauth=…") when the answer's form has one.
[[nodiscard]] CORVANE_EXPORT Result<std::optional<std::string>> CVDigestUtilitiesValidateClientChallengeWithOD(
    const std::shared_ptr<const DirectoryRecord>& record, std::string_view userName, std::string_view method,
    std::string_view serverChallenge, std::string_view clientResponse);

/// What a Digest client answers to a server's challenge.
struct CVDigestClientRequest {
    bool rfc2069 = false;  ///< refuse challenges with qop or md5-sess
    bool rawKey = false;   ///< md5-sess mixes the raw 16 bytes of HA1 in, not its hex text
    std::string_view serverChallenge;
    std::string_view uri;     ///< "/" when empty
    std::string_view method;  ///< "GET" when empty
    std::string_view userName;
    std::string_view password;
};

/// The Authorization text for `request` ("Digest username=…"), or null when the challenge is refused
/// or a value cannot stand in quotes. Names and passwords are UTF-8.
CORVANE_EXPORT std::optional<std::string> CVDigestUtilitiesValidateServerChallengeWithRFC2617(
    const CVDigestClientRequest& request);
/// The same with a given client nonce, for reproducible answers.
CORVANE_EXPORT std::optional<std::string> CVDigestUtilitiesResponseWithClientNonce(const CVDigestClientRequest& request,
                                                                                   std::string_view cnonce);

/// The client side of one SASL DIGEST-MD5 exchange; owns its SASL connection and copies of the
/// credentials. Made by CVDigestUtilitiesCreateSASLConnection.
struct CVDigestSASLConnection;
struct CORVANE_EXPORT CVDigestSASLConnectionDeleter {
    void operator()(CVDigestSASLConnection* connection) const;
};
using CVDigestSASLConnectionPtr = std::unique_ptr<CVDigestSASLConnection, CVDigestSASLConnectionDeleter>;

/// A started SASL client for `hostName` and `service` ("http" when empty), accepting strengths from
/// `minimum` to `maximum`; null when SASL refuses.
CORVANE_EXPORT CVDigestSASLConnectionPtr
CVDigestUtilitiesCreateSASLConnection(std::string_view hostName, std::string_view service, std::string_view userName,
                                      std::string_view password, std::int64_t minimum, std::int64_t maximum);
/// Disposes a connection (what the deleter does).
CORVANE_EXPORT void CVDigestUtilitiesDestroySASLConnection(CVDigestSASLConnection* connection);
/// The client's answer ("Digest …") to the server's challenge, or null.
CORVANE_EXPORT std::optional<std::string> CVDigestUtilitiesValidateServerChallengeWithSASL(
    CVDigestSASLConnection& connection, std::string_view serverChallenge);
/// True when the server's final text proves that it knew the password.
CORVANE_EXPORT bool CVDigestUtilitiesValidateServerResponseWithSASL(CVDigestSASLConnection& connection,
                                                                    std::string_view serverResponse);

}  // namespace corvane
