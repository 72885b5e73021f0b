#pragma once

#include <CorvaneFoundation/Platform/Keychain.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Keys of the keychain tool's input, an XML property list of one dictionary.
namespace keychain_tool {
inline constexpr std::string_view kCommand = "command";
inline constexpr std::string_view kSaveKeychainEntry = "saveKeychainEntry";
inline constexpr std::string_view kCreateAndUnlockUserKeychain = "createAndUnlockUserKeychain";
inline constexpr std::string_view kKeychainUsername = "keychainUsername";
inline constexpr std::string_view kKeychainPassword = "keychainPassword";
inline constexpr std::string_view kEntryServicePrefix = "entryServicePrefix";
inline constexpr std::string_view kEntryUsername = "entryUsername";
inline constexpr std::string_view kEntryPassword = "entryPassword";
inline constexpr std::string_view kEntryServerAddress = "entryServerAddress";
inline constexpr std::string_view kEntryAllowedApplications = "entryAllowedApplications";
}  // namespace keychain_tool

/// The service name: the prefix alone for an empty server; else prefix + server when the prefix ends
/// with ": ", prefix + " " + server when it ends with ":", otherwise prefix + ": " + server.
std::string composeKeychainServiceName(std::string_view prefix, std::string_view server);

/// `existing` (or a new access with `descriptor` that trusts this program), followed by this program and
/// each path of `applications` that it lacks; paths that name no file are skipped. None when this
/// program's path cannot be had.
std::optional<KeychainAccess> composeKeychainAccess(std::string_view descriptor, const KeychainAccess* existing,
                                                    const std::optional<std::vector<std::string>>& applications);

/// Runs the bundle's keychain tool "zudidiriradado" with `input` as an XML property list on its standard
/// input: its exit status, or -1 when the tool is missing or cannot be started.
int runKeychainToolWithInputDictionary(const Dictionary& input);

/// The save of CVSaveKeychainEntryWithAllowedApplications into `keychain`; shared by the library and its
/// keychain tool. Logs the failure's reason.
bool saveKeychainEntry(Keychain& keychain, std::string_view servicePrefix, std::string_view server,
                       std::string_view userName, std::string_view password,
                       const std::optional<std::vector<std::string>>& allowedApplications);

}  // namespace corvane
