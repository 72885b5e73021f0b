/*
 * Tests when debug mode switches itself on: the machine's address, taken from the stored network
 * configuration or from a live link, must begin with a configured prefix, and no marker file may
 * forbid it. Once on, the answer is written to the preferences and takes precedence over the
 * network from then on. The steps of the first test build on each other, since a stored answer
 * would change the outcome of later ones.
 */
#include "Network/NetworkNamespace.h"

#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/NetworkConfigurationStore.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/Settings.h>
#include <CorvaneFoundation/System/Keychain/CVDebugMode.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefixSetting = "InternalNetworkAddressPrefix";

/// The stored "DebugModeEnabled", if any.
std::optional<Value> storedDebugMode() {
    // Reads the preferences file itself, to see what was really written. A missing file, an
    // unreadable list and a missing key all give an empty result.
    auto bytes = readFile(productRoot() / "Library/Preferences/com.tarvik.CorvaneFoundation.plist");
    if (!bytes) return std::nullopt;
    auto settings = readPropertyList(*bytes);
    const Value* value = settings ? settings->find("DebugModeEnabled") : nullptr;
    // The pointer leads into the local settings, so the value is copied before they are destroyed.
    return value ? std::optional(*value) : std::nullopt;
}

/// An internal installation whose one stored service has a manual address on a link that this
/// namespace does not have: the address is the stored one.
TEST(DebugMode, SwitchesOnOnceOnTheInternalNetwork) {
    if (!testing::inPrivateNetworkNamespace()) return;
    ASSERT_TRUE(storeNetworkConfiguration(
        {.setID = "S",
         .services = {{.serviceID = "A",
                       .userDefinedName = "Office",
                       .bsdName = "eth7",
                       .layers = {"Ethernet"},
                       .ipv4 = StoredNetworkProtocol{.configuration = {{"ConfigMethod", "Manual"},
                                                                       {"Addresses", Array{"10.77.3.4"}},
                                                                       {"SubnetMasks", Array{"255.255.0.0"}}}}}}}));
    // Present for all rows below, so that a row's own prefix or marker is what keeps the mode off.
    fs::create_directories(productRoot() / "TarvikInternal");

    const struct {
        const char* what;
        std::optional<std::string> prefix;
        bool disabledByMarker;
    } offCases[] = {
        {"no prefix set", std::nullopt, false},         {"an empty prefix", "", false},
        {"another network", "10.78.", false},           {"a longer prefix than the address", "10.77.3.45", false},
        {"switched off by the marker", "10.77.", true},
    };
    for (const auto& c : offCases) {
        SCOPED_TRACE(c.what);
        setLibrarySetting(std::string(kPrefixSetting), c.prefix ? std::optional<Value>(*c.prefix) : std::nullopt);
        if (c.disabledByMarker) {
            fs::create_directories(productRoot() / "var/db");
            ASSERT_TRUE(replaceFile(productRoot() / "var/db/disableTarvikInternal", std::string_view()));
        }
        EXPECT_FALSE(CVDebugModeEnabled());
        // A stored false would keep the mode off for good and spoil the steps after the loop.
        EXPECT_EQ(storedDebugMode(), std::nullopt) << "nothing was stored";
    }
    fs::remove(productRoot() / "var/db/disableTarvikInternal");

    setLibrarySetting(std::string(kPrefixSetting), Value("10.77."));
    EXPECT_TRUE(CVDebugModeEnabled());
    EXPECT_EQ(storedDebugMode(), Value(true));

    // From now on the stored setting answers, wherever the machine is.
    setLibrarySetting(std::string(kPrefixSetting), Value("192.168."));
    EXPECT_TRUE(CVDebugModeEnabled());
    ASSERT_TRUE(CVDisableDebugMode());
    // The matching prefix is back, so the stored false is the one thing that keeps the mode off.
    setLibrarySetting(std::string(kPrefixSetting), Value("10.77."));
    EXPECT_FALSE(CVDebugModeEnabled()) << "a stored false is never switched on again";
    setLibrarySetting(std::string(kPrefixSetting), std::nullopt);
}

/// The address may also be one that the kernel's link has, with nothing stored.
TEST(DebugMode, ReadsTheAddressOfALink) {
    if (!testing::inPrivateNetworkNamespace()) return;
    // Creates both ends of a virtual pair, and one of them gets the address. Neither is brought up
    // here, so the address counts on a link that is down.
    ASSERT_TRUE(testing::run("/usr/sbin/ip", {"link", "add", "va", "type", "veth", "peer", "name", "vb"}));
    ASSERT_TRUE(testing::run("/usr/sbin/ip", {"addr", "add", "10.77.9.1/24", "dev", "va"}));
    fs::create_directories(productRoot() / "TarvikInternal");
    setLibrarySetting(std::string(kPrefixSetting), Value("10.77.9."));
    EXPECT_TRUE(CVDebugModeEnabled());
    EXPECT_EQ(storedDebugMode(), Value(true));
    setLibrarySetting(std::string(kPrefixSetting), std::nullopt);
}

}  // namespace
}  // namespace corvane
