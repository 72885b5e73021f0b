#include <CorvaneFoundation/Admin/Factory/CVSystemActions.h>

#include <CorvaneFoundation/Admin/Session/CVServerPluginNames.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/MainBundle.h>

#include "Admin/Factory/FactoryBuilder.h"

#include <chrono>

namespace corvane {

using namespace factory;
using AdminAction = CVSystemActions::AdminAction;

namespace {

/// "writeSettings" to the info plug-in without details, with `configuration` when given.
AdminAction infoSettings(std::optional<Dictionary> configuration, std::string_view description,
                         const CVSystemActions::Session& session) {
    Dictionary request = command("writeSettings", {{"getDetails", false}});
    if (configuration) request.insert_or_assign("configuration", std::move(*configuration));
    return adminAction(CVServerPluginNameInfo, std::move(request), localized(description), session);
}

AdminAction infoSwitch(std::string_view key, bool enabled, std::string_view enabling, std::string_view disabling,
                       const CVSystemActions::Session& session) {
    return infoSettings(Dictionary{{std::string(key), enabled}}, enabled ? enabling : disabling, session);
}

/// The reply's percentage is read in single precision and compared with this double: 99.99 itself,
/// a little less as a float, still counts as pending.
constexpr double kSetupExtrasDone = 99.99;

/// The seven hours after which the setup-extras queue stops asking.
constexpr std::chrono::seconds kSetupExtrasPatience{25200};

/// The test of each setup-extras status request: asks again after a pause while the job is pending.
CVActionQueue::ShouldProceed setupExtrasTest(const std::weak_ptr<CVAdminSession>& session, Clock::TimePoint started) {
    return [session, started](CVAction& status, CVActionQueue& queue) {
        if (auto error = status.error()) {
            consoleLog(format("actionToGetSetupExtrasStatusWhilePending error = %@", error->description()));
            return false;
        }
        const auto results = status.results();
        const Value* percent = nullptr;
        if (results)
            if (const auto it = results->find("percentComplete"); it != results->end()) percent = &it->second;
        const bool pending =
            percent && percent->isNumber() && static_cast<float>(percent->doubleValue()) < kSetupExtrasDone;
        if (pending && currentClock().now() - started < kSetupExtrasPatience) {
            auto pause = CVAction::actionWithExecutionBlock([](CVAction&) -> std::optional<Error> {
                currentClock().sleepFor(std::chrono::seconds(1));
                return std::nullopt;
            });
            pause->setDescription(localized("Getting setup extras status"));
            queue.queueAction(pause);
            queue.queueAction(
                adminAction(CVServerPluginNameConfig, command("getSetupExtrasStatus"), std::nullopt, session.lock()),
                setupExtrasTest(session, started));
            return true;
        }
        queue.setResults(results);
        return true;
    };
}

}  // namespace

AdminAction CVSystemActions::actionToSetRemoteAdministrationState(bool enabled, const Session& session) {
    return infoSwitch("enableRemoteAdministration", enabled, "Enabling remote administration",
                      "Disabling remote administration", session);
}

AdminAction CVSystemActions::actionToSetRemoteManagementState(bool enabled, const Session& session) {
    return infoSwitch("enablePVW", enabled, "Enabling remote management", "Disabling remote management", session);
}

AdminAction CVSystemActions::actionToSetSSHState(bool enabled, const Session& session) {
    return infoSwitch("enableSSH", enabled, "Enabling remote login", "Disabling remote login", session);
}

AdminAction CVSystemActions::actionToSetScreenSharingState(bool enabled, const Session& session) {
    return adminAction(CVServerPluginNameConfig,
                       command("setScreenSharingState", {{"state", enabled ? "START" : "STOP"}}),
                       localized(enabled ? "Starting screen sharing" : "Stopping screen sharing"), session);
}

AdminAction CVSystemActions::actionToSetTimeZone(std::string_view timeZoneName, const Value& cityRecord,
                                                 const Session& session) {
    return infoSettings(Dictionary{{"timeZone", std::string(timeZoneName)}, {"cityRecord", cityRecord}},
                        "Setting time zone", session);
}

AdminAction CVSystemActions::actionToSetNTPServer(const std::optional<std::string>& server, const Session& session) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(currentClock().wallNow().time_since_epoch());
    Dictionary configuration{{"currentTime", static_cast<std::uint64_t>(seconds.count())},
                             {"ntpTimeServe", server.has_value()},
                             {"ntpTimeSync", server.has_value()}};
    putIfPresent(configuration, "ntpServerName", server);
    return infoSettings(std::move(configuration), "Setting time server", session);
}

AdminAction CVSystemActions::actionToInvalidateInfoCacheWithSession(const Session& session) {
    return infoSettings(std::nullopt, "Clearing cached information", session);
}

