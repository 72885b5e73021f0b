// The library's keychain tool. It reads one XML property list from its standard input, performs the
// command in the named user's keychain, and exits with 0 on success. Passwords arrive only there, never
// in its arguments or environment, and it prints none of them: a failure's reason goes to standard error.
//
//     command                      "saveKeychainEntry" or "createAndUnlockUserKeychain"
//     keychainUsername             whose keychain
//     keychainPassword             its password (a missing keychain is created with it)
//     entryServicePrefix, entryUsername, entryPassword, entryServerAddress (optional),
//     entryAllowedApplications (optional array of paths)       the entry, for a save

#include "System/Keychain/KeychainEntryStore.h"

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/PropertyList.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

using namespace corvane;
namespace tool = keychain_tool;

/// Far more than any real input; a longer one is refused rather than read without end.
constexpr std::size_t kMaxInput = std::size_t{1} << 20;

enum Status { kSucceeded = 0, kFailed = 1, kBadInput = 2 };

bool readInput(Bytes& input) {
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        input.insert(input.end(), buffer, buffer + n);
        if (input.size() > kMaxInput) return false;
    }
}

/// The text under `key`; empty when it is missing or not a text.
std::string text(const Dictionary& input, std::string_view key) {
    auto at = input.find(key);
    return at != input.end() && at->second.string() != nullptr ? *at->second.string() : std::string();
}

/// The array of texts under `key`; none when missing; false when it is there but not such an array.
bool applications(const Dictionary& input, std::optional<std::vector<std::string>>& out) {
    auto at = input.find(tool::kEntryAllowedApplications);
    if (at == input.end()) return true;
    if (at->second.array() == nullptr) return false;
    out.emplace();
    for (const Value& path : *at->second.array()) {
        if (path.string() == nullptr) return false;
        out->push_back(*path.string());
    }
    return true;
}

int run(const Dictionary& input) {
    const std::string command = text(input, tool::kCommand);
    const std::string user = text(input, tool::kKeychainUsername);
    std::string keychainPassword = text(input, tool::kKeychainPassword);
    if (user.empty() || keychainPassword.empty()) return kBadInput;
    if (command != tool::kSaveKeychainEntry && command != tool::kCreateAndUnlockUserKeychain) return kBadInput;

    auto keychain = Keychain::userKeychain(user, std::move(keychainPassword));
    if (!keychain) {
        consoleLog(keychain.error().localizedDescription());
        return kFailed;
    }
    if (command == tool::kCreateAndUnlockUserKeychain) {
        auto unlocked = keychain->unlock(true);
        if (!unlocked) consoleLog(unlocked.error().localizedDescription());
        return unlocked ? kSucceeded : kFailed;
    }
    std::optional<std::vector<std::string>> allowed;
    if (!applications(input, allowed)) return kBadInput;
    const bool saved =
        saveKeychainEntry(*keychain, text(input, tool::kEntryServicePrefix), text(input, tool::kEntryServerAddress),
                          text(input, tool::kEntryUsername), text(input, tool::kEntryPassword), allowed);
    return saved ? kSucceeded : kFailed;
}

}  // namespace

int main() {
    Bytes input;
    if (!readInput(input)) return kBadInput;
    auto plist = readPropertyList(input);
    std::fill(input.begin(), input.end(), std::uint8_t{0});
    if (!plist || plist->dictionary() == nullptr) return kBadInput;
    return run(*plist->dictionary());
}
