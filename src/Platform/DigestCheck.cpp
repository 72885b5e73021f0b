/*
 * Checks Digest answers, for HTTP and SASL, against a stored secret instead of a password. Both
 * headers are parsed into parameter maps, formOf compares the answer with the challenge and
 * settles which variant of the digest applies, and the response is then computed anew from the
 * secret and compared with the one sent. The order matters: the digest helpers rely on the form
 * that formOf has already checked. readHtdigestSecret finds such a secret in a file and gives the
 * same kind of result as the lookup that checkDigestAnswer calls. Nothing is kept between calls.
 */
#include "Platform/DigestCheck.h"

#include <CorvaneFoundation/Platform/Crypto.h>

#include "Platform/DirectorySource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <sstream>

namespace corvane {
namespace {

using Parameters = std::map<std::string, std::string, std::less<>>;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string lowered(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && lowered(a) == lowered(b);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

/// Reads a quoted value that starts at `text[at]` (the opening quote); moves `at` past the closing one.
std::optional<std::string> readQuoted(std::string_view text, std::size_t& at) {
    // The text "a\"b",x gives a"b and leaves `at` on the comma. When the text ends before a
    // closing quote the answer is null.
    std::string value;
    for (++at; at < text.size(); ++at) {
        char c = text[at];
        if (c == '"') {
            ++at;
            return value;
        }
        if (c == '\\') {
            // A backslash as the last character has nothing to escape, so the value is malformed.
            if (++at == text.size()) return std::nullopt;
            c = text[at];
        }
        value += c;
    }
    return std::nullopt;
}

std::optional<Bytes> bytesFromHex(std::string_view hex) {
    // Two digits make one byte: "a7" gives 10 * 16 + 7 = 167. Empty text gives empty bytes rather
    // than null, so callers must check the length themselves.
    if (hex.size() % 2 != 0) return std::nullopt;
    Bytes bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// MD5 of the pieces joined by ":".
Bytes digestOf(std::initializer_list<std::string_view> pieces) {
    std::string joined;
    for (auto piece = pieces.begin(); piece != pieces.end(); ++piece) {
        // The colon goes before every piece but the first, even when a piece is empty: "" and "x"
        // join to ":x".
        if (piece != pieces.begin()) joined += ':';
        joined += *piece;
    }
    return md5(bytesOf(joined));
}

std::string hexDigestOf(std::initializer_list<std::string_view> pieces) {
    return hexString(digestOf(pieces));
}

std::string_view valueOr(const Parameters& parameters, std::string_view name, std::string_view fallback = {}) {
    // The view points into the map and lives no longer than it. With the default fallback an
    // absent parameter and an empty one look alike; use contains where the difference counts.
    auto found = parameters.find(name);
    return found == parameters.end() ? fallback : std::string_view(found->second);
}

std::vector<std::string> listOf(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        // The end of the text stands in for a missing comma. For "auth, auth-int" (14 characters)
        // the commas are at 4 and 14, so `start` becomes 5, then 15, and the loop ends. Without
        // the min, npos + 1 would wrap to 0 and start over.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (auto item = trimmed(text.substr(start, comma - start)); !item.empty()) items.push_back(lowered(item));
        start = comma + 1;
    }
    return items;
}

Error rejected(std::string description) {
    return directoryError(DirectoryErrorCredentialsRejected, std::move(description));
}

Error malformed(std::string description) {
    return directoryError(DirectoryErrorInvalidArgument, std::move(description));
}

/// What an answer's digests are made of, once its form has been checked against the challenge.
struct AnswerForm {
    bool sasl = false;
    bool session = false;  ///< MD5-sess: the secret enters mixed with both nonces
    std::string qop;       ///< empty for the RFC 2069 form
    std::string uri;
};

Result<AnswerForm> formOf(const Parameters& challenge, const Parameters& response, std::string_view method) {
    AnswerForm form;
    form.sasl = method == "AUTHENTICATE";
    // An empty nonce is refused outright; otherwise a challenge and an answer that both lack one
    // would compare equal.
    if (valueOr(challenge, "nonce").empty() || valueOr(response, "nonce") != valueOr(challenge, "nonce"))
        return fail(rejected("The answer was made for another challenge"));
    if (valueOr(response, "realm") != valueOr(challenge, "realm"))
        return fail(rejected("The answer was made for another realm"));
    // A client may leave `opaque` out, but one that it sends back must be unchanged.
    if (response.contains("opaque") && valueOr(response, "opaque") != valueOr(challenge, "opaque"))
        return fail(rejected("The answer was made for another challenge"));
    const std::string algorithm = lowered(valueOr(challenge, "algorithm", "md5"));
    if (algorithm != "md5" && algorithm != "md5-sess") return fail(malformed("Unknown digest algorithm"));
    if (response.contains("algorithm") && !equalsIgnoringCase(valueOr(response, "algorithm"), algorithm))
        return fail(rejected("The answer uses another algorithm"));
    // SASL mixes the nonces into the secret whatever algorithm is named.
    form.session = form.sasl || algorithm == "md5-sess";

    // SASL's quality of protection defaults to "auth" on both sides; HTTP's is absent in RFC 2069.
    auto offered = listOf(valueOr(challenge, "qop"));
    form.qop = lowered(valueOr(response, "qop"));
    if (form.sasl && offered.empty()) offered.push_back("auth");
    if (form.sasl && form.qop.empty()) form.qop = "auth";
    // HTTP answers may use "auth" or no protection at all; for SASL the offer alone decides.
    const bool supported = form.sasl || form.qop.empty() || form.qop == "auth";
    // Without an offer, just an answer without qop passes. With an offer of "auth", an answer
    // without qop fails, because listOf drops empty items and "" is never found; a client can't
    // fall back to the weaker form by itself.
    const bool wasOffered =
        offered.empty() ? form.qop.empty() : std::find(offered.begin(), offered.end(), form.qop) != offered.end();
    if (!supported || !wasOffered)
        return fail(rejected("The answer asks for a protection that the challenge did not offer"));
    if (!form.qop.empty()) {
        // The count is compared as text, so "1" is refused as well as "00000002". Each challenge
        // thus serves a first use and no later one.
        if (valueOr(response, "nc") != "00000001") return fail(rejected("The nonce was used before"));
        if (valueOr(response, "cnonce").empty()) return fail(malformed("The answer has no client nonce"));
    }
    // The two protocols name this parameter differently; the rest of the code sees one field.
    form.uri = valueOr(response, form.sasl ? "digest-uri" : "uri");
    if (form.uri.empty()) return fail(malformed("The answer names no URI"));
    return form;
}

/// HA2 for `prefix` ("<method>" for the response, "" for the server's proof).
std::string hexA2(const AnswerForm& form, std::string_view prefix) {
    // SASL protections other than "auth" add a third, constant piece. With an empty prefix the
    // joined text still starts with a colon, as in ":<uri>", which sets the server's proof apart
    // from the client's response.
    if (form.sasl && form.qop != "auth") return hexDigestOf({prefix, form.uri, "00000000000000000000000000000000"});
    return hexDigestOf({prefix, form.uri});
}

std::string digestResponse(const AnswerForm& form, const Parameters& response, std::string_view hexA1,
                           std::string_view a2) {
    // The form without qop joins three pieces, the other six; the count, the client nonce and the
    // qop go in between the nonce and A2. The parameters are used exactly as the client sent them.
    if (form.qop.empty()) return hexDigestOf({hexA1, valueOr(response, "nonce"), a2});
    return hexDigestOf(
        {hexA1, valueOr(response, "nonce"), valueOr(response, "nc"), valueOr(response, "cnonce"), form.qop, a2});
}

}  // namespace

// Each turn of the loop skips separators, reads a name up to "=", then a quoted or a bare value.
// The text Digest realm="a,b", qop=auth gives realm "a,b" and qop "auth". Empty text gives an
// empty map, not null.
std::optional<Parameters> readDigestParameters(std::string_view text) {
    text = trimmed(text);
    if (text.size() >= 7 && equalsIgnoringCase(text.substr(0, 7), "digest ")) text.remove_prefix(7);
    Parameters parameters;
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && (isSpace(text[at]) || text[at] == ',')) ++at;
        if (at == text.size()) return parameters;
        const std::size_t equals = text.find('=', at);
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string name = lowered(trimmed(text.substr(at, equals - at)));
        // A space, comma or quote inside the name means that something without "=" stood before
        // it, as in "stale, qop=auth".
        if (name.empty() || name.find_first_of(" \t\",") != std::string::npos) return std::nullopt;
        at = equals + 1;
        while (at < text.size() && isSpace(text[at])) ++at;
        std::string value;
        if (at < text.size() && text[at] == '"') {
            auto quoted = readQuoted(text, at);
            if (!quoted) return std::nullopt;
            value = std::move(*quoted);
            while (at < text.size() && isSpace(text[at])) ++at;
            // After a closing quote only a comma or the end may follow.
            if (at < text.size() && text[at] != ',') return std::nullopt;
        } else {
            const std::size_t comma = std::min(text.find(',', at), text.size());
            value = std::string(trimmed(text.substr(at, comma - at)));
            // `at` stays on the comma, which the next turn skips as a separator.
            at = comma;
        }
        // emplace refuses a name already present; keeping either of two values would leave open
        // which one the checks mean.
        if (!parameters.emplace(name, std::move(value)).second) return std::nullopt;
    }
}

