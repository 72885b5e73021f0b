#pragma once

#include <CorvaneFoundation/Platform/DirectoryQuery.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// `value` as it may stand in a search filter: "*", "(", ")", "\" and NUL escaped as "\2a", "\28",
/// "\29", "\5c" and "\00", so that no value can change what a filter asks.
std::string ldapEscapeFilterValue(std::string_view value);

/// The filter item that compares any of `attributes` with `value` as `match` says ("(uid=ann*)", or
/// "(|(cn=...)(gecos=...))" for two attributes); empty for DirectoryMatch::any.
std::string ldapAssertion(const std::vector<std::string_view>& attributes, DirectoryMatch match,
                          std::string_view value);

/// Where an address points: the one URL given to the client library, and whether it is ldaps.
struct LdapEndpoint {
    std::string url;
    bool ldaps = false;
};

/// The endpoint of a host, "host:port", "[v6]:port" or an "ldap://" or "ldaps://" URL of one (a
/// trailing "/" allowed); none for anything else, so that no address names a second server or an
/// option of the client library.
std::optional<LdapEndpoint> ldapEndpointForAddress(std::string_view address);

}  // namespace corvane
