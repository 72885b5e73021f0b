#include "System/Network/NetworkConfiguration.h"

#include <CorvaneFoundation/Categories/StringNetworkAdditions.h>
#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/EthernetMedia.h>
#include <CorvaneFoundation/System/Network/NetworkServices.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace corvane {
namespace {

constexpr std::string_view kManual = "Manual";
constexpr std::string_view kAutomatic = "Automatic";

/// A stable identifier for what is named `seed`: a name-based UUID text, so that a reading of an
/// unstored configuration gives every link the same service identifier each time.
std::string identifierFor(std::string_view seed) {
    const std::string text = "CorvaneFoundation network " + std::string(seed);
    Bytes digest = sha1({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x50);
    digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);
    std::string id;
    for (int i = 0; i < 16; ++i) {
        char part[3];
        std::snprintf(part, sizeof part, "%02X", digest[static_cast<std::size_t>(i)]);
        id += part;
        if (i == 3 || i == 5 || i == 7 || i == 9) id += '-';
    }
    return id;
}

Array textArray(const std::vector<std::string>& texts) {
    return Array(texts.begin(), texts.end());
}

/// A protocol that holds what the link has now: its permanent addresses as manual ones, an automatic
/// method when a client leased them, or the method "Off" when it has none.
StoredNetworkProtocol describeIPv4(const LinkInfo& link) {
    auto addresses = listLinkAddresses(link.index, AF_INET);
    if (!addresses || addresses->empty()) return {.enabled = true, .configuration = {{"ConfigMethod", "Off"}}};
    const bool manual =
        std::all_of(addresses->begin(), addresses->end(), [](const LinkAddress& a) { return a.permanent; });
    Dictionary configuration{{"ConfigMethod", manual ? "Manual" : "DHCP"}};
    if (manual) {
        std::vector<std::string> texts, masks;
        for (const LinkAddress& a : *addresses) {
            texts.push_back(a.address);
            masks.push_back(maskOfPrefixLength(a.prefixLength));
        }
        configuration["Addresses"] = textArray(texts);
        configuration["SubnetMasks"] = textArray(masks);
        if (auto router = defaultRouter(link.index, AF_INET); router && *router) configuration["Router"] = **router;
    }
    return {.enabled = true, .configuration = std::move(configuration)};
}

StoredNetworkProtocol describeIPv6(const LinkInfo& link) {
    std::vector<LinkAddress> global;
    if (auto addresses = listLinkAddresses(link.index, AF_INET6))
        for (const LinkAddress& a : *addresses)
            if (a.permanent && !isSelfAssignedIPAddress(a.address)) global.push_back(a);
    if (global.empty()) return {.enabled = true, .configuration = {{"ConfigMethod", std::string(kAutomatic)}}};
    Array texts, prefixes;
    for (const LinkAddress& a : global) {
        texts.emplace_back(a.address);
        prefixes.emplace_back(static_cast<std::int64_t>(a.prefixLength));
    }
    Dictionary configuration{{"ConfigMethod", std::string(kManual)}, {"Addresses", texts}, {"PrefixLength", prefixes}};
    if (auto router = defaultRouter(link.index, AF_INET6); router && *router) configuration["Router"] = **router;
    return {.enabled = true, .configuration = std::move(configuration)};
}

StoredNetworkService describeLink(const LinkInfo& link) {
    return {.serviceID = identifierFor("service " + link.name),
            .userDefinedName = link.name,
            .enabled = link.administrativelyUp,
            .bsdName = link.name,
            .layers = {std::string(interfaceType(link.kind))},
            .ipv4 = describeIPv4(link),
            .ipv6 = describeIPv6(link),
            .dns = StoredNetworkProtocol{}};
}

std::vector<std::string> texts(const Dictionary& dict, std::string_view key) {
    std::vector<std::string> result;
    if (const Value* value = valueAtKeyPath(dict, key); value && value->array())
        for (const Value& element : *value->array())
            if (const std::string* text = element.string()) result.push_back(*text);
    return result;
}

/// The addresses and router that a manual protocol asks for.
Result<void> applyManual(const LinkInfo& link, int family, const Dictionary& configuration) {
    std::vector<LinkAddress> wanted;
    const auto addresses = texts(configuration, "Addresses");
    if (family == AF_INET) {
        const auto masks = texts(configuration, "SubnetMasks");
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const auto prefix = i < masks.size() ? prefixLengthOfMask(masks[i]) : std::optional<unsigned>(32);
            if (!prefix) return fail(errorFromErrno(EINVAL, "subnet mask " + masks[i]));
            wanted.push_back({.family = family, .address = addresses[i], .prefixLength = *prefix});
        }
    } else {
        const Value* prefixes = valueAtKeyPath(configuration, "PrefixLength");
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            const Array* list = prefixes ? prefixes->array() : nullptr;
            const std::int64_t prefix = list && i < list->size() ? (*list)[i].int64Value() : 64;
            if (prefix < 0 || prefix > 128) return fail(errorFromErrno(EINVAL, "IPv6 prefix length"));
            wanted.push_back(
                {.family = family, .address = addresses[i], .prefixLength = static_cast<unsigned>(prefix)});
        }
    }
    if (auto r = setLinkAddresses(link.index, family, wanted); !r) return r;
    const std::string* router = stringAtKeyPath(configuration, "Router");
    return setDefaultRouter(link.index, family, router && !router->empty() ? std::optional(*router) : std::nullopt);
}