AdminAction CVSystemActions::actionToGetEventMonitorConfigWithSession(const Session& session) {
    return adminAction(CVServerPluginNameInfo, command("getEventMonitorConfig"), std::nullopt, session);
}

AdminAction CVSystemActions::actionToSetEventMonitorConfig(const Dictionary& configuration, const Session& session) {
    return adminAction(CVServerPluginNameInfo, command("setEventMonitorConfig", {{"configuration", configuration}}),
                       std::nullopt, session);
}

AdminAction CVSystemActions::actionToGetHostNamesForIPAddress(const std::optional<std::string>& address,
                                                              const Session& session) {
    Dictionary request = command("getHostNamesForIPAddress");
    putIfPresent(request, "ipAddress", address);
    return adminAction(CVServerPluginNameConfig, std::move(request), localized("Getting host names for IP address"),
                       session);
}

AdminAction CVSystemActions::actionToGetHostNamesWithSession(const Session& session) {
    return actionToGetHostNamesForIPAddress(std::nullopt, session);
}

AdminAction CVSystemActions::actionToSetHostName(const CVComputerNames& names, const Session& session) {
    Dictionary request = command("setComputerNames");
    putIfPresent(request, "hostName", names.hostName);
    putIfPresent(request, "computerName", names.computerName);
    putIfPresent(request, "lumoName", names.lumoName);
    return adminAction(CVServerPluginNameConfig, std::move(request), localized("Setting computer name"), session);
}

AdminAction CVSystemActions::actionToResolveHostName(std::string_view hostName, const Session& session) {
    if (hostName.empty()) {
        consoleLog("Attempting to create validation action for empty hostname");
        return nullptr;
    }
    return adminAction(CVServerPluginNameConfig, command("resolveHostName", {{"hostName", std::string(hostName)}}),
                       localized("Resolving %@", hostName), session);
}

AdminAction CVSystemActions::actionToGetMXRecordsForHostName(std::string_view hostName, const Session& session) {
    return adminAction(CVServerPluginNameConfig,
                       command("getMXRecordsForHostName", {{"hostName", std::string(hostName)}}),
                       localized("Getting MX records"), session);
}

AdminAction CVSystemActions::actionToSetMailDomainName(std::string_view name, const Session& session) {
    if (name.empty()) {
        consoleLog("Attempting to set empty mail hostname...skipping");
        return nullptr;
    }
    std::vector<std::string> labels = splitText(name, '.');
    const std::string domain = labels.size() >= 3 ? labels[labels.size() - 2] + "." + labels.back() : std::string(name);
    return adminAction(
        CVServerPluginNameMail,
        command("writeSettings", {{"skipReadSettings", true},
                                  {"configuration", Dictionary{{"postfix", Dictionary{{"mydomain", domain}}}}}}),
        localized("Setting mail domain"), session);
}

AdminAction CVSystemActions::actionToRunChangeipWithPreviousIPAddress(const CVAddressChange& change,
                                                                      const Session& session) {
    Dictionary request = command("runChangeip");
    putIfPresent(request, "previousIPAddress", change.previousIPAddress);
    putIfPresent(request, "currentIPAddress", change.currentIPAddress);
    putIfPresent(request, "previousHostName", change.previousHostName);
    putIfPresent(request, "currentHostName", change.currentHostName);
    return adminAction(CVServerPluginNameConfig, std::move(request), localized("Updating services with host name"),
                       session);
}

AdminAction CVSystemActions::actionToEnableDefaultServiceSACLsWithSession(const Session& session) {
    return adminAction(CVServerPluginNameAccounts, command("createBasicSACLGroups"),
                       localized("Configuring service access controls"), session);
}

AdminAction CVSystemActions::actionToGetLumoInstanceNamesForServiceType(std::string_view serviceType,
                                                                        const Session& session) {
    return adminAction(CVServerPluginNameLumo,
                       command("getLumoInstanceNames", {{"serviceType", std::string(serviceType)}}),
                       localized("Discovering services"), session);
}

AdminAction CVSystemActions::actionToReadCAIdentitiesWithSession(const Session& session) {
    constexpr std::string_view key = "Reading CA Identities";
    const auto program = mainBundle();
    return adminAction(CVServerPluginNameCertificates, command("readCAIdentities"),
                       program ? program->localizedString(key) : std::string(key), session);
}

std::shared_ptr<CVActionQueue> CVSystemActions::actionToGetSetupExtrasStatusWhilePendingWithSession(
    const Session& session) {
    const Clock::TimePoint started = currentClock().now();
    auto queue = CVActionQueue::queue();
    queue->setDescription(localized("Getting setup extras status"));
    queue->queueAction(adminAction(CVServerPluginNameConfig, command("getSetupExtrasStatus"), std::nullopt, session),
                       setupExtrasTest(session, started));
    return queue;
}

}  // namespace corvane
