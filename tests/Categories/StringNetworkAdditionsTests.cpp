/*
 * Checks how addresses given as text are recognised, ordered and classified, and the IPv4 mask
 * arithmetic behind broadcast tests, masks and router suggestions. Text that is no address, such
 * as "abc" or "nonsense", gives false or no value, but in the ordering it still has a place, after
 * the addresses.
 */
#include <CorvaneFoundation/Categories/StringNetworkAdditions.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace corvane {
namespace {

TEST(StringNetworkAdditions, EthernetAddresses) {
    for (const char* yes : {"00:1B:63:84:45:E6", "00:1b:63:84:45:e6"}) EXPECT_TRUE(isEthernetAddress(yes)) << yes;
    // The case ending in two non-ASCII bytes has the right length of 17 bytes, so only a check of
    // the digits can refuse it.
    for (const char* no :
         {"00-1B-63-84-45-E6", "001B638445E6ABCD", "00:1B:63:84:45:G6", "00:1B:63:84:45:\xC3\xA9", "00:1B:63:84:45:E"})
        EXPECT_FALSE(isEthernetAddress(no)) << no;
}

TEST(StringNetworkAdditions, AddressOrderIsTotalAndPutsIPv4First) {
    std::vector<std::string> texts = {"10.0.0.10", "fe80::1", "server", "10.0.0.9"};
    const std::vector<std::string> expected = {"10.0.0.9", "10.0.0.10", "fe80::1", "server"};
    std::sort(texts.begin(), texts.end());
    do {
        auto sorted = texts;
        std::sort(sorted.begin(), sorted.end(),
                  [](const std::string& a, const std::string& b) { return ipAddressCompare(a, b) < 0; });
        EXPECT_EQ(sorted, expected);
    } while (std::next_permutation(texts.begin(), texts.end()));
    EXPECT_EQ(ipAddressCompare("::1", "::1"), 0);
    EXPECT_EQ(ipAddressCompare("::2", "::1"), 1);
}

TEST(StringNetworkAdditions, AddressClasses) {
    struct Case {
        const char* text;
        bool isPrivate, selfAssigned, loopback;
    } cases[] = {
        {"10.1.2.3", true, false, false},    {"172.31.0.1", true, false, false}, {"172.32.0.1", false, false, false},
        {"192.168.0.1", true, false, false}, {"169.254.3.4", true, true, false}, {"127.0.0.1", true, false, true},
        {"127.0.0.2", false, false, true},   {"LOCALHOST", false, false, true},  {"::1", false, false, true},
        {"fe80::1", false, true, false},     {"febf::1", false, true, false},    {"fec0::1", false, false, false},
        {"abc", false, false, false},        {"", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isPrivateIPAddress(c.text), c.isPrivate);
        EXPECT_EQ(isSelfAssignedIPAddress(c.text), c.selfAssigned);
        EXPECT_EQ(isLoopbackAddress(c.text), c.loopback);
    }
}

TEST(StringNetworkAdditions, MaskArithmetic) {
    EXPECT_TRUE(isBroadcastIPAddressWithSubnetMask("10.0.0.255", "255.255.255.0"));
    EXPECT_FALSE(isBroadcastIPAddressWithSubnetMask("10.0.0.254", "255.255.255.0"));
    EXPECT_FALSE(isBroadcastIPAddressWithSubnetMask("abc", "255.255.255.0"));
    // All host bits are set here too, but the network part does not make this a broadcast address
    // of the subnet.
    EXPECT_FALSE(isBroadcastIPAddressWithSubnetMask("255.255.255.255", "255.255.255.0"));

    // Only the text after the last slash is read, so "a/b/16" gives a mask. Counts from 1 to 32
    // are accepted.
    struct Case {
        const char* text;
        std::optional<std::string> mask;
    } masks[] = {
        {"192.168.1.0/24", "255.255.255.0"},
        {"10.0.0.0/32", "255.255.255.255"},
        {"10.0.0.0/1", "128.0.0.0"},
        {"a/b/16", "255.255.0.0"},
        {"192.168.1.0", {}},
        {"x/0", {}},
        {"x/33", {}},
        {"x/-8", {}},
        {"x/abc", {}},
    };
    for (const auto& c : masks) EXPECT_EQ(subnetMaskFromCIDRBits(c.text), c.mask) << c.text;

    EXPECT_EQ(suggestedIPv4RouterAddressUsingSubnetMask("192.168.1.77", "255.255.255.0"), "192.168.1.1");
    EXPECT_EQ(suggestedIPv4RouterAddressUsingSubnetMask("10.0.0.255", "255.255.255.255"), std::nullopt);
    EXPECT_EQ(suggestedIPv4RouterAddressUsingSubnetMask("10.0.1.255", "255.255.255.254"), "10.0.1.255");
    EXPECT_EQ(suggestedIPv4RouterAddressUsingSubnetMask("10.0.1.254", "255.255.255.254"), "10.0.1.255");
    // Short and hexadecimal forms are read: 0x0a is 10 and the last part fills the remaining three
    // bytes, so this is 10.0.0.1.
    EXPECT_EQ(suggestedIPv4RouterAddressUsingSubnetMask("0x0a.1", "255.0.0.0"), "10.0.0.1");
    EXPECT_EQ(suggestedIPv4RouterAddressUsingSubnetMask("nonsense", "255.0.0.0"), std::nullopt);
}

}  // namespace
}  // namespace corvane