Result<std::optional<std::string>> checkDigestAnswer(const DigestAnswer& answer, const DigestSecretLookup& secret) {
    const auto challenge = readDigestParameters(answer.serverChallenge);
    const auto response = readDigestParameters(answer.clientResponse);
    if (!challenge || !response) return fail(malformed("The digest header is malformed"));
    // The name must match exactly, case included, since it is also the one the secret is looked up
    // by.
    if (answer.userName.empty() || valueOr(*response, "username") != answer.userName)
        return fail(rejected("The answer was made for another user"));
    // Acting for someone else is not something a password check can grant.
    if (response->contains("authzid") && valueOr(*response, "authzid") != answer.userName)
        return fail(rejected("The answer asks to act for another user"));
    auto form = formOf(*challenge, *response, answer.method);
    if (!form) return fail(form.error());
    // Decoding accepts hex digits of either case; the bytes are written out again with hexString
    // below, so that both sides of the comparison have the same form.
    const auto sent = bytesFromHex(valueOr(*response, "response"));
    if (!sent || sent->size() != 16) return fail(malformed("The answer's response is not a digest"));

    auto found = secret(answer.userName, valueOr(*response, "realm"));
    // A lookup that failed is passed on as its own error, apart from a user without a secret.
    if (!found) return fail(found.error());
    // A user without a secret is checked against a random one, so that the answer takes as long.
    const bool known = found->has_value() && (*found)->size() == 16;
    const Bytes key = known ? **found : randomBytes(16);

    std::string hexA1 = hexString(key);
    if (form->session) {
        const auto nonce = valueOr(*response, "nonce"), cnonce = valueOr(*response, "cnonce");
        // SASL hashes the 16 raw bytes of the secret here, HTTP's MD5-sess their 32 hex
        // characters. Swapping them makes every right answer of that kind fail.
        std::string inner = form->sasl ? std::string(key.begin(), key.end()) : hexA1;
        hexA1 = valueOr(*response, "authzid").empty()
                    ? hexDigestOf({inner, nonce, cnonce})
                    : hexDigestOf({inner, nonce, cnonce, valueOr(*response, "authzid")});
    }
    const std::string expected = digestResponse(*form, *response, hexA1, hexA2(*form, answer.method));
    // The comparison comes first so that it also runs for an unknown user. `known` then refuses
    // that user whatever the comparison gave, with the same message as a wrong password.
    if (!constantTimeEqual(bytesOf(expected), bytesOf(hexString(*sent))) || !known)
        return fail(rejected("The password is wrong"));
    // Null within a success means that the answer was right but this form has no proof to send
    // back.
    if (form->qop.empty()) return std::optional<std::string>();
    // The proof is the same computation with an empty method in A2.
    return std::optional<std::string>("rspauth=" + digestResponse(*form, *response, hexA1, hexA2(*form, "")));
}

