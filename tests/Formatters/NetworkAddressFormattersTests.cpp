#include <CorvaneFoundation/Formatters/CVEthernetAddressFormatter.h>
#include <CorvaneFoundation/Formatters/CVIPPortFormatter.h>
#include <CorvaneFoundation/Formatters/CVIPv4AddressFormatter.h>
#include <CorvaneFoundation/Formatters/CVIPv6AddressFormatter.h>
#include <CorvaneFoundation/Formatters/CVNetworkAddressFormatter.h>
#include <CorvaneFoundation/Formatters/CVURLFormatter.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include "Formatters/FormatterArchiving.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <random>

namespace corvane {
namespace {

using testing::archivedCopy;

/// One keystroke at the end of the field: the text before it and the text after it.
CVEditCheck typed(const CVFormatter& f, std::string_view before, std::string_view after) {
    return f.isPartialStringValid(CVTextEdit{.proposed = after,
                                             .proposedSelectionLocation = after.size(),
                                             .original = before,
                                             .originalSelectionLocation = before.size()});
}

TEST(CVEthernetAddressFormatter, TypingAddsColonsAndLowerCase) {
    const auto f = CVEthernetAddressFormatter::formatter();
    EXPECT_EQ(f, CVEthernetAddressFormatter::formatter());
    EXPECT_TRUE(typed(*f, "", "0").accepted);
    const CVEditCheck colon = typed(*f, "0", "00");
    EXPECT_FALSE(colon.accepted);
    EXPECT_EQ(colon.newEditingString, "00:");
    EXPECT_EQ(colon.newSelectionLocation, 3u);
    EXPECT_TRUE(typed(*f, "00:", "00").accepted);  // deleting the colon leaves it out
    EXPECT_EQ(typed(*f, "", "A").newEditingString, "a");
    EXPECT_EQ(typed(*f, "a", "aB").newEditingString, "ab:");
    for (const char* bad : {"0g", "000", "00:11:22:33:44:55:", ":"}) EXPECT_FALSE(typed(*f, "", bad).accepted) << bad;
}

TEST(CVEthernetAddressFormatter, FullCheck) {
    const auto f = CVEthernetAddressFormatter::formatter();
    EXPECT_EQ(f->getObjectValue("00:1A:22:33:44:ff").value, Value("00:1A:22:33:44:ff"));
    EXPECT_TRUE(f->getObjectValue("").accepted);
    for (const char* bad : {"00:11:22:33:44", "00:11:22:33:44:5", "00:11:22:33:44:5g", "0011:22:33:44:55"})
        EXPECT_FALSE(f->getObjectValue(bad).accepted) << bad;
}

TEST(CVIPv4AddressFormatter, Checks) {
    struct Case {
        std::string text;
        bool cidr, mask, partial, full;
    };
    const Case cases[] = {
        {"192.168.1.10", false, false, true, true}, {"192.168.1.", false, false, true, false},
        {"192.168..1", false, false, false, false}, {"1.2.3.256", false, false, false, false},
        {"1.2.3.4.5", false, false, false, false},  {"1.2.3.1000", false, false, false, false},
        {"10.0.0.0/8", false, false, false, false}, {"10.0.0.0/8", true, false, true, true},
        {"10.0.0.0/", true, false, true, false},  // the prefix length is still missing
        {"10.0.0.0/33", true, false, false, false}, {"255.255.255.0", false, true, true, true},
        {"255.255.0.0", false, true, true, true},   {"255.25", false, true, true, false},
        {"255.25.0.0", false, true, true, false},  // 25 could only begin a mask part
        {"255.0.255.0", false, true, false, false}, {"255.255.250.0", false, true, false, false},
        {"a.b.c.d", false, false, false, false},
    };
    for (const auto& c : cases) {
        CVIPv4AddressFormatter f;
        f.setAllowsCIDRNotation(c.cidr);
        f.setRestrictsToMask(c.mask);
        EXPECT_EQ(f.isPartialStringValid(c.text).accepted, c.partial || c.full) << c.text;
        EXPECT_EQ(f.getObjectValue(c.text).accepted, c.full) << c.text;
    }
    CVIPv4SubnetFormatter subnet;
    EXPECT_EQ(subnet.isPartialStringValid("255.0.255").errorDescription, "BAD MASK!");
    EXPECT_EQ(subnet.getObjectValue("255.25.0.0").errorDescription, "BAD MASK!");
    CVIPv4AddressFormatter required;
    required.setRequiresCIDRNotation(true);
    EXPECT_FALSE(required.getObjectValue("10.0.0.0").accepted);
    EXPECT_TRUE(required.getObjectValue("10.0.0.0/8").accepted);
    EXPECT_TRUE(archivedCopy(subnet)->restrictsToMask());
}

TEST(CVIPv6AddressFormatter, Checks) {
    struct Case {
        std::string text;
        bool cidr, partial, full;
    };
    const Case cases[] = {
        {"fe80::1", false, true, true},         {"::", false, true, true},
        {"1:2:3:4:5:6:7:8", false, true, true}, {"1:2:3:4:5:6:7", false, true, false},
        {"1::2::3", false, false, false},       {"1:::2", false, false, false},
        {":1:2:3:4:5:6:7", false, true, false},  // a lone leading colon begins "::"
        {"1:2:3:4:5:6:7:", false, true, false}, {":1::2", false, true, false},
        {"1::2:", false, true, false},          {"12345::1", false, false, false},
        {"fe80::g", false, false, false},       {"fe80::1/64", false, false, false},
        {"fe80::1/64", true, true, true},       {"fe80::1/", true, true, false},
        {"fe80::1/129", true, false, false},
    };
    for (const auto& c : cases) {
        CVIPv6AddressFormatter f;
        f.setAllowsCIDRNotation(c.cidr);
        EXPECT_EQ(f.isPartialStringValid(c.text).accepted, c.partial || c.full) << c.text;
        EXPECT_EQ(f.getObjectValue(c.text).accepted, c.full) << c.text;
    }
    CVIPv6AddressFormatter f;
    EXPECT_EQ(f.getObjectValue("").value, Value(""));
    EXPECT_EQ(f.stringForObjectValue(Value(3)), "");
    f.setRequiresCIDRNotation(true);
    EXPECT_FALSE(f.getObjectValue("fe80::1").accepted);
    EXPECT_TRUE(archivedCopy(f)->requiresCIDRNotation());
}

/// Random texts near the address forms, from a fixed seed.
std::string randomAddressText(std::mt19937& random) {
    static constexpr std::string_view kPieces[] = {"0", "1", "25", "255", "256", "007", "ff", "FFFF", "abcde",
                                                   ".", ":", "::", "/",   "24",  "128", "",   "g"};
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> count(1, 16);
    std::string text;
    for (int n = count(random); n > 0; --n) text += kPieces[piece(random)];
    return text;
}

/// `text` without its prefix length and, in IPv4, without the leading zeros of each part.
std::string forInetPton(std::string_view text, bool ipv4) {
    text = text.substr(0, text.find('/'));
    if (!ipv4) return std::string(text);
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool partStart = at == 0 || text[at - 1] == '.';
        // Drop each leading zero that another digit of the same part follows.
        if (partStart)
            while (text[at] == '0' && at + 1 < text.size() && text[at + 1] != '.') ++at;
        out += text[at];
    }
    return out;
}

TEST(AddressFormatters, FullChecksAgreeWithInetPton) {
    std::mt19937 random(20240611);
    CVIPv4AddressFormatter ipv4;
    ipv4.setAllowsCIDRNotation(true);
    CVIPv4SubnetFormatter subnet;
    CVIPv6AddressFormatter ipv6;
    ipv6.setAllowsCIDRNotation(true);
    int accepted = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::string text = randomAddressText(random);
        unsigned char bytes[16];
        for (const CVIPv4AddressFormatter* f : std::initializer_list<const CVIPv4AddressFormatter*>{&ipv4, &subnet}) {
            if (text.empty() || !f->getObjectValue(text).accepted) continue;
            ++accepted;
            EXPECT_EQ(inet_pton(AF_INET, forInetPton(text, true).c_str(), bytes), 1) << text;
        }
        if (!text.empty() && ipv6.getObjectValue(text).accepted) {
            ++accepted;
            EXPECT_EQ(inet_pton(AF_INET6, forInetPton(text, false).c_str(), bytes), 1) << text;
        }
    }
    EXPECT_GT(accepted, 100);  // the texts reach the accepting paths
}

