#include <CorvaneFoundation/Admin/Factory/CVServiceActions.h>

#include <CorvaneFoundation/Admin/Session/CVServerPluginNames.h>

#include "Admin/Factory/FactoryBuilder.h"

namespace corvane {

using namespace factory;
using AdminAction = CVServiceActions::AdminAction;

namespace {

AdminAction setState(std::string_view state, std::string_view format, std::string_view service, std::string_view plugin,
                     const CVServiceActions::Session& session) {
    return adminAction(plugin, command("setState", {{"state", std::string(state)}}), localized(format, service),
                       session);
}

/// A start shortcut: the start entry for the localized `service`, described as `description` when given.
AdminAction start(std::string_view service, std::string_view plugin, const CVServiceActions::Session& session,
                  std::optional<std::string_view> description = {}) {
    auto action = CVServiceActions::actionToEnableService(localized(service), plugin, session);
    if (description) action->setDescription(localized(*description));
    return action;
}

}  // namespace

// ---- Generic service operations

AdminAction CVServiceActions::actionToGetStateOfServiceWithAdminPluginName(std::string_view plugin,
                                                                           const Session& session) {
    return adminAction(plugin, command("getState"), localized("Getting service state"), session);
}

AdminAction CVServiceActions::actionToEnableService(std::string_view service, std::string_view plugin,
                                                    const Session& session) {
    return setState("START", "Starting %@ service", service, plugin, session);
}

AdminAction CVServiceActions::actionToDisableService(std::string_view service, std::string_view plugin,
                                                     const Session& session) {
    return setState("STOP", "Stopping %@ service", service, plugin, session);
}

AdminAction CVServiceActions::actionToRestartService(std::string_view service, std::string_view plugin,
                                                     const Session& session) {
    return setState("RESTART", "Restarting %@ service", service, plugin, session);
}

AdminAction CVServiceActions::actionToGetSettingsForService(std::string_view service, std::string_view plugin,
                                                            const Session& session) {
    return adminAction(plugin, command("readSettings"), localized("Getting %@ settings", service), session);
}

AdminAction CVServiceActions::actionToSetConfiguration(const Dictionary& configuration, std::string_view service,
                                                       std::string_view plugin, const Session& session) {
    return adminAction(plugin, command("writeSettings", {{"configuration", configuration}}),
                       localized("Setting %@ settings", service), session);
}

std::shared_ptr<CVActionQueue> CVServiceActions::actionToRestartRunningService(std::string_view service,
                                                                               std::string_view plugin,
                                                                               const Session& session) {
    auto queue = CVActionQueue::queue();
    std::weak_ptr<CVAdminSession> weakSession = session;
    auto restartIfRunning = [service = std::string(service), plugin = std::string(plugin), weakSession](
                                CVAction& state, CVActionQueue& running) {
        const auto results = state.results();
        if (!results) return true;
        const auto it = results->find("state");
        if (it == results->end() || it->second != Value("RUNNING")) {
            running.setResults(results);
            return true;
        }
        // The queue hears the restart's outcome before it ends, so its results are in place by then.
        running.queueActionAfterAction(actionToRestartService(service, plugin, weakSession.lock()), state,
                                       [](CVAction& restart, CVActionQueue& owner) {
                                           owner.setResults(restart.results());
                                           return !restart.error();
                                       });
        return true;
    };
    queue->queueAction(actionToGetStateOfServiceWithAdminPluginName(plugin, session), std::move(restartIfRunning));
    return queue;
}

// ---- Start shortcuts

AdminAction CVServiceActions::actionToEnableAddressBookServiceWithSession(const Session& session) {
    return start("Contacts", CVServerPluginNameAddressBook, session, "Starting Contacts");
}
AdminAction CVServiceActions::actionToEnableAFPFileServiceWithSession(const Session& session) {
    return start("AFP file", CVServerPluginNameAFP, session);
}
AdminAction CVServiceActions::actionToEnableCalendarServiceWithSession(const Session& session) {
    return start("calendar", CVServerPluginNameCalendar, session, "Starting Calendar");
}
AdminAction CVServiceActions::actionToEnableDHCPServiceWithSession(const Session& session) {
    return start("DHCP", CVServerPluginNameDHCP, session);
}
AdminAction CVServiceActions::actionToEnableDNSServiceWithSession(const Session& session) {
    return start("DNS", CVServerPluginNameDNS, session);
}
AdminAction CVServiceActions::actionToEnableJabberServiceWithSession(const Session& session) {
    return start("Messages", CVServerPluginNameJabber, session, "Starting Messages service");
}
AdminAction CVServiceActions::actionToEnableMailServiceWithSession(const Session& session) {
    return start("Mail", CVServerPluginNameMail, session, "Starting Mail Server");
}
AdminAction CVServiceActions::actionToEnableSMBFileServiceWithSession(const Session& session) {
    return start("SMB file", CVServerPluginNameSMB, session);
}
AdminAction CVServiceActions::actionToEnableWebServiceWithSession(const Session& session) {
    return start("web", CVServerPluginNameWeb, session);
}
AdminAction CVServiceActions::actionToEnableVPNServiceWithSession(const Session& session) {
    return start("VPN", CVServerPluginNameVPN, session);
}

}  // namespace corvane
