#include <CorvaneFoundation/System/Keychain/CVKeychainEntry.h>

#include "System/Keychain/KeychainEntryStore.h"

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace corvane {
namespace {

/// The name given to an item while an older release of the library replaced it; removed on save.
constexpr std::string_view kReplacementPrefix = "._";

void logFailure(std::string_view what, const Error& error) {
    consoleLogFormat("%@: %@", what, error.localizedDescription());
}

std::optional<std::string> utf8Text(const Bytes& data) {
    std::string text(data.begin(), data.end());
    if (!isValidUtf8(text)) return std::nullopt;
    return text;
}

void append(std::vector<std::string>& list, std::string path) {
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(std::move(path));
}

}  // namespace

std::string composeKeychainServiceName(std::string_view prefix, std::string_view server) {
    std::string name(prefix);
    if (server.empty()) return name;
    if (prefix.ends_with(": "))
        name += server;
    else if (prefix.ends_with(":"))
        name.append(" ").append(server);
    else
        name.append(": ").append(server);
    return name;
}

std::optional<KeychainAccess> composeKeychainAccess(std::string_view descriptor, const KeychainAccess* existing,
                                                    const std::optional<std::vector<std::string>>& applications) {
    std::string self = currentExecutablePath();
    if (self.empty()) return std::nullopt;
    KeychainAccess access = existing != nullptr ? *existing : KeychainAccess{.description = std::string(descriptor)};
    append(access.trustedApplications, std::move(self));
    for (const std::string& path : applications.value_or(std::vector<std::string>{})) {
        std::error_code error;
        const auto canonical = std::filesystem::canonical(path, error);
        if (error || !std::filesystem::is_regular_file(canonical, error)) continue;
        append(access.trustedApplications, canonical.string());
    }
    return access;
}

bool saveKeychainEntry(Keychain& keychain, std::string_view servicePrefix, std::string_view server,
                       std::string_view userName, std::string_view password,
                       const std::optional<std::vector<std::string>>& allowedApplications) {
    if (servicePrefix.empty() || userName.empty() || password.empty()) return false;
    const std::string service = composeKeychainServiceName(servicePrefix, server);
    // The access is composed from the old entry's while the keychain is held, so that no other save's
    // applications are lost in between.
    const auto make = [&](const KeychainGenericPassword* old) -> Result<KeychainGenericPassword> {
        auto access = composeKeychainAccess(service, old != nullptr ? &old->access : nullptr, allowedApplications);
        if (!access) return fail(errorFromErrno(ENOENT, "Cannot name this program for the access list"));
        return KeychainGenericPassword{.label = service,
                                       .account = std::string(userName),
                                       .service = service,
                                       .data = Bytes(password.begin(), password.end()),
                                       .access = std::move(*access)};
    };
    auto replaced =
        keychain.replaceGenericPassword(service, userName, make, {std::string(kReplacementPrefix) + service});
    if (!replaced) logFailure("Cannot save the keychain entry", replaced.error());
    return replaced.has_value();
}

std::optional<CVKeychainEntry> CVGetKeychainEntry(std::string_view servicePrefix, std::string_view server,
                                                  std::string_view userName, bool readPassword) {
    if (servicePrefix.empty() || (!userName.empty() && !readPassword)) return std::nullopt;
    const std::string service = composeKeychainServiceName(servicePrefix, server);
    auto item = Keychain::defaultKeychain().findGenericPassword(service, userName, readPassword);
    if (!item) {
        logFailure("Cannot read the keychain entry", item.error());
        return std::nullopt;
    }
    if (!*item) return std::nullopt;
    CVKeychainEntry entry{.userName = userName.empty() ? (*item)->account : std::string(userName)};
    if (readPassword) entry.password = utf8Text((*item)->data);
    std::fill((*item)->data.begin(), (*item)->data.end(), std::uint8_t{0});
    return entry;
}

bool CVSaveKeychainEntryWithAllowedApplications(std::string_view servicePrefix, std::string_view server,
                                                std::string_view userName, std::string_view password,
                                                const std::optional<std::vector<std::string>>& allowedApplications) {
    Keychain keychain = Keychain::defaultKeychain();
    return saveKeychainEntry(keychain, servicePrefix, server, userName, password, allowedApplications);
}

bool CVSaveKeychainEntry(std::string_view servicePrefix, std::string_view server, std::string_view userName,
                         std::string_view password) {
    return CVSaveKeychainEntryWithAllowedApplications(servicePrefix, server, userName, password, std::nullopt);
}

}  // namespace corvane
