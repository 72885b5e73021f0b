#pragma once

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/CVActions/CVActionQueue.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <memory>
#include <string>
#include <string_view>

namespace corvane {

/// Catalogue entries that start, stop, restart, read and write a service. `service` is a display
/// name used only in the description. Each returns a new, unstarted action bound to `session`, which
/// the caller keeps alive; nothing is sent until the action starts. Thread-safe.
struct CORVANE_EXPORT CVServiceActions {
    using Session = std::shared_ptr<CVAdminSession>;
    using AdminAction = std::shared_ptr<CVAdminAction>;

    static AdminAction actionToGetStateOfServiceWithAdminPluginName(std::string_view plugin, const Session& session);
    static AdminAction actionToEnableService(std::string_view service, std::string_view plugin, const Session& session);
    static AdminAction actionToDisableService(std::string_view service, std::string_view plugin,
                                              const Session& session);
    static AdminAction actionToRestartService(std::string_view service, std::string_view plugin,
                                              const Session& session);
    static AdminAction actionToGetSettingsForService(std::string_view service, std::string_view plugin,
                                                     const Session& session);
    static AdminAction actionToSetConfiguration(const Dictionary& configuration, std::string_view service,
                                                std::string_view plugin, const Session& session);

    /// A queue that asks for the state and restarts the service only when it is "RUNNING"; its
    /// results are the restart reply then, else the state reply.
    static std::shared_ptr<CVActionQueue> actionToRestartRunningService(std::string_view service,
                                                                        std::string_view plugin,
                                                                        const Session& session);

    // Start shortcuts.
    static AdminAction actionToEnableAddressBookServiceWithSession(const Session& session);
    static AdminAction actionToEnableAFPFileServiceWithSession(const Session& session);
    static AdminAction actionToEnableCalendarServiceWithSession(const Session& session);
    static AdminAction actionToEnableDHCPServiceWithSession(const Session& session);
    static AdminAction actionToEnableDNSServiceWithSession(const Session& session);
    static AdminAction actionToEnableJabberServiceWithSession(const Session& session);
    static AdminAction actionToEnableMailServiceWithSession(const Session& session);
    static AdminAction actionToEnableSMBFileServiceWithSession(const Session& session);
    static AdminAction actionToEnableWebServiceWithSession(const Session& session);
    static AdminAction actionToEnableVPNServiceWithSession(const Session& session);
};

}  // namespace corvane