Result<std::optional<Bytes>> readHtdigestSecret(const std::filesystem::path& file, std::string_view user,
                                                std::string_view realm) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(directoryError(DirectoryErrorServiceFailed, "No digest secrets: " + file.string()));
    struct stat info {};
    // fstat looks at the open descriptor, not the path, so the checks concern the very file that
    // is read. Mode 0600 passes; 0640 does not.
    const bool private_ = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                          (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    std::string contents;
    if (private_) {
        char buffer[4096];
        ssize_t got = 0;
        // Reading stops once 2^24 bytes (16 MiB) have been gathered, which bounds the memory used.
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && contents.size() < (std::size_t{1} << 24))
            contents.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!private_) return fail(directoryError(DirectoryErrorServiceFailed, "The digest secrets may be read by others"));
    std::istringstream lines(contents);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // In "ann:lab:<hex>" the colons are at 3 and 7, so the user is characters 0 to 2, the
        // realm 4 to 6 and the digest the rest. Lines with fewer than two colons are passed over.
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        if (line.compare(0, first, user) != 0 || line.compare(first + 1, second - first - 1, realm) != 0) continue;
        auto key = bytesFromHex(std::string_view(line).substr(second + 1));
        // A matching line whose digest is not 16 bytes is skipped and the search goes on; the
        // first usable match wins.
        if (key && key->size() == 16) return std::optional<Bytes>(std::move(*key));
    }
    // No match is a success holding null, unlike a file that can't be used, which is an error.
    return std::optional<Bytes>();
}

}  // namespace corvane
