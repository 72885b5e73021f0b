#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// User names and passwords kept as generic-password items of the keychain, under a service name
/// made of a prefix and a server address. Every function answers false or none on any failure, after
/// a console line that never holds a password. Thread-safe; keychains serialize their own changes.

inline constexpr std::string_view CVAdminKeychainServicePrefix = "Corvane Administration";
inline constexpr std::string_view CVLDAPAdminKeychainServicePrefix = "LDAP Node Administration";

struct CVKeychainEntry {
    std::string userName;
    /// None when it was not asked for or is not valid UTF-8.
    std::optional<std::string> password;
};

/// The entry for (prefix, server, userName) in the default keychain. With an empty user name, the
/// first entry for the service and its account. A user name given without asking for the password
/// answers none, as does an empty prefix.
CORVANE_EXPORT std::optional<CVKeychainEntry> CVGetKeychainEntry(std::string_view servicePrefix,
                                                                 std::string_view server, std::string_view userName,
                                                                 bool readPassword = true);

/// Saves the entry into the default keychain in one step: the old entry for the same service and user,
/// and a stale "._" + service entry, go only when the new one is stored, so a failed save keeps the old
/// password. The new entry's access list is the old one's, then this program and each of
/// `allowedApplications` (existing files, by their canonical path) that it lacks. False when the prefix,
/// user name or password is empty, or the default keychain has no password.
CORVANE_EXPORT bool CVSaveKeychainEntryWithAllowedApplications(
    std::string_view servicePrefix, std::string_view server, std::string_view userName, std::string_view password,
    const std::optional<std::vector<std::string>>& allowedApplications);
CORVANE_EXPORT bool CVSaveKeychainEntry(std::string_view servicePrefix, std::string_view server,
                                        std::string_view userName, std::string_view password);

/// The same in the keychain of `keychainUser`, through the keychain tool (the password travels on its
/// standard input, never in its arguments or environment). Without a keychain user (none or empty), the
/// plain save into the default keychain. False when the prefix, user name, password or keychain password
/// is empty, or the tool is missing or fails.
CORVANE_EXPORT bool CVSaveKeychainEntryWithAllowedApplicationsInUserKeychain(
    std::string_view servicePrefix, std::string_view server, std::string_view userName, std::string_view password,
    const std::optional<std::vector<std::string>>& allowedApplications, const std::optional<std::string>& keychainUser,
    std::string_view keychainPassword);

/// Creates the keychain of `keychainUser` with `keychainPassword`, or checks that the password opens
/// it, through the keychain tool.
CORVANE_EXPORT bool CVCreateAndUnlockUserKeychain(std::string_view keychainUser, std::string_view keychainPassword);

}  // namespace corvane
