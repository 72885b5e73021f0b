#include <CorvaneFoundation/Admin/Factory/CVDNSActions.h>

#include <CorvaneFoundation/Admin/Actions/CVWaitForBrisaRestartAdminAction.h>
#include <CorvaneFoundation/Admin/Factory/CVNetworkActions.h>
#include <CorvaneFoundation/Admin/Factory/CVServiceActions.h>
#include <CorvaneFoundation/Admin/Session/CVServerPluginNames.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/System/Network/NetworkServices.h>

#include "Admin/Factory/FactoryBuilder.h"
#include "System/Network/NetworkConfiguration.h"

#include <algorithm>

namespace corvane {

using namespace factory;

namespace {

constexpr std::string_view kLocalResolver = "127.0.0.1";
constexpr std::string_view kPublicViewName = "com.tarvik.CorvaneAdmin.DNS.public";

void logMalformedAddress(std::string_view address) {
    consoleLog(format("Failed to set up minimal DNS. The default interface IP (%@) is improperly formatted.", address));
}

void removeAll(std::vector<std::string>& list, std::string_view value) {
    std::erase_if(list, [&value](const std::string& entry) { return entry == value; });
}

/// The first element of `array` that is a dictionary whose `key` equals `value`.
Array::iterator findEntry(Array& array, std::string_view key, const Value& value) {
    return std::find_if(array.begin(), array.end(), [&](const Value& entry) {
        const Value* found = entry.isDictionary() ? entry.find(key) : nullptr;
        return found && *found == value;
    });
}

Array& arrayIn(Dictionary& dict, std::string_view key) {
    Value& value = dict[std::string(key)];
    if (!value.isArray()) value = Array{};
    return *value.array();
}

/// The minimal zone: the existing one completed, or a new one.
Dictionary hostZone(const Dictionary* view, const std::string& zoneName, const Dictionary& machine,
                    const Dictionary& nameServer, const std::string& address, const std::string& qualifiedName) {
    const Value* zones = nullptr;
    if (view)
        if (const auto it = view->find("primaryZones"); it != view->end()) zones = &it->second;
    const Value* existing = nullptr;
    if (zones && zones->isArray())
        for (const Value& zone : *zones->array())
            if (const Value* id = zone.isDictionary() ? zone.find("_id_") : nullptr; id && *id == Value(zoneName)) {
                existing = &zone;
                break;
            }
    if (!existing)
        return {{"_id_", zoneName},
                {"_newid_", true},
                {"allowZoneTransfer", false},
                {"expire", 604800},
                {"machines", Array{machine}},
                {"name", zoneName},
                {"nameservers", Array{nameServer}},
                {"negativeTimeToLive", 3600},
                {"retry", 3600},
                {"timeToLive", 10800}};

    Dictionary zone = *existing->dictionary();
    Array& machines = arrayIn(zone, "machines");
    if (auto it = findEntry(machines, "name", Value(qualifiedName)); it == machines.end()) {
        machines.emplace_back(machine);
    } else if (Dictionary* found = it->dictionary()) {
        Array& addresses = arrayIn(*found, "ipAddresses");
        if (findEntry(addresses, "ipAddress", Value(address)) == addresses.end())
            addresses.emplace_back(Dictionary{{"ipAddress", address}});
    }
    Array& nameServers = arrayIn(zone, "nameservers");
    if (findEntry(nameServers, "value", Value(qualifiedName)) == nameServers.end())
        nameServers.emplace_back(nameServer);
    return zone;
}

std::optional<std::string> textIn(const Dictionary& dict, std::string_view key) {
    const auto it = dict.find(key);
    if (it == dict.end() || !it->second.isString()) return std::nullopt;
    return *it->second.string();
}

}  // namespace

std::shared_ptr<CVAdminAction> CVDNSActions::actionToUpgradeDNSWithSession(const Session& session) {
    return adminAction(CVServerPluginNameDNS, command("upgradeDNSConfiguration", {{"dnsConfigurationFileVersion", 2}}),
                       localized("Upgrading DNS configuration"), session);
}

// ---- The queue

std::shared_ptr<CVActionQueue> CVDNSActions::actionToConfigureMinimalDNSWithHostName(
    const CVMinimalDNSSettings& settings, const Array& services, const Session& session) {
    auto primary = CVGetPrimaryConnectedNetworkServiceInServices(services);
    if (!primary) return nullptr;
    CVMinimalDNSSettings forPrimary = settings;
    forPrimary.networkService = std::move(*primary);
    return actionToConfigureMinimalDNSWithHostName(forPrimary, session);
}

std::shared_ptr<CVActionQueue> CVDNSActions::actionToConfigureMinimalDNSWithHostName(
    const CVMinimalDNSSettings& settings, const Session& session) {
    if (settings.hostName.empty()) return nullptr;
    Dictionary service = settings.networkService;

    // The local resolver first, then the user's and the DHCP servers.
    std::vector<std::string> dns = textsAtKeyPath(service, CVNetworkServiceDNSAddressesFromUserKeyPath);
    if (dns.empty() || dns.front() != kLocalResolver) dns.insert(dns.begin(), std::string(kLocalResolver));
    for (std::string& server : textsAtKeyPath(service, CVNetworkServiceDNSAddressesFromDHCPKeyPath))
        if (std::find(dns.begin(), dns.end(), server) == dns.end()) dns.push_back(std::move(server));
    setValueAtKeyPath(service, CVNetworkServiceDNSAddressesFromUserKeyPath, arrayOf(dns));

    const std::string* addressText = stringAtKeyPath(service, CVNetworkServiceIPv4AddressKeyPath);
    if (!addressText || !ipv4Octets(*addressText)) {
        logMalformedAddress(addressText ? *addressText : "(null)");
        return nullptr;
    }
    const std::string address = *addressText;

    std::vector<std::string> forwarders = settings.forwarders.empty() ? dns : settings.forwarders;
    if (const std::string* router = stringAtKeyPath(service, CVNetworkServiceIPv4RouterKeyPath);
        settings.brisaPassword && router && !router->empty())
        removeAll(forwarders, *router);
    removeAll(forwarders, kLocalResolver);
    removeAll(forwarders, address);

    auto queue = CVActionQueue::queue();
    Dictionary userInfo{{"IPv4Address", address}, {"hostName", settings.hostName}, {"forwarders", arrayOf(forwarders)}};
    putIfPresent(userInfo, "adminEmail", settings.adminEmail);
    auto read =
        adminAction(CVServerPluginNameDNS, command("readSettings"), localized("Configuring minimal DNS"), session);
    read->setUserInfo(std::move(userInfo));
    queue->queueAction(read, &CVDNSActions::shouldProceedPastDNSReadSettingsAction);
    queue->queueAction(CVServiceActions::actionToEnableDNSServiceWithSession(session));
    if (settings.brisaPassword) {
        std::vector<std::string> baseStationDNS{address};
        for (std::size_t i = 0; i < forwarders.size() && i < 2; ++i) baseStationDNS.push_back(forwarders[i]);
        queue->queueAction(CVNetworkActions::actionWithBrisaDescriptor(
            CVNetworkActions::actionToReserveIPAddress(address, baseStationDNS, session)));
        queue->queueAction(CVWaitForBrisaRestartAdminAction::actionWithSession(session));
    }
    queue->queueAction(CVNetworkActions::actionToSetNetworkService(service, session));
    return queue;
}

bool CVDNSActions::shouldProceedPastDNSReadSettingsAction(CVAction& readAction, CVActionQueue& queue) {
    auto* read = dynamic_cast<CVAdminAction*>(&readAction);
    if (!read || read->error()) return false;
    const Dictionary info = read->userInfo().value_or(Dictionary{});
    std::vector<std::string> forwarders;
    if (const auto it = info.find("forwarders"); it != info.end() && it->second.isArray())
        for (const Value& forwarder : *it->second.array())
            if (forwarder.isString()) forwarders.push_back(*forwarder.string());
    std::optional<Dictionary> current;
    if (const auto reply = read->results())
        if (const auto it = reply->find("configuration"); it != reply->end() && it->second.isDictionary())
            current = *it->second.dictionary();

    auto configuration = miniDNSConfigurationWithHostName(textIn(info, "hostName").value_or(""),
                                                          textIn(info, "IPv4Address").value_or(""), current, forwarders,
                                                          textIn(info, "adminEmail"));
    if (!configuration) return false;
    queue.queueActionAfterAction(
        adminAction(CVServerPluginNameDNS, command("writeSettings", {{"configuration", std::move(*configuration)}}),
                    localized("Configuring minimal DNS"), read->session()),
        readAction);
    return true;
}

// ---- The configuration

std::optional<Dictionary> CVDNSActions::miniDNSConfigurationWithHostName(
    std::string_view hostName, std::string_view ipv4Address, const std::optional<Dictionary>& dnsConfiguration,
    const std::vector<std::string>& forwarders, const std::optional<std::string>& adminEmail) {
    if (!dnsConfiguration || hostName.empty()) return std::nullopt;
    const auto octets = ipv4Octets(ipv4Address);
    if (!octets) {
        logMalformedAddress(ipv4Address);
        return std::nullopt;
    }
    const std::string address(ipv4Address);
    const std::string zoneName =
        hostName.find('.') == std::string_view::npos ? format("%@.private", hostName) : std::string(hostName);
    const std::string qualifiedName = zoneName + ".";
    const std::string reverseName =
        format("%@.%@.%@.%@.in-addr.arpa", (*octets)[3], (*octets)[2], (*octets)[1], (*octets)[0]);

    const Dictionary machine{{"ipAddresses", Array{Dictionary{{"ipAddress", address}}}}, {"name", qualifiedName}};
    const Dictionary nameServer{{"name", zoneName}, {"value", qualifiedName}};
    const Dictionary reverseZone{
        {"_id_", reverseName},
        {"_newid_", true},
        {"name", reverseName},
        {"nameservers", Array{Dictionary{{"name", reverseName}, {"value", qualifiedName}}}},
        {"reverseMappings", Array{Dictionary{{"ipAddress", address}, {"value", qualifiedName}}}}};

    const Dictionary* view = nullptr;
    if (const auto it = dnsConfiguration->find("views");
        it != dnsConfiguration->end() && it->second.isArray() && !it->second.array()->empty())
        view = it->second.array()->front().dictionary();
    const std::string viewID = (view ? textIn(*view, "_id_") : std::nullopt).value_or(std::string(kPublicViewName));

    Dictionary zone = hostZone(view, zoneName, machine, nameServer, address, qualifiedName);
    zone.insert_or_assign("selfResolvingHostname", true);
    putIfPresent(zone, "adminEmail", adminEmail);

    Dictionary result{{"views", Array{Dictionary{{"_id_", viewID},
                                                 {"primaryZones", Array{std::move(zone)}},
                                                 {"reverseZones", Array{reverseZone}}}}}};
    if (!forwarders.empty()) {
        std::vector<std::string> unique;
        for (const std::string& forwarder : forwarders)
            if (std::find(unique.begin(), unique.end(), forwarder) == unique.end()) unique.push_back(forwarder);
        result.insert_or_assign("forwarders", arrayOf(unique));
        result.insert_or_assign("acls", Array{Dictionary{{"name", std::string(kPublicViewName)},
                                                         {"addressMatchList", Array{"localnets"}}}});
    }
    return result;
}

}  // namespace corvane
