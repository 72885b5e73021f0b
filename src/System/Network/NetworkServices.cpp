/*
 * Builds the dictionaries that describe network services, and picks services out of such lists. A
 * reading starts from the stored services and adds what the kernel, the Ethernet driver and the
 * resolver file report: addresses of automatic methods, media, MTU, carrier and name servers.
 * readNetworkServices runs this for a configuration that is already open, while
 * CVGetNetworkServices opens one first. The selection functions work on the finished dictionaries
 * alone, so their answers are as old as the list they are given.
 */
#include <CorvaneFoundation/System/Network/NetworkServices.h>

#include "System/Network/NetworkConfiguration.h"

#include <CorvaneFoundation/Categories/ArrayAdditions.h>
#include <CorvaneFoundation/Categories/StringNetworkAdditions.h>
#include <CorvaneFoundation/Platform/EthernetMedia.h>
#include <CorvaneFoundation/Platform/Files.h>

#include <sys/socket.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace corvane {
namespace {

constexpr std::string_view kOff = "Off";
constexpr std::string_view kManual = "Manual";
/// The IPv4 methods whose addresses a client leases, so that the kernel has them and the store does not.
constexpr std::string_view kLeasedMethods[] = {"DHCP", "INFORM", "BOOTP", "PPP"};
/// The IPv6 methods whose addresses the kernel finds by itself.
constexpr std::string_view kAutomaticIPv6Methods[] = {"Automatic", "LinkLocal"};

/// The resolver's servers and search domains, which hold for every connected service.
struct ResolverState {
    Array servers;
    Array searchDomains;
};

// A file that cannot be read gives empty lists, and the services are then reported without
// resolver values. Lines with other keywords, comments and blank lines match none of the tests.
ResolverState readResolverState() {
    ResolverState state;
    auto bytes = readFile("/etc/resolv.conf", std::size_t{1} << 20);
    if (!bytes) return state;
    std::istringstream lines(std::string(bytes->begin(), bytes->end()));
    std::string line, domain;
    std::vector<std::string> search;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string keyword, word;
        words >> keyword;
        if (keyword == "nameserver" && words >> word) state.servers.emplace_back(word);
        if (keyword == "domain" && words >> word) domain = word;
        if (keyword == "search") {
            // A later search line replaces an earlier one, as the resolver itself does it.
            search.clear();
            while (words >> word) search.push_back(word);
        }
    }
    // The domain goes after the search list, and only if it is not there yet: "domain home" with
    // "search lab office" gives lab, office, home.
    if (!domain.empty() && std::find(search.begin(), search.end(), domain) == search.end()) search.push_back(domain);
    state.searchDomains = Array(search.begin(), search.end());
    return state;
}

// Takes the key as it stands, whereas valueAtKeyPath splits it at dots. The pointer leads into
// `dict`.
const Value* member(const Dictionary& dict, std::string_view key) {
    const auto found = dict.find(key);
    return found == dict.end() ? nullptr : &found->second;
}

/// The last text of the array under `key`; null when there is none.
std::optional<std::string> lastText(const Dictionary& dict, std::string_view key) {
    const Value* value = member(dict, key);
    const Array* array = value ? value->array() : nullptr;
    // The test for an empty array has to come before back(), which needs at least one element.
    if (!array || array->empty() || !array->back().string()) return std::nullopt;
    return *array->back().string();
}

template <std::size_t N>
bool isOneOf(const std::string& text, const std::string_view (&list)[N]) {
    return std::find(std::begin(list), std::end(list), text) != std::end(list);
}