Result<void> applyIPv4(const LinkInfo& link, const StoredNetworkProtocol& protocol) {
    const std::string* method = stringAtKeyPath(protocol.configuration, "ConfigMethod");
    if (!protocol.enabled || (method && *method == "Off")) {
        if (auto r = setDefaultRouter(link.index, AF_INET, std::nullopt); !r) return r;
        return setLinkAddresses(link.index, AF_INET, {});
    }
    if (method && *method == kManual) return applyManual(link, AF_INET, protocol.configuration);
    return {};
}

Result<void> applyIPv6(const LinkInfo& link, const StoredNetworkProtocol& protocol) {
    if (auto r = setLinkIPv6Enabled(link.name, protocol.enabled); !r || !protocol.enabled) return r;
    const std::string* method = stringAtKeyPath(protocol.configuration, "ConfigMethod");
    if (method && *method == kManual) return applyManual(link, AF_INET6, protocol.configuration);
    return {};
}

Result<void> applyLinkSettings(const LinkInfo& link, const StoredLinkSettings& settings) {
    if (settings.mtu != 0 && settings.mtu != link.mtu)
        if (auto r = setLinkMTU(link.index, settings.mtu); !r) return r;
    if (settings.mediaSubType.empty()) return {};
    const EthernetMedium wanted{settings.mediaSubType, settings.mediaOptions};
    if (auto media = readEthernetMedia(link.name); media && media->current == wanted) return {};
    return setEthernetMedium(link.name, wanted);
}

/// The link's state and addresses follow the first enabled service on it; with none, it goes down.
Result<void> applyLink(const LinkInfo& link, const NetworkConfiguration& configuration) {
    if (auto found = configuration.stored.links.find(link.name); found != configuration.stored.links.end())
        if (auto r = applyLinkSettings(link, found->second); !r) return r;
    const auto& services = configuration.stored.services;
    const auto active = std::find_if(services.begin(), services.end(), [&](const StoredNetworkService& s) {
        return s.bsdName == link.name && s.enabled;
    });
    if (active == services.end()) return link.administrativelyUp ? setLinkUp(link.index, false) : Result<void>();
    if (!link.administrativelyUp)
        if (auto r = setLinkUp(link.index, true); !r) return r;
    if (active->ipv4)
        if (auto r = applyIPv4(link, *active->ipv4); !r) return r;
    if (active->ipv6)
        if (auto r = applyIPv6(link, *active->ipv6); !r) return r;
    return {};
}

}  // namespace

