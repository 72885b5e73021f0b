#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The parameters of a Digest header (RFC 2617 section 1.2, RFC 2831 section 2.1): names lower-cased,
/// quoted values read whole (commas included) with their backslash escapes undone. Null when the text
/// is malformed: an unclosed quote, a parameter without "=", or a name given twice. A leading
/// "Digest " (any case) is skipped. Stateless; any thread.
std::optional<std::map<std::string, std::string, std::less<>>> readDigestParameters(std::string_view text);

/// One DIGEST-MD5 answer to check: the user it claims, the challenge as it was sent, the client's
/// answer as received, and the request method ("AUTHENTICATE" for SASL).
struct DigestAnswer {
    std::string_view userName;
    std::string_view serverChallenge;
    std::string_view clientResponse;
    std::string_view method;
};

/// The 16 bytes of MD5(user ":" realm ":" password) for a user in a realm; null when there is none.
using DigestSecretLookup = std::function<Result<std::optional<Bytes>>(std::string_view user, std::string_view realm)>;

/// Checks `answer` against its challenge and the user's secret: the nonce, realm and user name must be
/// those of the challenge, the quality of protection one that it offered, the nonce count the first,
/// and the response the one that the secret gives for the method (compared in constant time).
/// Serves RFC 2069 answers (no qop), RFC 2617 ones (qop auth, MD5 or MD5-sess) and SASL DIGEST-MD5
/// (RFC 2831: auth, auth-int, auth-conf). Answers the server's final proof, "rspauth=<hex>", where the
/// form has one. A wrong answer is DirectoryErrorCredentialsRejected, a malformed one
/// DirectoryErrorInvalidArgument.
Result<std::optional<std::string>> checkDigestAnswer(const DigestAnswer& answer, const DigestSecretLookup& secret);

/// The secret of `user` in `realm` from a file in htdigest format ("user:realm:hex", a line each).
/// The file must belong to the process's user and be readable by no one else; otherwise, or when it is
/// missing, the lookup fails with DirectoryErrorServiceFailed.
Result<std::optional<Bytes>> readHtdigestSecret(const std::filesystem::path& file, std::string_view user,
                                                std::string_view realm);

}  // namespace corvane
