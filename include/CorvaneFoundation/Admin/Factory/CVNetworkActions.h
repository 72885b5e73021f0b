#pragma once

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/Admin/Actions/CVStatusCheckingAdminAction.h>
#include <CorvaneFoundation/Admin/Factory/CVActionFactoryArguments.h>
#include <CorvaneFoundation/CVActions/CVActionQueue.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// Catalogue entries for network services, wireless networks, the base station ("Brisa"), DHCP
/// subnets and the VPN server. Network services are the dictionaries of System/Network. Each returns
/// a new, unstarted action bound to `session`, or null where a precondition fails. Thread-safe.
struct CORVANE_EXPORT CVNetworkActions {
    using Session = std::shared_ptr<CVAdminSession>;
    using AdminAction = std::shared_ptr<CVAdminAction>;

    static AdminAction actionToGetNetworkServicesWithSession(const Session& session);
    /// Applies one service ("deleteMissing" NO), polling the daemon every 1.5 seconds until done.
    static std::shared_ptr<CVStatusCheckingAdminAction> actionToSetNetworkService(const Dictionary& service,
                                                                                  const Session& session);
    /// Applies the whole list ("deleteMissing" YES), polling likewise.
    static std::shared_ptr<CVStatusCheckingAdminAction> actionToSetNetworkServices(const Array& services,
                                                                                   const Session& session);
    static AdminAction actionToGetInternetGatewayDeviceWithSession(const Session& session);
    static AdminAction actionToGetAvailableWiFiNetworksWithSession(const Session& session);
    /// Null without a network object, or when it cannot be archived.
    static AdminAction actionToConnectToWiFiNetwork(const CVWiFiConnection& connection, const Session& session);

    // The base station.
    static AdminAction actionToReserveIPAddress(const std::optional<std::string>& address,
                                                const std::optional<std::vector<std::string>>& dnsServers,
                                                const Session& session);
    static AdminAction actionToSetDHCPDistributedDNSServers(const std::vector<std::string>& dnsServers,
                                                            const Session& session);
    static AdminAction actionToReserveIPAddressWithBrisaAdminPassword(std::string_view password,
                                                                      const Session& session);
    /// Checks the password, then turns management on; stops at the first failure.
    static std::shared_ptr<CVActionQueue> actionToEnableBrisaManagementWithPassword(std::string_view password,
                                                                                    const Session& session);
    /// Runs `action` against the server's current gateway, on the action's session: asks the network
    /// plug-in for its state, then sends `action` with "descriptor" = the gateway. No gateway: the queue
    /// stops and `action` never runs.
    static std::shared_ptr<CVActionQueue> actionWithBrisaDescriptor(const std::shared_ptr<CVAdminAction>& action);

    // DHCP and VPN.
    static AdminAction actionToAddDHCPGroupNamed(const CVDHCPGroup& group, const Session& session);
    /// The subnet of the service's IPv4 address; null when that address is no IPv4 address or the range
    /// passes 255.
    static AdminAction actionToAddDHCPGroupForNetworkInterface(const Dictionary& service,
                                                               const CVClientAddressRange& range,
                                                               const Session& session);
    /// The L2TP server; null (after a console line) for a subnet mask that leaves fewer than 8 host
    /// bits or is incomplete, for a service address that is no IPv4 address, or a range past 255.
    static AdminAction actionToConfigureVPNAccessToNetworkService(const CVVPNAccess& access, const Session& session);
};

}  // namespace corvane
