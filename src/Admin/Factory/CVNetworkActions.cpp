#include <CorvaneFoundation/Admin/Factory/CVNetworkActions.h>

#include <CorvaneFoundation/Admin/Session/CVServerPluginNames.h>
#include <CorvaneFoundation/Categories/StringAdditions.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/System/Network/NetworkServices.h>

#include "Admin/Factory/FactoryBuilder.h"
#include "System/Network/NetworkConfiguration.h"

namespace corvane {

using namespace factory;
using AdminAction = CVNetworkActions::AdminAction;

namespace {

std::shared_ptr<CVStatusCheckingAdminAction> applyNetworkServices(Array services, bool deleteMissing,
                                                                  const CVNetworkActions::Session& session) {
    auto action = std::make_shared<CVStatusCheckingAdminAction>(
        command("setNetworkServices", {{"networkServices", std::move(services)}, {"deleteMissing", deleteMissing}}),
        std::string(CVServerPluginNameConfig), session);
    action->setStatusCheckRequest(command("getSettingNetworkServicesStatus"));
    action->setStatusCheckFrequency(1.5);
    action->setDescription(localized("Configuring network"));
    return action;
}

AdminAction brisaAction(std::string_view plugin, Dictionary request, const CVNetworkActions::Session& session) {
    return adminAction(plugin, std::move(request), localized("Configuring Brisa"), session);
}

/// The client addresses of `range` inside the network of `address`; none when the address is no IPv4
/// address or the range passes 255.
std::optional<std::pair<std::string, std::string>> clientAddresses(const std::string* address,
                                                                   const CVClientAddressRange& range) {
    if (!address || !ipv4Octets(*address) || range.location > 255 || range.length > 255 - range.location)
        return std::nullopt;
    const std::string prefix = address->substr(0, address->rfind('.'));
    return std::pair{format("%@.%@", prefix, range.location), format("%@.%@", prefix, range.location + range.length)};
}

/// The integer value of a mask part as the daemon's reading gives it: leading digits, else 0.
long partValue(const std::string& part) {
    long value = 0;
    for (char c : part) {
        if (c < '0' || c > '9' || value > 100000) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

// ---- Network services and wireless networks

AdminAction CVNetworkActions::actionToGetNetworkServicesWithSession(const Session& session) {
    return adminAction(CVServerPluginNameConfig, command("getNetworkServices"), localized("Getting network interfaces"),
                       session);
}

std::shared_ptr<CVStatusCheckingAdminAction> CVNetworkActions::actionToSetNetworkService(const Dictionary& service,
                                                                                         const Session& session) {
    return applyNetworkServices(Array{service}, false, session);
}

std::shared_ptr<CVStatusCheckingAdminAction> CVNetworkActions::actionToSetNetworkServices(const Array& services,
                                                                                          const Session& session) {
    return applyNetworkServices(services, true, session);
}

AdminAction CVNetworkActions::actionToGetInternetGatewayDeviceWithSession(const Session& session) {
    return adminAction(CVServerPluginNameConfig,
                       command("evaluateNetwork", {{"includeHostNames", false}, {"includeGateway", true}}),
                       localized("Retrieving Internet gateway information"), session);
}

AdminAction CVNetworkActions::actionToGetAvailableWiFiNetworksWithSession(const Session& session) {
    return adminAction(CVServerPluginNameConfig, command("getAvailableWiFiNetworks"),
                       localized("Getting available wireless networks"), session);
}

AdminAction CVNetworkActions::actionToConnectToWiFiNetwork(const CVWiFiConnection& connection, const Session& session) {
    if (!connection.network) return nullptr;
    auto archive = KeyedArchiver::archive(*connection.network);
    if (!archive) return nullptr;
    return adminAction(CVServerPluginNameConfig,
                       command("connectToWiFiNetwork", {{"network", std::move(*archive)},
                                                        {"interface", connection.interfaceName.value_or("")},
                                                        {"password", connection.password.value_or("")}}),
                       localized("Connecting to network"), session);
}

// ---- The base station

AdminAction CVNetworkActions::actionToReserveIPAddress(const std::optional<std::string>& address,
                                                       const std::optional<std::vector<std::string>>& dnsServers,
                                                       const Session& session) {
    Dictionary request = command("setIGDSettings");
    if (address) {
        request.insert_or_assign("serverDHCPAddress", *address);
        request.insert_or_assign("serverDHCPName", localized("Server"));
    }
    if (dnsServers) request.insert_or_assign("dnsServers", arrayOf(*dnsServers));
    return brisaAction(CVServerPluginNameNetwork, std::move(request), session);
}

AdminAction CVNetworkActions::actionToSetDHCPDistributedDNSServers(const std::vector<std::string>& dnsServers,
                                                                   const Session& session) {
    return actionToReserveIPAddress(std::nullopt, dnsServers, session);
}

AdminAction CVNetworkActions::actionToReserveIPAddressWithBrisaAdminPassword(std::string_view password,
                                                                             const Session& session) {
    return brisaAction(CVServerPluginNameConfig,
                       command("configureBrisaBaseStation", {{"password", std::string(password)}}), session);
}

std::shared_ptr<CVActionQueue> CVNetworkActions::actionToEnableBrisaManagementWithPassword(std::string_view password,
                                                                                           const Session& session) {
    auto queue = CVActionQueue::queue();
    queue->setDescription(localized("Enabling Brisa management"));
    auto validate = adminAction(CVServerPluginNameNetwork,
                                command("setIGDPasswordForDevice", {{"password", std::string(password)}}),
                                localized("Validating Brisa password"), session);
    std::weak_ptr<CVAdminSession> weakSession = session;
    queue->queueAction(validate, [weakSession](CVAction& validated, CVActionQueue& running) {
        if (validated.error()) return false;
        running.queueAction(adminAction(CVServerPluginNameNetwork, command("manageCurrentIGD", {{"manage", true}}),
                                        localized("Enabling Brisa management"), weakSession.lock()));
        return true;
    });
    return queue;
}

std::shared_ptr<CVActionQueue> CVNetworkActions::actionWithBrisaDescriptor(
    const std::shared_ptr<CVAdminAction>& action) {
    if (!action) return nullptr;
    auto queue = CVActionQueue::queue();
    queue->setDescription(action->description());
    auto state = adminAction(CVServerPluginNameNetwork, command("getState", {{"variant", "withDetails"}}), std::nullopt,
                             action->session());
    queue->queueAction(state, [action](CVAction& stateAction, CVActionQueue& running) {
        const auto reply = stateAction.results();
        const Value* gateway = nullptr;
        if (reply)
            if (const auto it = reply->find("currentGateway"); it != reply->end()) gateway = &it->second;
        if (!gateway) return false;
        Dictionary request = action->request().value_or(Dictionary{});
        request.insert_or_assign("descriptor", *gateway);
        action->setRequest(std::move(request));
        running.queueActionAfterAction(action, stateAction);
        return true;
    });
    return queue;
}

// ---- DHCP and VPN

AdminAction CVNetworkActions::actionToAddDHCPGroupNamed(const CVDHCPGroup& group, const Session& session) {
    Dictionary subnet{{"_id_", makeUUIDString()},
                      {"_newid_", true},
                      {"descriptive_name", group.name},
                      {"net_range_start", group.fromAddress},
                      {"net_range_end", group.toAddress},
                      {"dhcp_domain_name_server", arrayOf(group.dnsServers)},
                      {"dhcp_enabled", true},
                      {"dhcp_domain_name", ""},
                      {"dhcp_ldap_url", Array{}},
                      {"lease_max", 3600},
                      {"WINS_node_type", "NOT_SET"},
                      {"WINS_NBDD_server", ""},
                      {"WINS_primary_server", ""},
                      {"WINS_secondary_server", ""},
                      {"WINS_scope_id", ""}};
    putIfPresent(subnet, "net_mask", group.subnetMask);
    putIfPresent(subnet, "selected_port_name", group.networkInterfaceName);
    putIfPresent(subnet, "dhcp_router", group.router);
    return adminAction(CVServerPluginNameDHCP,
                       command("writeSettings", {{"configuration", Dictionary{{"subnets", Array{std::move(subnet)}}}}}),
                       localized("Adding DHCP subnet"), session);
}

AdminAction CVNetworkActions::actionToAddDHCPGroupForNetworkInterface(const Dictionary& service,
                                                                      const CVClientAddressRange& range,
                                                                      const Session& session) {
    const std::string* address = stringAtKeyPath(service, CVNetworkServiceIPv4AddressKeyPath);
    const auto clients = clientAddresses(address, range);
    if (!clients) return nullptr;
    const std::string prefix = address->substr(0, address->rfind('.'));
    const std::string network = prefix.substr(0, prefix.rfind('.'));
    auto text = [&service](std::string_view keyPath) -> std::optional<std::string> {
        const std::string* value = stringAtKeyPath(service, keyPath);
        return value ? std::optional(*value) : std::nullopt;
    };
    return actionToAddDHCPGroupNamed({.name = localized("%@-net", network),
                                      .fromAddress = clients->first,
                                      .toAddress = clients->second,
                                      .subnetMask = text(CVNetworkServiceIPv4SubnetMaskKeyPath),
                                      .networkInterfaceName = text(CVNetworkServiceBSDNameKey),
                                      .dnsServers = dnsServersOf(service),
                                      .router = text(CVNetworkServiceIPv4RouterKeyPath)},
                                     session);
}

AdminAction CVNetworkActions::actionToConfigureVPNAccessToNetworkService(const CVVPNAccess& access,
                                                                         const Session& session) {
    const std::string* mask = stringAtKeyPath(access.networkService, CVNetworkServiceIPv4SubnetMaskKeyPath);
    const std::vector<std::string> parts = mask ? splitText(*mask, '.') : std::vector<std::string>{};
    if (parts.size() < 4) {
        consoleLog("Cannot create action to configure VPN because subnet mask is incomplete");
        return nullptr;
    }
    if (partValue(parts[3]) > 0) {
        consoleLog(
            "Cannot create action to configure VPN because subnet doesn't permit the 8-bit minimum for "
            "addressing.");
        return nullptr;
    }
    if (partValue(parts[0]) + partValue(parts[1]) + partValue(parts[2]) + partValue(parts[3]) <= 254) {
        consoleLog(
            format("Cannot create action to configure VPN because subnet mask %@ leaves too many host bits.", *mask));
        return nullptr;
    }
    const auto clients = clientAddresses(stringAtKeyPath(access.networkService, CVNetworkServiceIPv4AddressKeyPath),
                                         access.clientAddressRange);
    if (!clients) return nullptr;
    const Dictionary l2tp{{"DNS", Dictionary{{"OfferedServerAddresses", arrayOf(dnsServersOf(access.networkService))}}},
                          {"IPSec", Dictionary{{"AuthenticationMethod", "SharedSecret"}}},
                          {"IPv4", Dictionary{{"DestAddressRanges", Array{clients->first, clients->second}}}},
                          {"L2TP", Dictionary{{"IPSecSharedSecretValue", access.sharedSecret}}},
                          {"enabled", true}};
    return adminAction(CVServerPluginNameVPN,
                       command("writeSettings",
                               {{"configuration", Dictionary{{"Servers", Dictionary{{"com.tarvik.ppp.l2tp", l2tp}}}}}}),
                       localized("Configuring VPN"), session);
}

}  // namespace corvane