TEST(CVIPPortFormatter, Ports) {
    CVIPPortFormatter f;
    for (const char* good : {"", "0", "80", "65535", "٨٠"}) EXPECT_TRUE(f.isPartialStringValid(good).accepted) << good;
    for (const char* bad : {"65536", "-1", "8a", " 80", "99999999999999999999999"})
        EXPECT_FALSE(f.isPartialStringValid(bad).accepted) << bad;
    EXPECT_EQ(f.getObjectValue("8080").value, Value(8080));
    EXPECT_EQ(f.getObjectValue("٨٠").value, Value(80));
    EXPECT_FALSE(f.getObjectValue("65536").accepted);  // not only while typing
    EXPECT_EQ(f.stringForObjectValue(Value(443)), "443");
    EXPECT_EQ(f.stringForObjectValue(Value("443")), std::nullopt);
    EXPECT_TRUE(CVIPPortFormatter::invalidCharacters().contains(U'a'));
    EXPECT_FALSE(CVIPPortFormatter::invalidCharacters().contains(U'7'));
}

TEST(CVURLFormatter, TypingAndFullCheck) {
    CVURLFormatter f;
    // While typing, a scheme that begins a protocol may be followed by a beginning of "://"; the
    // full check then asks for the protocol itself.
    for (const char* good : {"", "ht", "HTTP", "http:/", "https://a", "vnc:", "htt:/"})
        EXPECT_TRUE(f.isPartialStringValid(good).accepted) << good;
    for (const char* bad : {"gopher:", "http:x", "http:\\", "htt:x"})
        EXPECT_FALSE(f.isPartialStringValid(bad).accepted) << bad;
    EXPECT_EQ(f.getObjectValue("http://a b").value, Value("http://a%20b"));
    EXPECT_EQ(f.getObjectValue("http://\xC3\xA4/x?y=1#z ").value, Value("http://%C3%A4/x?y=1#z"));
    EXPECT_EQ(f.getObjectValue("http://a%20b").value, Value("http://a%20b"));
    EXPECT_FALSE(f.getObjectValue("http://a%2").accepted);
    EXPECT_FALSE(f.getObjectValue("http:/a").accepted);
    EXPECT_FALSE(f.getObjectValue("htt://a").accepted);
    EXPECT_TRUE(f.getObjectValue("").accepted);
    f.setEscapesInvalidCharacters(false);
    EXPECT_FALSE(f.getObjectValue("http://a b").accepted);

    f.setValidProtocolsString("ssh ftp");
    EXPECT_EQ(f.validProtocolsString(), "ftp ssh");
    auto back = archivedCopy(f);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->validProtocols(), (std::set<std::string>{"ftp", "ssh"}));
    EXPECT_FALSE(back->escapesInvalidCharacters());
}

