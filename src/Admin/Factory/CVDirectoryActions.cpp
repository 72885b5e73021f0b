#include <CorvaneFoundation/Admin/Factory/CVDirectoryActions.h>

#include <CorvaneFoundation/Admin/Session/CVServerPluginNames.h>
#include <CorvaneFoundation/Platform/Format.h>

#include "Admin/Factory/FactoryBuilder.h"

#include <cctype>

namespace corvane {

using namespace factory;
using AdminAction = CVDirectoryActions::AdminAction;

namespace {

AdminAction directoryAction(Dictionary request, std::string_view description,
                            const CVDirectoryActions::Session& session) {
    return adminAction(CVServerPluginNameDirectoryServices, std::move(request), localized(description), session);
}

/// A value to store in a template at a key path; absent values leave the template as it is.
struct TemplateValue {
    std::string_view keyPath;
    std::optional<Value> value;
};

/// "writeSettings" with the template `name` filled with `values`; without "configuration" when the
/// template cannot be read.
Dictionary templateRequest(std::string_view name, std::initializer_list<TemplateValue> values) {
    auto configuration = directoryTemplate(name);
    if (!configuration) return command("writeSettings");
    for (const auto& [keyPath, value] : values)
        if (value) setValueAtKeyPath(*configuration, keyPath, *value);
    return command("writeSettings", {{"configuration", std::move(*configuration)}});
}

std::optional<Value> optionalText(const std::optional<std::string>& text) {
    return text ? std::optional<Value>(*text) : std::nullopt;
}

/// "name", "userName" and "password" of a binding (whose absent password is sent as "") or of a
/// credential check.
Dictionary serverKeys(std::string_view server, const std::optional<std::string>& user,
                      const std::optional<std::string>& password, bool binding) {
    Dictionary keys{{"name", std::string(server)}};
    putIfPresent(keys, "userName", user);
    putIfPresent(keys, "password", binding ? password.value_or("") : password);
    return keys;
}

}  // namespace

// ---- Binding and credentials

AdminAction CVDirectoryActions::actionToEnableAuthenticationMethods(const std::vector<std::string>& methods,
                                                                    const Session& session) {
    return directoryAction(command("enableAuthMechs", {{"authMechs", arrayOf(methods)}}),
                           "Enabling authentication methods", session);
}

AdminAction CVDirectoryActions::actionToAddODServer(const CVDirectoryServerBinding& binding, const Session& session) {
    if (binding.serverName.empty()) return nullptr;
    Dictionary keys = serverKeys(binding.serverName, binding.userName, binding.password, true);
    putIfPresent(keys, "computerID", binding.clientComputerID);
    keys.insert_or_assign("addCertificates", binding.addCertificates);
    keys.insert_or_assign("forceBind", true);
    return adminAction(CVServerPluginNameDirectoryServices, command("addODServer", std::move(keys)),
                       localized("Binding to server %@", binding.serverName), session);
}

AdminAction CVDirectoryActions::actionToBindToADServer(const CVDirectoryServerBinding& binding,
                                                       const Session& session) {
    if (binding.serverName.empty()) return nullptr;
    Dictionary keys = serverKeys(binding.serverName, binding.userName, binding.password, true);
    putIfPresent(keys, "computerID", binding.clientComputerID);
    return adminAction(CVServerPluginNameDirectoryServices, command("bindToADServer", std::move(keys)),
                       localized("Binding to server %@", binding.serverName), session);
}

AdminAction CVDirectoryActions::actionToGetInfoForDirectoryServer(std::string_view serverName, const Session& session) {
    if (serverName.empty()) return nullptr;
    return directoryAction(command("getODServerProperties", {{"name", std::string(serverName)}}),
                           "Getting directory server information", session);
}

AdminAction CVDirectoryActions::actionToValidateCredentialsForADServer(const CVDirectoryCredentials& credentials,
                                                                       const Session& session) {
    if (credentials.serverName.empty() || credentials.userName.empty()) return nullptr;
    Dictionary keys = serverKeys(credentials.serverName, credentials.userName, credentials.password, false);
    putIfPresent(keys, "clientComputerID", credentials.clientComputerID);
    return directoryAction(command("validateADCredentials", std::move(keys)), "Validating credentials", session);
}

AdminAction CVDirectoryActions::actionToValidateCredentialsForODServer(const CVDirectoryCredentials& credentials,
                                                                       const Session& session) {
    if (credentials.serverName.empty() || credentials.userName.empty()) return nullptr;
    return directoryAction(command("validateODCredentials", serverKeys(credentials.serverName, credentials.userName,
                                                                       credentials.password, false)),
                           "Validating credentials", session);
}

// ---- Master, replica, standalone and connected

AdminAction CVDirectoryActions::actionToCreateLDAPMasterWithDirAdminFullName(const CVDirectoryMasterSettings& settings,
                                                                             const Session& session) {
    return directoryAction(
        templateRequest("ODMasterConfiguration",
                        {{"LDAPMasterInfo.LDAPMasterAdminRealName", settings.adminFullName},
                         {"LDAPMasterInfo.LDAPMasterAdminName", settings.adminShortName},
                         {"LDAPMasterInfo.LDAPMasterAdminPassword", settings.adminPassword},
                         {"LDAPMasterInfo.LDAPMasterAdminUID", format("%@", settings.adminUID)},
                         {"LDAPMasterInfo.LDAPMasterRealmName", settings.kerberosRealm},
                         {"LDAPMasterInfo.LDAPMasterSearchBase", settings.searchBase},
                         {"LDAPMasterInfo.LDAPCertAuthName", optionalText(settings.certAuthName)},
                         {"LDAPMasterInfo.LDAPCertOrgName", optionalText(settings.certOrgName)},
                         {"LDAPMasterInfo.LDAPCertAdminEmail", optionalText(settings.certAdminEmail)}}),
        "Creating Open Directory master", session);
}

AdminAction CVDirectoryActions::actionToCreateLDAPMasterWithHostName(std::string_view hostName,
                                                                     std::string_view adminPassword,
                                                                     const Session& session) {
    std::string realm(hostName);
    for (char& c : realm) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::string> components;
    for (const std::string& label : splitText(hostName, '.')) components.push_back("dc=" + label);
    return actionToCreateLDAPMasterWithDirAdminFullName({.adminFullName = "Directory Administrator",
                                                         .adminShortName = "diradmin",
                                                         .adminPassword = std::string(adminPassword),
                                                         .adminUID = 1000,
                                                         .kerberosRealm = realm,
                                                         .searchBase = joinTexts(components, ",")},
                                                        session);
}

std::shared_ptr<CVStatusCheckingAdminAction> CVDirectoryActions::actionToConfigureAsReplicaOfDirectoryServer(
    const CVDirectoryReplicaSettings& settings, const Session& session) {
    auto action = std::make_shared<CVStatusCheckingAdminAction>(
        templateRequest("ODReplicaConfiguration",
                        {{"LDAPReplicaInfo.LDAPReplicaMasterAddress", settings.masterAddress},
                         {"LDAPReplicaInfo.LDAPReplicaMasterRootPass", settings.rootPassword},
                         {"LDAPReplicaInfo.LDAPReplicaReplicaAdminName", settings.adminShortName},
                         {"LDAPReplicaInfo.LDAPReplicaReplicaAdminPass", settings.adminPassword},
                         {"LDAPReplicaInfo.LDAPCertAdminEmail", optionalText(settings.certAdminEmail)}}),
        std::string(CVServerPluginNameDirectoryServices), session);
    action->setDescription(localized("Creating Open Directory replica"));
    action->setStatusCheckRequest(command("readProgress"));
    action->setStatusCheckDescription(localized("Checking replica creation status"));
    action->setPercentCompleteResponseKey("percentComplete");
    action->setProgressCompleteResponseKey("ProgressDone");
    return action;
}

AdminAction CVDirectoryActions::actionToPromoteReplicaToMasterDirectoryServerWithDirAdminShortName(
    const CVReplicaPromotionSettings& settings, const Session& session) {
    return directoryAction(
        templateRequest("ODReplicaToMasterPromotionConfiguration",
                        {{"LDAPMasterInfo.LDAPMasterAdminName", settings.adminShortName},
                         {"LDAPMasterInfo.LDAPMasterAdminPassword", settings.adminPassword},
                         {"LDAPMasterInfo.LDAPArchiveImagePath", optionalText(settings.certArchivePath)},
                         {"LDAPMasterInfo.LDAPArchiveImagePassword", optionalText(settings.certArchivePassword)}}),
        "Promoting replica to master", session);
}

AdminAction CVDirectoryActions::actionToConfigureAsStandaloneDirectoryServerWithSession(const Session& session) {
    return directoryAction(templateRequest("ODStandaloneConfiguration", {}), "Configuring as standalone", session);
}

AdminAction CVDirectoryActions::actionToConfigureAsConnectedDirectoryServerWithSession(const Session& session) {
    return directoryAction(templateRequest("ODConnectedConfiguration", {}), "Configuring as connected", session);
}

AdminAction CVDirectoryActions::actionToDecommissionDirectoryServerReplicaWithRootPassword(
    const CVReplicaDecommissionSettings& settings, const Session& session) {
    const Dictionary notReplica{{"LDAPNotReplicaReplicaRootPass", settings.rootPassword},
                                {"LDAPNotReplicaReplicaAdminName", settings.adminShortName},
                                {"LDAPNotReplicaReplicaAdminPass", settings.adminPassword}};
    return directoryAction(
        templateRequest(settings.makeStandalone ? "ODStandaloneConfiguration" : "ODConnectedConfiguration",
                        {{"LDAPNotReplicaInfo", notReplica}}),
        settings.makeStandalone ? "Decommissioning replica and configuring as standalone"
                                : "Decommissioning replica and configuring as connected",
        session);
}

}  // namespace corvane
