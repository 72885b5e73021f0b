/*
 * Builds two kinds of text for an LDAP client: search filter items and the server URL. A filter
 * value is escaped first and given its wildcards afterwards, with one comparison for each
 * attribute. An address loses its scheme and one trailing slash, has to pass as a plain host with
 * an optional port, and is then written out again under a lower-case scheme. The functions keep no
 * state between calls.
 */
#include "Platform/LdapText.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace corvane {
namespace {

// The cast is needed because std::isalnum is undefined for negative values, which a plain char
// above 0x7f can have.
bool isHostNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
}

// The whole text has to be the number: from_chars stops early in "389x", so `end` falls short, and
// an empty text or one too large for unsigned sets `ec`.
bool isValidPort(std::string_view digits) {
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    return ec == std::errc() && end == digits.data() + digits.size() && port >= 1 && port <= 65535;
}

/// "host", "host:port", "[v6]" or "[v6]:port".
bool isValidHostPort(std::string_view text) {
    std::string_view rest;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        const auto inside = text.substr(1, close - 1);
        if (!std::all_of(inside.begin(), inside.end(),
                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }))
            return false;
        rest = text.substr(close + 1);
    } else {
        // An IPv6 address without brackets fails on this path: "fe80::1" splits into host "fe80"
        // and rest "::1", and ":1" is no port.
        const auto colon = text.find(':');
        const auto host = text.substr(0, colon);
        if (host.empty() || host.front() == '-' || !std::all_of(host.begin(), host.end(), isHostNameCharacter))
            return false;
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    return rest.empty() || (rest.front() == ':' && isValidPort(rest.substr(1)));
}

// `prefix` must be given in lower case, since only the characters of `text` are lowered.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

std::string ldapEscapeFilterValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
            const auto byte = static_cast<unsigned char>(c);
            escaped += '\\';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0xF];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string ldapAssertion(const std::vector<std::string_view>& attributes, DirectoryMatch match,
                          std::string_view value) {
    if (match == DirectoryMatch::any || attributes.empty()) return {};
    // Escaping has to come before the wildcards: `contains` with "a*b" on cn gives "(cn=*a\2ab*)",
    // where only the outer stars match freely.
    const std::string escaped = ldapEscapeFilterValue(value);
    const bool leading = match == DirectoryMatch::contains || match == DirectoryMatch::endsWith;
    const bool trailing = match == DirectoryMatch::contains || match == DirectoryMatch::beginsWith;
    std::string items;
    for (std::string_view attribute : attributes) {
        items += "(" + std::string(attribute) + "=" + (leading ? "*" : "") + escaped + (trailing ? "*" : "") + ")";
    }
    return attributes.size() == 1 ? items : "(|" + items + ")";
}

std::optional<LdapEndpoint> ldapEndpointForAddress(std::string_view address) {
    LdapEndpoint endpoint;
    std::string_view hostPort = address;
    if (startsWithIgnoringCase(address, "ldaps://")) {
        endpoint.ldaps = true;
        hostPort = address.substr(8);
    } else if (startsWithIgnoringCase(address, "ldap://")) {
        hostPort = address.substr(7);
    } else if (address.find("://") != std::string_view::npos) {
        return std::nullopt;
    }
    if (hostPort.ends_with('/')) hostPort.remove_suffix(1);
    if (!isValidHostPort(hostPort)) return std::nullopt;
    endpoint.url = std::string(endpoint.ldaps ? "ldaps://" : "ldap://") + std::string(hostPort);
    return endpoint;
}

}  // namespace corvane