// Manual settings come from the store, leased ones from the kernel's link. Other methods yield the
// method alone, and a leased method without a link adds at most the client ID.
Dictionary readIPv4(const StoredNetworkProtocol& protocol, const LinkInfo* link) {
    if (!protocol.enabled) return {{"configMethod", std::string(kOff)}};
    Dictionary ipv4;
    const Dictionary& configuration = protocol.configuration;
    const std::string* method = stringAtKeyPath(configuration, "ConfigMethod");
    // Without a method the dictionary stays empty, and networkServicesAreReady will not count the
    // service as ready while it is enabled and linked.
    if (!method) return ipv4;
    ipv4["configMethod"] = *method;
    std::optional<std::string> address, mask, router;
    if (*method == kManual) {
        address = lastText(configuration, "Addresses");
        mask = lastText(configuration, "SubnetMasks");
        if (const std::string* r = stringAtKeyPath(configuration, "Router")) router = *r;
    } else if (isOneOf(*method, kLeasedMethods)) {
        if (const std::string* id = stringAtKeyPath(configuration, "DHCPClientID")) ipv4["dhcpClientID"] = *id;
        if (link) {
            if (auto addresses = listLinkAddresses(link->index, AF_INET); addresses && !addresses->empty()) {
                // Address and mask come from the same entry, the last one listed, so they belong
                // together.
                address = addresses->back().address;
                mask = maskOfPrefixLength(addresses->back().prefixLength);
            }
            // Two tests are needed: the query can fail, and it can succeed without finding a
            // router.
            if (auto r = defaultRouter(link->index, AF_INET); r && *r) router = **r;
        }
    }
    // Only values that were found become keys, so a missing key means unknown and is not reported
    // as an empty text.
    if (address) ipv4["address"] = *address;
    if (mask) ipv4["subnetMask"] = *mask;
    if (router) ipv4["router"] = *router;
    return ipv4;
}

Dictionary readIPv6(const StoredNetworkProtocol& protocol, const LinkInfo* link) {
    // The counterpart of applyIPv6, which stores "Off" as a disabled protocol. The stored method
    // is not looked at in this state.
    if (!protocol.enabled) return {{"configMethod", std::string(kOff)}};
    Dictionary ipv6;
    const Dictionary& configuration = protocol.configuration;
    const std::string* method = stringAtKeyPath(configuration, "ConfigMethod");
    if (!method) return ipv6;
    ipv6["configMethod"] = *method;
    if (*method == kManual) {
        if (auto address = lastText(configuration, "Addresses")) ipv6["address"] = *address;
        if (const Value* prefixes = member(configuration, "PrefixLength");
            prefixes && prefixes->array() && !prefixes->array()->empty())
            ipv6["prefixLength"] = prefixes->array()->back().int64Value();
        if (const std::string* router = stringAtKeyPath(configuration, "Router")) ipv6["router"] = *router;
    } else if (isOneOf(*method, kAutomaticIPv6Methods) && link) {
        auto addresses = listLinkAddresses(link->index, AF_INET6);
        if (addresses && !addresses->empty()) {
            const auto chosen = std::find_if(addresses->begin(), addresses->end(),
                                             [](const LinkAddress& a) { return !isSelfAssignedIPAddress(a.address); });
            // Takes the first address that is not self-assigned, and the first of all if there is
            // no other. With a self-assigned address listed before a routable one, the second is
            // reported.
            const LinkAddress& a = chosen == addresses->end() ? addresses->front() : *chosen;
            ipv6["address"] = a.address;
            ipv6["prefixLength"] = static_cast<std::int64_t>(a.prefixLength);
        }
        if (auto router = defaultRouter(link->index, AF_INET6); router && *router) ipv6["router"] = **router;
    }
    return ipv6;
}

Array optionsArray(const std::vector<std::string>& options) {
    return Array(options.begin(), options.end());
}