const LinkInfo* NetworkConfiguration::link(std::string_view name) const {
    const auto found = std::find_if(links.begin(), links.end(), [&](const LinkInfo& l) { return l.name == name; });
    return found == links.end() ? nullptr : &*found;
}

Result<NetworkConfiguration> openNetworkConfiguration() {
    auto links = listLinks();
    if (!links) return fail(links.error());
    auto stored = loadStoredNetworkConfiguration();
    if (!stored) return fail(stored.error());
    NetworkConfiguration configuration{.stored = {}, .isStored = stored->has_value(), .links = std::move(*links)};
    if (*stored) {
        configuration.stored = std::move(**stored);
        return configuration;
    }
    configuration.stored.setID = identifierFor("set");
    for (const LinkInfo& link : configuration.links)
        if (link.kind != LinkKind::Loopback) configuration.stored.services.push_back(describeLink(link));
    return configuration;
}

Result<void> commitNetworkConfiguration(const NetworkConfiguration& configuration) {
    if (auto r = storeNetworkConfiguration(configuration.stored); !r) return r;
    std::set<std::string, std::less<>> managed;
    for (const StoredNetworkService& service : configuration.stored.services) managed.insert(service.bsdName);
    for (const LinkInfo& link : configuration.links)
        if (managed.count(link.name))
            if (auto r = applyLink(link, configuration); !r) return r;
    return {};
}

std::string_view interfaceType(LinkKind kind) {
    switch (kind) {
        case LinkKind::Ethernet:
            return CVNetworkInterfaceTypeEthernet;
        case LinkKind::Wireless:
            return CVNetworkInterfaceTypeIEEE80211;
        case LinkKind::Bridge:
            return CVNetworkInterfaceTypeBridge;
        case LinkKind::Bond:
            return CVNetworkInterfaceTypeBond;
        case LinkKind::Vlan:
            return CVNetworkInterfaceTypeVLAN;
        case LinkKind::PointToPoint:
            return CVNetworkInterfaceTypePPP;
        case LinkKind::FireWire:
            return CVNetworkInterfaceTypeFireWire;
        case LinkKind::Loopback:
        case LinkKind::Other:
            break;
    }
    return CVNetworkInterfaceTypeOther;
}

const Value* valueAtKeyPath(const Dictionary& dict, std::string_view keyPath) {
    const Dictionary* current = &dict;
    for (;;) {
        const auto dot = keyPath.find('.');
        const auto found = current->find(keyPath.substr(0, dot));
        if (found == current->end()) return nullptr;
        if (dot == std::string_view::npos) return &found->second;
        current = found->second.dictionary();
        if (!current) return nullptr;
        keyPath.remove_prefix(dot + 1);
    }
}

const std::string* stringAtKeyPath(const Dictionary& dict, std::string_view keyPath) {
    const Value* value = valueAtKeyPath(dict, keyPath);
    return value ? value->string() : nullptr;
}

bool truthAtKeyPath(const Dictionary& dict, std::string_view keyPath) {
    const Value* value = valueAtKeyPath(dict, keyPath);
    return value && value->isNumber() && value->boolValue();
}

std::optional<unsigned> prefixLengthOfMask(std::string_view mask) {
    in_addr address{};
    if (inet_pton(AF_INET, std::string(mask).c_str(), &address) != 1) return std::nullopt;
    const std::uint32_t bits = ntohl(address.s_addr);
    const unsigned ones = static_cast<unsigned>(__builtin_popcount(bits));
    const std::uint32_t expected = ones == 0 ? 0 : ~std::uint32_t{0} << (32 - ones);
    if (bits != expected) return std::nullopt;
    return ones;
}

std::string maskOfPrefixLength(unsigned prefixLength) {
    const std::uint32_t bits = prefixLength == 0 ? 0 : ~std::uint32_t{0} << (32 - std::min(prefixLength, 32U));
    in_addr address{htonl(bits)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

}  // namespace corvane
