/*
 * Runs the Basic scheme for both sides of an exchange, with the base class holding role, status,
 * realm and credentials. A server moves from Begin to Continue when it issues its realm challenge,
 * and to Succeed once the decoded user name and password pass verifyUserName. A client needs a
 * single call: it reads the realm, writes the encoded credentials and goes straight from Begin to
 * Succeed. A call that does not fit the role or status ends in failExchange.
 */
#include <CorvaneFoundation/System/Authentication/CVBasicAuthenticator.h>

#include "System/Authentication/AuthenticationText.h"

#include <vector>

namespace corvane {
namespace {

constexpr std::string_view kPrefix = "Basic ";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Keeps empty pieces: "a," gives "a" and "", and empty text gives one empty piece. The views point
// into the given text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

/// The "realm" of a Basic challenge: pieces split at "," and "=", the value's quotes removed; a piece
/// that does not split into exactly two parts is ignored.
std::optional<std::string> realmOf(std::string_view challenge) {
    std::optional<std::string> realm;
    const std::string parameters = withoutPrefix(challenge, kPrefix);
    for (std::string_view piece : split(parameters, ',')) {
        const auto parts = split(trimmed(piece), '=');
        if (parts.size() != 2 || parts[0] != "realm") continue;
        std::string value(parts[1]);
        std::erase(value, '"');
        // A later realm replaces an earlier one, because the loop does not stop at the first
        // match.
        realm = std::move(value);
    }
    return realm;
}

}  // namespace

CVBasicAuthenticator::CVBasicAuthenticator(std::int64_t variant, std::int64_t role)
    : CVAuthenticator(CVAuthenticatorTypeBasic, variant, role) {}

std::optional<std::string> CVBasicAuthenticator::generateInitialResponse() {
    if (role() != CVAuthenticatorRoleServer || status() != CVAuthenticatorStatusBegin) {
        failExchange();
        return std::nullopt;
    }
    // The realm goes between quotes in the header, so one that cannot be quoted ends the exchange
    // before the status moves on.
    const auto quoted = quotedHeaderValue(realm().value_or(defaultRealm()));
    if (!quoted) {
        failExchange();
        return std::nullopt;
    }
    setStatus(CVAuthenticatorStatusContinue);
    return std::string(kPrefix) + "realm=\"" + *quoted + "\"";
}

bool CVBasicAuthenticator::validateChallenge(std::string_view challenge, std::string* response) {
    if (role() == CVAuthenticatorRoleServer) return validateAsServer(challenge);
    if (role() == CVAuthenticatorRoleClient && status() == CVAuthenticatorStatusBegin)
        return validateAsClient(challenge, response);
    return failExchange();
}

bool CVBasicAuthenticator::validateAsServer(std::string_view challenge) {
    // A server may check credentials that arrive before it challenged.
    if (status() == CVAuthenticatorStatusBegin) setStatus(CVAuthenticatorStatusContinue);
    if (status() != CVAuthenticatorStatusContinue) return failExchange();
    const auto decoded = base64Bytes(withoutPrefix(challenge, kPrefix));
    // Only the first colon separates, so "ann:x:y" gives user "ann" and password "x:y". Text that
    // did not decode takes the same failure path as text without a colon.
    const std::size_t colon = decoded ? decoded->find(':') : std::string::npos;
    if (colon == std::string::npos) return failExchange();
    std::string user = decoded->substr(0, colon), password = decoded->substr(colon + 1);
    if (!verifyUserName(user, password)) return failExchange();
    setUserName(std::move(user));
    setStatus(CVAuthenticatorStatusSucceed);
    return true;
}

bool CVBasicAuthenticator::validateAsClient(std::string_view challenge, std::string* response) {
    // The realm is stored before the credentials are checked, so it can still be read after a
    // failure for want of a name or password.
    setRealm(realmOf(challenge));
    if (response) {
        if (!userName() || !password()) return failExchange();
        *response = std::string(kPrefix) + base64Text(*userName() + ":" + *password());
    }
    setStatus(CVAuthenticatorStatusSucceed);
    return true;
}

}  // namespace corvane
