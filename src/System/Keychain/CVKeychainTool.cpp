#include <CorvaneFoundation/System/Keychain/CVKeychainEntry.h>

#include "System/Keychain/KeychainEntryStore.h"

#include <CorvaneFoundation/Platform/Bundle.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <unistd.h>

#include <algorithm>

namespace corvane {

namespace tool = keychain_tool;

int runKeychainToolWithInputDictionary(const Dictionary& input) {
    auto plist = writePropertyList(Value(input), PropertyListFormat::Xml);
    if (!plist) return -1;
    auto tool = Bundle::library().pathForResource("zudidiriradado", "");
    if (!tool || ::access(tool->c_str(), X_OK) != 0) {
        std::fill(plist->begin(), plist->end(), std::uint8_t{0});
        consoleLog("Unable to find cvkeychaintool in bundle");
        return -1;
    }
    CVRunTaskOptions options{.standardInput = std::string(plist->begin(), plist->end()),
                             .captureStandardOutput = false,
                             .captureStandardError = false};
    std::fill(plist->begin(), plist->end(), std::uint8_t{0});
    int status = -1;
    try {
        status = CVRunTask(tool->string(), {}, options).status;
    } catch (const Exception& exception) {
        consoleLogFormat("Cannot run the keychain tool: %@", std::string(exception.what()));
    }
    std::fill(options.standardInput->begin(), options.standardInput->end(), '\0');
    return status;
}

bool CVSaveKeychainEntryWithAllowedApplicationsInUserKeychain(
    std::string_view servicePrefix, std::string_view server, std::string_view userName, std::string_view password,
    const std::optional<std::vector<std::string>>& allowedApplications, const std::optional<std::string>& keychainUser,
    std::string_view keychainPassword) {
    if (!keychainUser || keychainUser->empty())
        return CVSaveKeychainEntryWithAllowedApplications(servicePrefix, server, userName, password,
                                                          allowedApplications);
    if (password.empty() || userName.empty() || servicePrefix.empty() || keychainPassword.empty()) return false;
    Dictionary input{{std::string(tool::kCommand), Value(tool::kSaveKeychainEntry)},
                     {std::string(tool::kKeychainUsername), Value(*keychainUser)},
                     {std::string(tool::kKeychainPassword), Value(keychainPassword)},
                     {std::string(tool::kEntryServicePrefix), Value(servicePrefix)},
                     {std::string(tool::kEntryUsername), Value(userName)},
                     {std::string(tool::kEntryPassword), Value(password)}};
    if (!server.empty()) input.insert_or_assign(std::string(tool::kEntryServerAddress), Value(server));
    if (allowedApplications)
        input.insert_or_assign(std::string(tool::kEntryAllowedApplications),
                               Value(Array(allowedApplications->begin(), allowedApplications->end())));
    return runKeychainToolWithInputDictionary(input) == 0;
}

bool CVCreateAndUnlockUserKeychain(std::string_view keychainUser, std::string_view keychainPassword) {
    if (keychainUser.empty() || keychainPassword.empty()) return false;
    return runKeychainToolWithInputDictionary({{std::string(tool::kCommand), Value(tool::kCreateAndUnlockUserKeychain)},
                                               {std::string(tool::kKeychainUsername), Value(keychainUser)},
                                               {std::string(tool::kKeychainPassword), Value(keychainPassword)}}) == 0;
}

}  // namespace corvane
