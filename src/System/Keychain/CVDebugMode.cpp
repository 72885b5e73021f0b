#include <CorvaneFoundation/System/Keychain/CVDebugMode.h>

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/Settings.h>
#include <CorvaneFoundation/System/Network/NetworkServices.h>

#include <filesystem>

namespace corvane {
namespace {

constexpr std::string_view kDebugModeEnabled = "DebugModeEnabled";
constexpr std::string_view kDisableInternalMarker = "/var/db/disableTarvikInternal";
constexpr std::string_view kInternalMarker = "/TarvikInternal";
constexpr std::string_view kInternalNetworkAddressPrefix = "InternalNetworkAddressPrefix";

bool exists(std::string_view fixedPath) {
    std::error_code error;
    return std::filesystem::exists(underRoot(fixedPath), error);
}

/// Whether one of the machine's network services has an IPv4 address in the internal network. Without
/// a prefix nothing is internal, and the network is not read.
bool onInternalNetwork() {
    const auto prefix = librarySetting(kInternalNetworkAddressPrefix);
    if (!prefix || !prefix->string() || prefix->string()->empty()) return false;
    const auto services = CVGetNetworkServices();
    if (!services) return false;
    for (const Value& service : *services) {
        const Value* ipv4 = service.find(CVNetworkServiceIPv4Key);
        const Value* address = ipv4 ? ipv4->find("address") : nullptr;  // CVNetworkServiceIPv4AddressKeyPath
        if (address && address->string() && address->string()->starts_with(*prefix->string())) return true;
    }
    return false;
}

}  // namespace

bool CVDebugModeEnabled() {
    if (auto setting = librarySetting(kDebugModeEnabled)) return setting->boolValue();
    if (exists(kDisableInternalMarker) || !exists(kInternalMarker)) return false;
    if (!onInternalNetwork()) return false;
    // Switched on once: from now on the stored setting answers.
    if (!CVEnableDebugMode()) consoleLog("Unable to store the setting DebugModeEnabled");
    return true;
}

bool CVEnableDebugMode() {
    return storeLibrarySetting(std::string(kDebugModeEnabled), Value(true));
}

bool CVDisableDebugMode() {
    return storeLibrarySetting(std::string(kDebugModeEnabled), Value(false));
}

}  // namespace corvane