TEST(CVNetworkAddressFormatter, FullCheck) {
    struct Case {
        std::string text;
        bool domains, ports, valid;
    };
    const Case cases[] = {
        {"10.1.2.3", true, false, true},
        {"example.com", true, false, true},
        {"example.com", false, false, false},
        {"fe80::1", true, false, true},
        {"10.1.2.3:8080", true, true, true},
        {"example.com:22", true, true, true},
        {"[fe80::1]:8080", true, true, true},
        {"fe80::1", true, true, true},  // the last group reads as a port
        {"10.1.2.3:8080", true, false, false},
        {"10.1.2.3:99999", true, true, false},
        {":80", true, true, false},  // a port names no host
        {"[]:80", true, true, false},
        {"10.1.2.3:", true, true, false},
    };
    for (const auto& c : cases) {
        CVNetworkAddressFormatter f;
        f.setAllowsDomainNames(c.domains);
        f.setAllowsPortSuffix(c.ports);
        EXPECT_EQ(f.getObjectValue(c.text).accepted, c.valid) << c.text;
    }
}

TEST(CVNetworkAddressFormatter, TypingAndSettings) {
    CVNetworkAddressFormatter f;
    f.setAllowsPortSuffix(true);
    for (const char* good : {"10.1", "10.1.2.3:", "10.1.2.3:80", "[fe80::1", "[fe80::1]:8", "fe80::", "exa"})
        EXPECT_TRUE(f.isPartialStringValid(good).accepted) << good;
    f.setAllowsDomainNames(false);
    EXPECT_FALSE(f.isPartialStringValid("exa").accepted);
    EXPECT_FALSE(f.allowsCIDRNotation());
    f.setAllowsCIDRNotation(true);
    EXPECT_TRUE(f.allowsCIDRNotation());
    EXPECT_TRUE(f.getObjectValue("10.0.0.0/8").accepted);
    EXPECT_TRUE(f.getObjectValue("fe80::/10").accepted);

    auto back = archivedCopy(f);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->allowsDomainNames());
    EXPECT_TRUE(back->allowsPortSuffix());
    EXPECT_TRUE(back->allowsCIDRNotation());
    EXPECT_FALSE(back->requiresCIDRNotation());
}

}  // namespace
}  // namespace corvane
