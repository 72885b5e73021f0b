#include <CorvaneFoundation/Categories/StringNetworkAdditions.h>

#include <CorvaneFoundation/Platform/Value.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace corvane {
namespace {

struct ParsedAddress {
    enum Family { None, V4, V6 } family = None;
    std::array<std::uint8_t, 16> bytes{};  // network order; the first four for IPv4
};

/// Reads the standard text form of an IPv4 or an IPv6 address.
ParsedAddress parseAddress(std::string_view text) {
    const std::string terminated(text);
    ParsedAddress parsed;
    if (inet_pton(AF_INET, terminated.c_str(), parsed.bytes.data()) == 1) {
        parsed.family = ParsedAddress::V4;
    } else if (inet_pton(AF_INET6, terminated.c_str(), parsed.bytes.data()) == 1) {
        parsed.family = ParsedAddress::V6;
    }
    return parsed;
}

/// An IPv4 address's 32 bits in host order, when `text` is one.
std::optional<std::uint32_t> parseIPv4(std::string_view text) {
    const ParsedAddress parsed = parseAddress(text);
    if (parsed.family != ParsedAddress::V4) return std::nullopt;
    return (std::uint32_t{parsed.bytes[0]} << 24) | (std::uint32_t{parsed.bytes[1]} << 16) |
           (std::uint32_t{parsed.bytes[2]} << 8) | std::uint32_t{parsed.bytes[3]};
}

/// The classic IPv4 parser, in host order: it also reads "10.1" and "0x0a.1", and all ones counts as
/// a failure, as the parser's historical form reports one.
std::optional<std::uint32_t> parseClassicIPv4(std::string_view text) {
    const std::string terminated(text);
    in_addr address{};
    if (inet_aton(terminated.c_str(), &address) == 0) return std::nullopt;
    const std::uint32_t bits = ntohl(address.s_addr);
    if (bits == 0xFFFFFFFFu) return std::nullopt;
    return bits;
}

bool inNetwork(std::uint32_t address, std::uint32_t network, int prefixLength) {
    const std::uint32_t mask = prefixLength == 0 ? 0 : 0xFFFFFFFFu << (32 - prefixLength);
    return (address & mask) == network;
}

std::string dotted(std::uint32_t bits) {
    return std::to_string(bits >> 24) + "." + std::to_string((bits >> 16) & 0xFF) + "." +
           std::to_string((bits >> 8) & 0xFF) + "." + std::to_string(bits & 0xFF);
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

int sign(int n) {
    return (n > 0) - (n < 0);
}

}  // namespace

bool isEthernetAddress(std::string_view text) {
    if (text.size() != 17) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool ok = i % 3 == 2 ? text[i] == ':' : std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
        if (!ok) return false;
    }
    return true;
}

int ipAddressCompare(std::string_view a, std::string_view b) {
    const ParsedAddress x = parseAddress(a);
    const ParsedAddress y = parseAddress(b);
    if (x.family == ParsedAddress::None || y.family == ParsedAddress::None) return sign(a.compare(b));
    if (x.family != y.family) return x.family == ParsedAddress::V4 ? -1 : 1;
    const std::size_t length = x.family == ParsedAddress::V4 ? 4 : 16;
    return sign(std::memcmp(x.bytes.data(), y.bytes.data(), length));
}

bool isPrivateIPAddress(std::string_view text) {
    const auto address = parseIPv4(text);
    if (!address) return false;
    return inNetwork(*address, 0x0A000000u, 8) || inNetwork(*address, 0xAC100000u, 12) ||
           inNetwork(*address, 0xA9FE0000u, 16) || inNetwork(*address, 0xC0A80000u, 16) || *address == 0x7F000001u;
}

bool isSelfAssignedIPAddress(std::string_view text) {
    const ParsedAddress parsed = parseAddress(text);
    if (parsed.family == ParsedAddress::V4) return parsed.bytes[0] == 169 && parsed.bytes[1] == 254;
    if (parsed.family == ParsedAddress::V6) return parsed.bytes[0] == 0xFE && (parsed.bytes[1] & 0xC0) == 0x80;
    return false;
}

bool isLoopbackAddress(std::string_view text) {
    if (equalsIgnoringAsciiCase(text, "localhost")) return true;
    const ParsedAddress parsed = parseAddress(text);
    if (parsed.family == ParsedAddress::V4) return parsed.bytes[0] == 127;
    if (parsed.family == ParsedAddress::V6) {
        static constexpr std::array<std::uint8_t, 16> kLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return parsed.bytes == kLoopback;
    }
    return false;
}

bool isBroadcastIPAddressWithSubnetMask(std::string_view address, std::string_view mask) {
    const auto a = parseClassicIPv4(address);
    const auto m = parseClassicIPv4(mask);
    return a && m && (*a | *m) == 0xFFFFFFFFu;
}

std::optional<std::string> subnetMaskFromCIDRBits(std::string_view text) {
    const auto slash = text.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::int64_t bits = Value(text.substr(slash + 1)).int64Value();
    // A prefix length outside 1 to 32 names no mask; it must not wrap into a plausible one.
    if (bits < 1 || bits > 32) return std::nullopt;
    return dotted(0xFFFFFFFFu << (32 - bits));
}

std::optional<std::string> suggestedIPv4RouterAddressUsingSubnetMask(std::string_view address, std::string_view mask) {
    const auto a = parseClassicIPv4(address);
    const auto m = parseClassicIPv4(mask);
    if (!a || !m) return std::nullopt;
    const std::uint32_t network = *a & *m;
    return dotted((network & 0xFFFFFF00u) | ((network + 1) & 0xFFu));
}

}  // namespace corvane