void readMedia(Dictionary& service, const LinkInfo& link, const StoredLinkSettings* settings) {
    // The method tells what was stored, while the medium below tells what the driver uses now; the
    // two can differ when a link has negotiated its own.
    service["mediaConfigMethod"] = settings && !settings->isAutomatic() ? "Manual" : "Automatic";
    if (auto media = readEthernetMedia(link.name)) {
        if (!media->current.subType.empty()) {
            service["mediaSubType"] = media->current.subType;
            service["mediaOptions"] = optionsArray(media->current.options);
        }
        if (!media->available.empty()) {
            Array subTypes;
            Dictionary options;
            for (const EthernetMedium& medium : media->available) {
                if (std::find(subTypes.begin(), subTypes.end(), Value(medium.subType)) == subTypes.end())
                    subTypes.emplace_back(medium.subType);
                // The driver lists each combination separately; here they are grouped by sub type.
                // 100baseTX with full-duplex, 100baseTX with half-duplex and a bare autoselect
                // give two sub types, with two option lists under 100baseTX and an empty list
                // under autoselect.
                Value& list = options[medium.subType];
                if (!list.array()) list = Array();
                if (!medium.options.empty()) list.array()->push_back(optionsArray(medium.options));
            }
            service["availableMediaSubTypes"] = std::move(subTypes);
            service["availableMediaOptions"] = std::move(options);
        }
    }
    // A value of 0 is left out, so readers of the dictionary see no MTU or limit instead of a
    // zero.
    if (link.mtu > 0) service["mtu"] = static_cast<std::int64_t>(link.mtu);
    if (link.minimumMTU > 0) service["minimumMTU"] = static_cast<std::int64_t>(link.minimumMTU);
    if (link.maximumMTU > 0) service["maximumMTU"] = static_cast<std::int64_t>(link.maximumMTU);
}

Dictionary readService(const StoredNetworkService& stored, const NetworkConfiguration& configuration,
                       const ResolverState& resolver) {
    const LinkInfo* link = configuration.link(stored.bsdName);
    const auto& reserved = configuration.stored.reservedLinks;
    Dictionary service{
        {"serviceID", stored.serviceID},
        {"bsdName", stored.bsdName},
        {"localizedName", localizedNetworkInterfaceString(stored.bsdName)},
        {"userDefinedName", stored.userDefinedName},
        {"reserved", std::find(reserved.begin(), reserved.end(), stored.bsdName) != reserved.end()},
        {"enabled", stored.enabled},
    };
    // The kernel's link decides the type when it exists. Otherwise the last stored layer stands
    // for it, and with no layers the type is "other".
    const std::string type =
        link ? std::string(interfaceType(link->kind))
             : (stored.layers.empty() ? std::string(CVNetworkInterfaceTypeOther) : stored.layers.back());
    service["type"] = type;
    service["layers"] = stored.layers.empty() ? Array{type} : Array(stored.layers.begin(), stored.layers.end());
    if (link) {
        if (!link->hardwareAddress.empty()) service["hardwareAddress"] = link->hardwareAddress;
        // Present only for a link the kernel has. Without one the key is missing, and
        // truthAtKeyPath reads that as false.
        service["activeLink"] = link->carrier;
        const auto settings = configuration.stored.links.find(stored.bsdName);
        readMedia(service, *link, settings == configuration.stored.links.end() ? nullptr : &settings->second);
    }
    if (stored.ipv4) service["ipv4"] = readIPv4(*stored.ipv4, link);
    if (stored.ipv6) service["ipv6"] = readIPv6(*stored.ipv6, link);
    Dictionary dns;
    if (stored.dns) {
        if (const Value* servers = member(stored.dns->configuration, "ServerAddresses"))
            dns["addressesFromUser"] = *servers;
        if (const Value* domains = member(stored.dns->configuration, "SearchDomains"))
            dns["searchDomainsFromUser"] = *domains;
    }
    // The resolver file does not say which service a server belongs to, so each enabled service
    // with a carrier gets the same lists. They have keys of their own, which applyDNS does not
    // read, so applying a reading does not turn them into user settings.
    if (link && link->carrier && stored.enabled) {
        if (!resolver.servers.empty()) dns["addressesFromDHCP"] = resolver.servers;
        if (!resolver.searchDomains.empty()) dns["searchDomainsFromDHCP"] = resolver.searchDomains;
    }
    // Set even when empty; applyDNS takes an empty dictionary as no change.
    service["dns"] = std::move(dns);
    return service;
}

