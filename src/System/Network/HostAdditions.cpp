#include <CorvaneFoundation/System/Network/HostAdditions.h>

#include <CorvaneFoundation/Categories/StringNetworkAdditions.h>
#include <CorvaneFoundation/Platform/Files.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <tuple>
#include <utility>
#include <vector>

namespace corvane {
namespace {

constexpr std::string_view kListenState = "0A";

/// The ordering key: scoped last, then texts that are no address, then the loopback ranks, then
/// private IPv4 after public addresses.
std::tuple<bool, bool, int, bool> accessibilityKey(std::string_view text) {
    const bool scoped = text.find('%') != std::string_view::npos;
    const std::string address(text);
    in_addr v4{};
    in6_addr v6{};
    const bool isV4 = inet_pton(AF_INET, address.c_str(), &v4) == 1;
    const bool isV6 = !isV4 && inet_pton(AF_INET6, address.c_str(), &v6) == 1;
    if (scoped || (!isV4 && !isV6)) return {scoped, true, 0, false};
    const int rank = address == "127.0.0.1" ? 1 : (isV6 && IN6_IS_ADDR_LOOPBACK(&v6) ? 2 : 0);
    return {false, false, rank, isV4 && isPrivateIPAddress(address)};
}

/// Adds the listening ports of one of /proc/net/tcp or /proc/net/tcp6; false when it cannot be read.
bool addListeningPorts(const char* table, IndexSet& ports) {
    auto contents = readFile(table, std::size_t{64} << 20);
    if (!contents) return false;
    std::string_view text(reinterpret_cast<const char*>(contents->data()), contents->size());
    bool header = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (std::exchange(header, false)) continue;
        // "  sl  local_address rem_address   st ...": the local address ends in ":PPPP" (hexadecimal).
        std::vector<std::string_view> fields;
        for (std::size_t i = 0; i < line.size() && fields.size() < 4;) {
            while (i < line.size() && line[i] == ' ') ++i;
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ') ++i;
            if (i > start) fields.push_back(line.substr(start, i - start));
        }
        if (fields.size() < 4 || fields[3] != kListenState) continue;
        const auto colon = fields[1].rfind(':');
        if (colon == std::string_view::npos) continue;
        unsigned port = 0;
        const auto digits = fields[1].substr(colon + 1);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), port, 16).ec == std::errc())
            ports.insert(port);
    }
    return true;
}

}  // namespace

std::optional<std::string> storedHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return std::nullopt;
    return std::string(name);
}

int compareAddressAccessibility(std::string_view a, std::string_view b) {
    const auto x = accessibilityKey(a), y = accessibilityKey(b);
    return x < y ? -1 : (y < x ? 1 : 0);
}

std::vector<std::string> addressesSortedByAccessibility(std::vector<std::string> addresses) {
    std::stable_sort(addresses.begin(), addresses.end(),
                     [](const std::string& a, const std::string& b) { return compareAddressAccessibility(a, b) < 0; });
    return addresses;
}

std::optional<IndexSet> CVGetListeningPorts() {
    IndexSet ports;
    const bool v4 = addListeningPorts("/proc/net/tcp", ports);
    const bool v6 = addListeningPorts("/proc/net/tcp6", ports);
    if (!v4 && !v6) return std::nullopt;
    return ports;
}

bool CVCheckAvailabilityOfPorts(const IndexSet& ports) {
    const auto listening = CVGetListeningPorts();
    if (!listening) return true;
    return std::none_of(ports.indexes().begin(), ports.indexes().end(),
                        [&](std::uint64_t port) { return listening->contains(port); });
}

}  // namespace corvane
