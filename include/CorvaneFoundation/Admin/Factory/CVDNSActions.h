#pragma once

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/Admin/Factory/CVActionFactoryArguments.h>
#include <CorvaneFoundation/CVActions/CVActionQueue.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Catalogue entries for the DNS service, among them the minimal set-up that lets a server without DNS
/// resolve its own name: read the settings, write a zone for the host and a reverse zone for its
/// address, start DNS, [reserve the address on the base station and wait for it to restart,] and
/// point the network service at the local resolver. Thread-safe.
struct CORVANE_EXPORT CVDNSActions {
    using Session = std::shared_ptr<CVAdminSession>;

    static std::shared_ptr<CVAdminAction> actionToUpgradeDNSWithSession(const Session& session);

    /// The minimal set-up as one queue; null without a host name or for a service address that is no
    /// IPv4 address (after a console line).
    static std::shared_ptr<CVActionQueue> actionToConfigureMinimalDNSWithHostName(const CVMinimalDNSSettings& settings,
                                                                                  const Session& session);
    /// The same for the primary connected service of `services`; null when there is none.
    static std::shared_ptr<CVActionQueue> actionToConfigureMinimalDNSWithHostName(const CVMinimalDNSSettings& settings,
                                                                                  const Array& services,
                                                                                  const Session& session);

    /// The read step's test: on success it inserts the write of the minimal configuration right after
    /// `readAction`; it stops the queue when the read failed or no configuration can be built.
    static bool shouldProceedPastDNSReadSettingsAction(CVAction& readAction, CVActionQueue& queue);

    /// The configuration to write: only the host's zone (made, or completed) and its reverse zone in
    /// the first view, and the forwarders with their access list when there are any. Null without a
    /// current configuration or host name, or for an address that is no IPv4 address.
    static std::optional<Dictionary> miniDNSConfigurationWithHostName(std::string_view hostName,
                                                                      std::string_view ipv4Address,
                                                                      const std::optional<Dictionary>& dnsConfiguration,
                                                                      const std::vector<std::string>& forwarders,
                                                                      const std::optional<std::string>& adminEmail);
};

}  // namespace corvane