// False also for an element that is no dictionary, so a true result proves that
// service.dictionary() can be dereferenced.
bool flag(const Value& service, std::string_view key) {
    const Dictionary* dict = service.dictionary();
    return dict && truthAtKeyPath(*dict, key);
}

}  // namespace

// The resolver file is read once for the whole list, so all services of one reading show the same
// state of it.
Array readNetworkServices(const NetworkConfiguration& configuration) {
    const ResolverState resolver = readResolverState();
    Array services;
    for (const StoredNetworkService& stored : configuration.stored.services)
        services.emplace_back(readService(stored, configuration, resolver));
    return services;
}

// Null means that the configuration could not be opened; an empty array means that it holds no
// services.
std::optional<Array> CVGetNetworkServices() {
    auto configuration = openNetworkConfiguration();
    if (!configuration) return std::nullopt;
    return readNetworkServices(*configuration);
}

// Takes the first Ethernet service in service order, whether or not it is enabled or has a link.
std::optional<Dictionary> CVGetPrimaryEthernetService() {
    const auto services = CVGetNetworkServices();
    if (!services) return std::nullopt;
    for (const Value& service : *services)
        if (const Dictionary* dict = service.dictionary()) {
            const std::string* type = stringAtKeyPath(*dict, CVNetworkServiceTypeKey);
            if (type && *type == CVNetworkInterfaceTypeEthernet) return *dict;
        }
    return std::nullopt;
}

// Service order decides here too. Services on reserved links are passed over, and null means that
// no service qualifies.
std::optional<Dictionary> CVGetPrimaryConnectedNetworkServiceInServices(const Array& services) {
    for (const Value& service : services)
        if (flag(service, CVNetworkServiceActiveLinkKey) && flag(service, CVNetworkServiceEnabledKey) &&
            !flag(service, CVNetworkServiceReservedKey))
            return *service.dictionary();
    return std::nullopt;
}

// Unlike the primary service above, reserved services are kept here, but only the listed interface
// types count.
Array CVGetAllConnectedNetworkServicesInServices(const Array& services) {
    static constexpr std::string_view kConnectable[] = {CVNetworkInterfaceTypeBond, CVNetworkInterfaceTypeEthernet,
                                                        CVNetworkInterfaceTypeFireWire, CVNetworkInterfaceTypeIEEE80211,
                                                        CVNetworkInterfaceTypeVLAN};
    return filter(services, [](const Value& service, std::size_t, bool&) {
        const Dictionary* dict = service.dictionary();
        const std::string* type = dict ? stringAtKeyPath(*dict, CVNetworkServiceTypeKey) : nullptr;
        return type && isOneOf(*type, kConnectable) && flag(service, CVNetworkServiceEnabledKey) &&
               flag(service, CVNetworkServiceActiveLinkKey);
    });
}

// Created on the first call and not destroyed, so the reference stays valid while other static
// objects are torn down at exit.
const Array& CVGetInterfaceTypesSupportingPPPoE() {
    static const Array* types =
        new Array{CVNetworkInterfaceTypeEthernet, CVNetworkInterfaceTypeFireWire, CVNetworkInterfaceTypeIEEE80211};
    return *types;
}

Array CVGetAllNetworkServicesInServicesNotMatchingServiceIDs(const Array& services, const Array& serviceIDs) {
    Array remaining;
    for (const Value& service : services) {
        const Dictionary* dict = service.dictionary();
        const Value* id = dict ? valueAtKeyPath(*dict, CVNetworkServiceServiceIDKey) : nullptr;
        // A service without an ID cannot match and therefore stays in the result. The order of the
        // input is kept.
        if (!id || std::find(serviceIDs.begin(), serviceIDs.end(), *id) == serviceIDs.end())
            remaining.push_back(service);
    }
    return remaining;
}

}  // namespace corvane
