// Every single-request entry of the catalogue: its plug-in, its request and its description, and no
// secret of its request in the text that logs show.

#include <CorvaneFoundation/Admin/Factory/CVActionFactory.h>
#include <CorvaneFoundation/Platform/Bundle.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include "support/FakeAdminSession.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvane {
namespace {

using F = CVActionFactory;
using Session = std::shared_ptr<CVAdminSession>;
using Make = std::function<std::shared_ptr<CVAdminAction>(const Session&)>;

// One row of the table: a way to make an action and what that action must then report. `name`
// serves only to label a failure, which matters because many rows differ in little else.
struct Entry {
    const char* name;
    // A function and not a finished action, because each test has its own session and sets the
    // language before it makes and describes the action.
    Make make;
    const char* plugin;
    // Left empty for an action whose request cannot be written down in advance; the table test
    // then skips the comparison, so an empty request here does not claim that the action sends
    // nothing.
    Dictionary request;
    // Without a value the action must have no description at all, which is not the same as an
    // empty one. Both event monitor rows are of this kind.
    std::optional<std::string> description;
};

const Dictionary kService{
    {"bsdName", "eth0"},
    {"ipv4", Dictionary{{"address", "10.0.1.5"}, {"subnetMask", "255.255.255.0"}, {"router", "10.0.1.1"}}},
    {"dns", Dictionary{{"addressesFromUser", Array{"10.0.0.1"}}, {"addressesFromDHCP", Array{"10.0.0.2"}}}}};

/// The languages in which the library's texts are looked up, for as long as it lives.
struct PreferredLanguages {
    // The setting is global to the process, so an object of this type must stay alive while
    // descriptions are read.
    explicit PreferredLanguages(std::vector<std::string> languages) { setPreferredLanguages(std::move(languages)); }
    // Goes back to an empty list and not to the languages set before, so these objects are not
    // meant to be nested: the end of an inner one would also end the outer one's effect.
    ~PreferredLanguages() { setPreferredLanguages({}); }
    PreferredLanguages(const PreferredLanguages&) = delete;
    PreferredLanguages& operator=(const PreferredLanguages&) = delete;
};

/// The requests of the table, the first entries of which are the generic and start shortcuts.
std::vector<Entry> entries() {
    // The request that the enabling rows share. They differ in the plug-in that receives it and in
    // the description.
    const Dictionary start{{"command", "setState"}, {"state", "START"}};
    return {
        {"enable", [](auto& s) { return F::actionToEnableService("Web", "corvanemgr_web", s); }, "corvanemgr_web",
         start, "Starting Web service"},
        {"getState",
         [](auto& s) { return F::actionToGetStateOfServiceWithAdminPluginName("corvanemgr_web", s); },
         "corvanemgr_web",
         {{"command", "getState"}},
         "Getting service state"},
        {"disable",
         [](auto& s) { return F::actionToDisableService("Web", "corvanemgr_web", s); },
         "corvanemgr_web",
         {{"command", "setState"}, {"state", "STOP"}},
         "Stopping Web service"},
        {"restart",
         [](auto& s) { return F::actionToRestartService("Web", "corvanemgr_web", s); },
         "corvanemgr_web",
         {{"command", "setState"}, {"state", "RESTART"}},
         "Restarting Web service"},
        {"readSettings",
         [](auto& s) { return F::actionToGetSettingsForService("Web", "corvanemgr_web", s); },
         "corvanemgr_web",
         {{"command", "readSettings"}},
         "Getting Web settings"},
        {"writeSettings",
         [](auto& s) {
             // The outer braces make the dictionary and the inner ones its single entry. The
             // settings are not merged into the request but travel whole under "configuration".
             return F::actionToSetConfiguration({{"a", 1}}, "Web", "corvanemgr_web", s);
         },
         "corvanemgr_web",
         {{"command", "writeSettings"}, {"configuration", Dictionary{{"a", 1}}}},
         "Setting Web settings"},
        {"contacts", F::actionToEnableAddressBookServiceWithSession, "corvanemgr_addressbook", start,
         "Starting Contacts"},
        {"afp", F::actionToEnableAFPFileServiceWithSession, "corvanemgr_afp", start, "Starting AFP file service"},
        {"calendar", F::actionToEnableCalendarServiceWithSession, "corvanemgr_calendar", start, "Starting Calendar"},
        {"dhcp", F::actionToEnableDHCPServiceWithSession, "corvanemgr_dhcp", start, "Starting DHCP service"},
        {"dns", F::actionToEnableDNSServiceWithSession, "corvanemgr_dns", start, "Starting DNS service"},
        {"jabber", F::actionToEnableJabberServiceWithSession, "corvanemgr_jabber", start, "Starting Messages service"},
        {"mail", F::actionToEnableMailServiceWithSession, "corvanemgr_mail", start, "Starting Mail Server"},
        {"smb", F::actionToEnableSMBFileServiceWithSession, "corvanemgr_smb", start, "Starting SMB file service"},
        {"web", F::actionToEnableWebServiceWithSession, "corvanemgr_web", start, "Starting web service"},
        {"vpn", F::actionToEnableVPNServiceWithSession, "corvanemgr_vpn", start, "Starting VPN service"},

        {"remoteAdmin",
         [](auto& s) { return F::actionToSetRemoteAdministrationState(true, s); },
         "corvanemgr_info",
         {{"command", "writeSettings"},
          {"configuration", Dictionary{{"enableRemoteAdministration", true}}},
          {"getDetails", false}},
         "Enabling remote administration"},
        {"remoteManagement",
         [](auto& s) { return F::actionToSetRemoteManagementState(false, s); },
         "corvanemgr_info",
         {{"command", "writeSettings"}, {"configuration", Dictionary{{"enablePVW", false}}}, {"getDetails", false}},
         "Disabling remote management"},
        {"ssh",
         [](auto& s) { return F::actionToSetSSHState(true, s); },
         "corvanemgr_info",
         {{"command", "writeSettings"}, {"configuration", Dictionary{{"enableSSH", true}}}, {"getDetails", false}},
         "Enabling remote login"},
        {"screenSharing",
         [](auto& s) { return F::actionToSetScreenSharingState(false, s); },
         "corvanemgr_config",
         {{"command", "setScreenSharingState"}, {"state", "STOP"}},
         "Stopping screen sharing"},
        {"timeZone",
         [](auto& s) {
             // The city is passed as a dictionary of its own and is sent untouched as "cityRecord"
             // beside the zone's name.
             return F::actionToSetTimeZone("Europe/Zurich", Dictionary{{"city", "Bern"}}, s);
         },
         "corvanemgr_info",
         {{"command", "writeSettings"},
          {"configuration", Dictionary{{"timeZone", "Europe/Zurich"}, {"cityRecord", Dictionary{{"city", "Bern"}}}}},
          {"getDetails", false}},
         "Setting time zone"},
        {"invalidateCache",
         F::actionToInvalidateInfoCacheWithSession,
         "corvanemgr_info",
         {{"command", "writeSettings"}, {"getDetails", false}},
         "Clearing cached information"},
        {"getEventMonitor",
         F::actionToGetEventMonitorConfigWithSession,
         "corvanemgr_info",
         {{"command", "getEventMonitorConfig"}},
         std::nullopt},
        {"setEventMonitor",
         [](auto& s) {
             // The empty rules list has to be sent as it is: an empty array in a configuration is
             // a setting, not a missing value.
             return F::actionToSetEventMonitorConfig({{"rules", Array{}}}, s);
         },
         "corvanemgr_info",
         {{"command", "setEventMonitorConfig"}, {"configuration", Dictionary{{"rules", Array{}}}}},
         std::nullopt},
        {"reserve",
         [](auto& s) { return F::actionToReserveIPAddress("10.0.1.5", std::vector<std::string>{"1.1.1.1"}, s); },
         "corvanemgr_network",
         {{"command", "setIGDSettings"},
          {"serverDHCPAddress", "10.0.1.5"},
          {"serverDHCPName", "Server"},
          {"dnsServers", Array{"1.1.1.1"}}},
         "Configuring Brisa"},
        {"distributedDNS",
         [](auto& s) { return F::actionToSetDHCPDistributedDNSServers({"1.1.1.1"}, s); },
         "corvanemgr_network",
         {{"command", "setIGDSettings"}, {"dnsServers", Array{"1.1.1.1"}}},
         "Configuring Brisa"},
        {"brisaPassword",
         [](auto& s) { return F::actionToReserveIPAddressWithBrisaAdminPassword("b-secret", s); },
         "corvanemgr_config",
         {{"command", "configureBrisaBaseStation"}, {"password", "b-secret"}},
         "Configuring Brisa"},
        {"lumo",
         [](auto& s) { return F::actionToGetLumoInstanceNamesForServiceType("_afpovertcp._tcp", s); },
         "corvanemgr_lumo",
         {{"command", "getLumoInstanceNames"}, {"serviceType", "_afpovertcp._tcp"}},
         "Discovering services"},
        {"caIdentities",
         F::actionToReadCAIdentitiesWithSession,
         "corvanemgr_certs",
         {{"command", "readCAIdentities"}},
         "Reading CA Identities"},
        {"authMechs",
         [](auto& s) {
             // The methods keep the order in which they were given; the comparison of the arrays
             // would notice sorting.
             return F::actionToEnableAuthenticationMethods({"CRAM-MD5", "APOP"}, s);
         },
         "corvanemgr_dirserv",
         {{"command", "enableAuthMechs"}, {"authMechs", Array{"CRAM-MD5", "APOP"}}},
         "Enabling authentication methods"},
        {"addOD",
         [](auto& s) {
             // No password is given here, and the request still has the key, with an empty string.
             // "addCertificates" and "forceBind" are not set by this call either, so the row also
             // fixes what is sent for them by default.
             return F::actionToAddODServer({.serverName = "od.lan", .userName = "diradmin", .clientComputerID = "c1"},
                                           s);
         },
         "corvanemgr_dirserv",
         {{"command", "addODServer"},
          {"name", "od.lan"},
          {"userName", "diradmin"},
          {"password", ""},
          {"computerID", "c1"},
          {"addCertificates", false},
          {"forceBind", true}},
         "Binding to server od.lan"},
        {"bindAD",
         [](auto& s) {
             // The client's computer ID is sent as "computerID" when binding. The validation row
             // further down sends the same field under another key, so the two requests cannot
             // share one builder unchanged.
             return F::actionToBindToADServer(
                 {.serverName = "ad.lan", .userName = "admin", .password = "ad-secret", .clientComputerID = "c2"}, s);
         },
         "corvanemgr_dirserv",
         {{"command", "bindToADServer"},
          {"name", "ad.lan"},
          {"userName", "admin"},
          {"password", "ad-secret"},
          {"computerID", "c2"}},
         "Binding to server ad.lan"},
        {"odInfo",
         [](auto& s) { return F::actionToGetInfoForDirectoryServer("od.lan", s); },
         "corvanemgr_dirserv",
         {{"command", "getODServerProperties"}, {"name", "od.lan"}},
         "Getting directory server information"},
        {"validateAD",
         [](auto& s) {
             // Takes the same fields as binding, but the ID goes out as "clientComputerID". Using
             // the key of the binding request here would make this row fail.
             return F::actionToValidateCredentialsForADServer(
                 {.serverName = "ad.lan", .userName = "u", .password = "v-secret", .clientComputerID = "c3"}, s);
         },
         "corvanemgr_dirserv",
         {{"command", "validateADCredentials"},
          {"name", "ad.lan"},
          {"userName", "u"},
          {"password", "v-secret"},
          {"clientComputerID", "c3"}},
         "Validating credentials"},
        {"validateOD",
         [](auto& s) {
             // No computer ID is given and none is expected in the request: for this command the
             // key is missing, not empty.
             return F::actionToValidateCredentialsForODServer(
                 {.serverName = "od.lan", .userName = "u", .password = "w-secret"}, s);
         },
         "corvanemgr_dirserv",
         {{"command", "validateODCredentials"}, {"name", "od.lan"}, {"userName", "u"}, {"password", "w-secret"}},
         "Validating credentials"},
        {"upgradeDNS",
         F::actionToUpgradeDNSWithSession,
         "corvanemgr_dns",
         {{"command", "upgradeDNSConfiguration"}, {"dnsConfigurationFileVersion", 2}},
         "Upgrading DNS configuration"},
        {"volumes",
         F::actionToGetVolumesWithSession,
         "corvanemgr_filebrowser",
         {{"command", "getVolumeList"}},
         "Getting list of volumes"},
        {"icons16",
         [](auto& s) {
             // Both sides are 16, which still fits the small variant. The next row goes just past
             // that limit.
             return F::actionToGetIconsForPaths({"/a"}, {16.0, 16.0}, s);
         },
         "corvanemgr_filebrowser",
         {{"command", "getIconsForPaths"}, {"variant", "withIcon16"}, {"pathsArray", Array{"/a"}}},
         "Getting file icons"},
        {"icons32",
         [](auto& s) {
             // The width is still 16 and only the height is larger, at 20. That is enough for the
             // 32 variant, so a choice made by the width alone would fail here.
             return F::actionToGetIconsForPaths({"/a"}, {16.0, 20.0}, s);
         },
         "corvanemgr_filebrowser",
         {{"command", "getIconsForPaths"}, {"variant", "withIcon32"}, {"pathsArray", Array{"/a"}}},
         "Getting file icons"},
        {"folder",
         [](auto& s) { return F::actionToCreateFolderAtPath("/Shared/New", s); },
         "corvanemgr_filebrowser",
         {{"command", "newFolder"}, {"path", "/Shared/New"}, {"softFailure", true}},
         "Creating folder"},
        {"hostNamesFor",
         [](auto& s) { return F::actionToGetHostNamesForIPAddress("10.0.1.5", s); },
         "corvanemgr_config",
         {{"command", "getHostNamesForIPAddress"}, {"ipAddress", "10.0.1.5"}},
         "Getting host names for IP address"},
        {"hostNames",
         F::actionToGetHostNamesWithSession,
         "corvanemgr_config",
         {{"command", "getHostNamesForIPAddress"}},
         "Getting host names for IP address"},
        {"computerNames",
         [](auto& s) { return F::actionToSetHostName({.hostName = "srv.lan", .computerName = "Server"}, s); },
         "corvanemgr_config",
         {{"command", "setComputerNames"}, {"hostName", "srv.lan"}, {"computerName", "Server"}},
         "Setting computer name"},
        {"resolve",
         [](auto& s) { return F::actionToResolveHostName("srv.lan", s); },
         "corvanemgr_config",
         {{"command", "resolveHostName"}, {"hostName", "srv.lan"}},
         "Resolving srv.lan"},
        {"mx",
         [](auto& s) { return F::actionToGetMXRecordsForHostName("corp.lan", s); },
         "corvanemgr_config",
         {{"command", "getMXRecordsForHostName"}, {"hostName", "corp.lan"}},
         "Getting MX records"},
        {"mailDomainLong",
         [](auto& s) { return F::actionToSetMailDomainName("a.b.corp.lan", s); },
         "corvanemgr_mail",
         {{"command", "writeSettings"},
          {"skipReadSettings", true},
          {"configuration", Dictionary{{"postfix", Dictionary{{"mydomain", "corp.lan"}}}}}},
         "Setting mail domain"},
        {"mailDomainShort",
         [](auto& s) { return F::actionToSetMailDomainName("corp.lan", s); },
         "corvanemgr_mail",
         {{"command", "writeSettings"},
          {"skipReadSettings", true},
          {"configuration", Dictionary{{"postfix", Dictionary{{"mydomain", "corp.lan"}}}}}},
         "Setting mail domain"},
        {"wifiList",
         F::actionToGetAvailableWiFiNetworksWithSession,
         "corvanemgr_config",
         {{"command", "getAvailableWiFiNetworks"}},
         "Getting available wireless networks"},
        {"wifiConnect",
         [](auto& s) {
             // The network dictionary is sent as a keyed archive and not as a plain dictionary.
             // The expected bytes are made by the same archiver from an equal dictionary, so the
             // row holds whatever the archive looks like inside. The password was not given and is
             // sent as an empty string.
             return F::actionToConnectToWiFiNetwork({.network = Dictionary{{"ssid", "Home"}}, .interfaceName = "wlan0"},
                                                    s);
         },
         "corvanemgr_config",
         {{"command", "connectToWiFiNetwork"},
          {"network", KeyedArchiver::archive(Dictionary{{"ssid", "Home"}}).value()},
          {"interface", "wlan0"},
          {"password", ""}},
         "Connecting to network"},
        {"gateway",
         F::actionToGetInternetGatewayDeviceWithSession,
         "corvanemgr_config",
         {{"command", "evaluateNetwork"}, {"includeHostNames", false}, {"includeGateway", true}},
         "Retrieving Internet gateway information"},
        {"networkServices",
         F::actionToGetNetworkServicesWithSession,
         "corvanemgr_config",
         {{"command", "getNetworkServices"}},
         "Getting network interfaces"},
        {"changeip",
         [](auto& s) {
             // Both names are passed on as they are; the old address and the new host name are all
             // that the command carries.
             return F::actionToRunChangeipWithPreviousIPAddress(
                 {.previousIPAddress = "10.0.0.1", .currentHostName = "new.lan"}, s);
         },
         "corvanemgr_config",
         {{"command", "runChangeip"}, {"previousIPAddress", "10.0.0.1"}, {"currentHostName", "new.lan"}},
         "Updating services with host name"},
        {"sacls",
         F::actionToEnableDefaultServiceSACLsWithSession,
         "corvanemgr_accounts",
         {{"command", "createBasicSACLGroups"}},
         "Configuring service access controls"},
        {"sharePoint",
         [](auto& s) {
             // Three properties are set, but the request has more: "_id_" repeats the path,
             // "nfsExportRecord" is an empty array, and the path appears once again under
             // "optionalArguments". A change to how the record turns into a dictionary shows up in
             // this row.
             CVSharePointRecord record;
             record.setName("Public");
             record.setPath("/Shared/Public");
             record.setSharedOverSMB(true);
             return F::actionToCreateSharePoint(record, s);
         },
         "corvanemgr_sharing",
         {{"command", "writeSettings"},
          {"configuration", Dictionary{{"sharePointRecord", Dictionary{{"name", "Public"},
                                                                       {"path", "/Shared/Public"},
                                                                       {"smbIsShared", true},
                                                                       {"_id_", "/Shared/Public"},
                                                                       {"nfsExportRecord", Array{}}}}}},
          {"optionalArguments", Dictionary{{"path", "/Shared/Public"}}}},
         "Creating share point"},
        {"standalone",
         F::actionToConfigureAsStandaloneDirectoryServerWithSession,
         "corvanemgr_dirserv",
         {{"command", "writeSettings"},
          {"configuration", Dictionary{{"ConfigurationType", "Standalone"}, {"LDAPNotReplicaInfo", Dictionary{}}}}},
         "Configuring as standalone"},
        {"connected",
         F::actionToConfigureAsConnectedDirectoryServerWithSession,
         "corvanemgr_dirserv",
         {{"command", "writeSettings"},
          {"configuration", Dictionary{{"ConfigurationType", "Connected"}, {"LDAPNotReplicaInfo", Dictionary{}}}}},
         "Configuring as connected"},
        {"decommission",
         [](auto& s) {
             // With makeStandalone false the type is "Connected" and the description says so too.
             // The request has the same shape as in the two rows above, which send
             // LDAPNotReplicaInfo empty; here it is filled with the three credentials.
             return F::actionToDecommissionDirectoryServerReplicaWithRootPassword({.rootPassword = "r-secret",
                                                                                   .adminShortName = "diradmin",
                                                                                   .adminPassword = "d-secret",
                                                                                   .makeStandalone = false},
                                                                                  s);
         },
         "corvanemgr_dirserv",
         {{"command", "writeSettings"},
          {"configuration",
           Dictionary{{"ConfigurationType", "Connected"},
                      {"LDAPNotReplicaInfo", Dictionary{{"LDAPNotReplicaReplicaRootPass", "r-secret"},
                                                        {"LDAPNotReplicaReplicaAdminName", "diradmin"},
                                                        {"LDAPNotReplicaReplicaAdminPass", "d-secret"}}}}}},
         "Decommissioning replica and configuring as connected"},
        {"dhcpFromService",
         [](auto& s) {
             // The request is left empty because it contains a generated "_id_" that cannot be
             // written down here. DerivesTheDHCPSubnetFromTheNetworkService checks its contents.
             return F::actionToAddDHCPGroupForNetworkInterface(kService, {100, 50}, s);
         },
         "corvanemgr_dhcp",
         {},
         "Adding DHCP subnet"},
        {"vpn",
         [](auto& s) {
             return F::actionToConfigureVPNAccessToNetworkService({kService, "l2tp-secret", {100, 50}}, s);
         },
         "corvanemgr_vpn",
         {{"command", "writeSettings"},
          {"configuration",
           Dictionary{
               {"Servers",
                Dictionary{{"com.tarvik.ppp.l2tp",
                            Dictionary{{"DNS", Dictionary{{"OfferedServerAddresses", Array{"10.0.0.1", "10.0.0.2"}}}},
                                       {"IPSec", Dictionary{{"AuthenticationMethod", "SharedSecret"}}},
                                       {"IPv4", Dictionary{{"DestAddressRanges", Array{"10.0.1.100", "10.0.1.150"}}}},
                                       {"L2TP", Dictionary{{"IPSecSharedSecretValue", "l2tp-secret"}}},
                                       {"enabled", true}}}}}}}},
         "Configuring VPN"},
    };
}

// Makes each action of the table once, without running it, and compares what it reports about
// itself with the row.
TEST(CatalogueEntries, EachSendsItsRequestToItsPlugInWithItsDescription) {
    auto session = test::FakeAdminSession::make();
    // Descriptions are looked up in the preferred languages, so English is fixed here; otherwise
    // the result would depend on the machine that runs the test.
    const PreferredLanguages english({"en"});
    for (const Entry& entry : entries()) {
        SCOPED_TRACE(entry.name);
        auto action = entry.make(session);
        // The lines below use the pointer, so a factory that returned null has to end the test
        // here.
        ASSERT_TRUE(action);
        EXPECT_EQ(action->plugin(), entry.plugin);
        // Both sides are optional, so a row without a description demands that the action has
        // none, and an empty string would not pass.
        EXPECT_EQ(action->description(), entry.description);
        // The action must hold the session it was made with, not another one.
        EXPECT_EQ(action->session(), session);
        // Making an action must not start it; that is left to the caller.
        EXPECT_FALSE(action->isRunning());
        if (entry.request.empty()) continue;  // checked by its own test
        // An action without a request counts as one with an empty dictionary. Since the rows with
        // an empty request are already skipped, this fails the comparison instead of reading an
        // absent value.
        EXPECT_EQ(Value(action->request().value_or(Dictionary{})), Value(entry.request));
    }
}

// A key that the library's tables lack would show its English text in every language.
TEST(CatalogueEntries, DescribeThemselvesInTheUsersLanguage) {
    auto session = test::FakeAdminSession::make();
    // Set before the actions are made and kept to the end of the test, so it covers the second
    // list below as well, whose descriptions are read while that list is being built.
    const PreferredLanguages german({"de"});
    for (const Entry& entry : entries()) {
        SCOPED_TRACE(entry.name);
        const auto description = entry.make(session)->description();
        // "Reading CA Identities" comes from the host program's own table.
        if (!entry.description || entry.plugin == std::string_view("corvanemgr_certs")) continue;
        // From here on the row has an English text, so the action must have a text in German too
        // before the two can be compared.
        ASSERT_TRUE(description);
        // Asks only that the text differs from the English one. A reworded translation passes,
        // while a text that falls back to English fails. A translation that is spelled like the
        // English would fail as well.
        EXPECT_NE(*description, *entry.description);
    }
    // Texts that the table does not reach: actions made of several others, the first step inside
    // such an action, the description of a status check, and the standalone variant of
    // decommissioning. Each pair holds the text as it was looked up in German and the English text
    // it must not equal. The last pair is not a description of an action but a name inside the
    // request, which is translated too and so reaches the server in the user's language.
    const std::vector<std::pair<std::optional<std::string>, std::string>> others = {
        {F::actionToEnableBrisaManagementWithPassword("pw", session)->description(), "Enabling Brisa management"},
        {F::actionToEnableBrisaManagementWithPassword("pw", session)->actions().front()->description(),
         "Validating Brisa password"},
        {F::actionToSetNetworkService(kService, session)->description(), "Configuring network"},
        {F::actionToGetSetupExtrasStatusWhilePendingWithSession(session)->description(), "Getting setup extras status"},
        {F::actionToConfigureMinimalDNSWithHostName({.hostName = "srv", .networkService = kService}, session)
             ->actions()
             .front()
             ->description(),
         "Configuring minimal DNS"},
        {F::actionToCreateLDAPMasterWithHostName("srv.lan", "pw", session)->description(),
         "Creating Open Directory master"},
        {F::actionToConfigureAsReplicaOfDirectoryServer({}, session)->description(), "Creating Open Directory replica"},
        {F::actionToConfigureAsReplicaOfDirectoryServer({}, session)->statusCheckDescription(),
         "Checking replica creation status"},
        {F::actionToPromoteReplicaToMasterDirectoryServerWithDirAdminShortName({}, session)->description(),
         "Promoting replica to master"},
        {F::actionToDecommissionDirectoryServerReplicaWithRootPassword({.makeStandalone = true}, session)
             ->description(),
         "Decommissioning replica and configuring as standalone"},
        {F::actionToAddDHCPGroupNamed({}, session)->description(), "Adding DHCP subnet"},
        {F::actionToAddDHCPGroupForNetworkInterface(kService, {100, 50}, session)
             ->request()
             ->at("configuration")
             .find("subnets")
             ->array()
             ->front()
             .find("descriptive_name")
             ->description(),
         "10.0-net"},
    };
    // The English text doubles as the label of a failure, because these pairs have no name of
    // their own.
    for (const auto& [description, english] : others) {
        SCOPED_TRACE(english);
        // A pair whose text was missing would otherwise be read through an empty optional on the
        // next line.
        ASSERT_TRUE(description);
        EXPECT_NE(*description, english);
    }
}

// Two conditions have to hold together for each action: the secret is in the request, and it is
// not in the request's description. The first keeps the second from passing for the wrong reason,
// for instance because a password was dropped on the way.
TEST(CatalogueEntries, NoSecretThatAnEntrySendsShowsInItsRequestDescription) {
    auto session = test::FakeAdminSession::make();
    // Every secret field gets the same text, so one search finds any of them. The Wi-Fi action has
    // it twice, once as the password and once inside the network dictionary, so hiding just the
    // top-level key would not be enough. An action with a new secret field should be added to this
    // list; nothing here finds it by itself.
    const std::vector<std::shared_ptr<CVAdminAction>> withSecrets = {
        F::actionToReserveIPAddressWithBrisaAdminPassword("s3cret-1", session),
        F::actionToAddODServer({.serverName = "od", .userName = "u", .password = "s3cret-1"}, session),
        F::actionToBindToADServer({.serverName = "ad", .userName = "u", .password = "s3cret-1"}, session),
        F::actionToValidateCredentialsForADServer({.serverName = "ad", .userName = "u", .password = "s3cret-1"},
                                                  session),
        F::actionToValidateCredentialsForODServer({.serverName = "od", .userName = "u", .password = "s3cret-1"},
                                                  session),
        F::actionToConnectToWiFiNetwork(
            {.network = Dictionary{{"ssid", "Home"}, {"password", "s3cret-1"}}, .password = "s3cret-1"}, session),
        F::actionToCreateLDAPMasterWithHostName("srv.corp.lan", "s3cret-1", session),
        F::actionToConfigureAsReplicaOfDirectoryServer(
            {.masterAddress = "od", .rootPassword = "s3cret-1", .adminShortName = "a", .adminPassword = "s3cret-1"},
            session),
        F::actionToPromoteReplicaToMasterDirectoryServerWithDirAdminShortName({.adminShortName = "a",
                                                                               .adminPassword = "s3cret-1",
                                                                               .certArchivePath = "/x",
                                                                               .certArchivePassword = "s3cret-1"},
                                                                              session),
        F::actionToDecommissionDirectoryServerReplicaWithRootPassword(
            {.rootPassword = "s3cret-1", .adminShortName = "a", .adminPassword = "s3cret-1"}, session),
        F::actionToConfigureVPNAccessToNetworkService({kService, "s3cret-1", {10, 20}}, session),
    };
    for (const auto& action : withSecrets) {
        ASSERT_TRUE(action);
        // An action without a request description shows nothing, so it is treated as an empty text
        // and passes the search.
        const std::string text = action->requestDescription().value_or("");
        // On failure this prints the description itself, which also tells which of the unnamed
        // actions it was.
        SCOPED_TRACE(text);
        // The secret does travel in the request.
        EXPECT_NE(Value(action->request().value_or(Dictionary{})).description().find("s3cret-1"), std::string::npos);
        // The search covers the whole text, so it does not matter under which key or how deep the
        // secret would appear.
        EXPECT_EQ(text.find("s3cret-1"), std::string::npos);
    }
}

// Checks the values that are worked out or filled in by default for the three directory actions,
// and which keys are left out when the caller gives nothing for them.
TEST(CatalogueEntries, FillTheDirectoryTemplates) {
    auto session = test::FakeAdminSession::make();
    // Only a host name and a password are given, so the other values checked below come from the
    // factory.
    auto master = F::actionToCreateLDAPMasterWithHostName("corp.lan", "pw", session);
    // Kept in a variable because `info` is a pointer to a value inside it; searching a temporary
    // would leave that pointer dangling.
    const Value configuration = master->request()->at("configuration");
    const Value* info = configuration.find("LDAPMasterInfo");
    ASSERT_TRUE(info);
    // The realm is the host name in capitals: corp.lan becomes CORP.LAN.
    EXPECT_EQ(*info->find("LDAPMasterRealmName"), Value("CORP.LAN"));
    // Each part of the host name becomes a "dc=" component, joined by commas in the same order:
    // corp and lan give dc=corp,dc=lan.
    EXPECT_EQ(*info->find("LDAPMasterSearchBase"), Value("dc=corp,dc=lan"));
    // The administrator's short name, full name and ID are defaults here, since the call names no
    // administrator.
    EXPECT_EQ(*info->find("LDAPMasterAdminName"), Value("diradmin"));
    EXPECT_EQ(*info->find("LDAPMasterAdminRealName"), Value("Directory Administrator"));
    // The ID is sent as a string; a number 1000 would not compare equal.
    EXPECT_EQ(*info->find("LDAPMasterAdminUID"), Value("1000"));
    // A null pointer from find means that the key is absent. An empty string under the key would
    // fail this check, unlike the e-mail entry of the replica below, which is kept although it is
    // empty.
    EXPECT_EQ(info->find("LDAPCertAuthName"), nullptr);

    auto replica = F::actionToConfigureAsReplicaOfDirectoryServer(
        {.masterAddress = "od.lan", .rootPassword = "r", .adminShortName = "a", .adminPassword = "p"}, session);
    // Held by name for the same reason as the master's configuration above: the pointer that
    // follows leads into it.
    const Value replicaConfiguration = replica->request()->at("configuration");
    const Value* replicaInfo = replicaConfiguration.find("LDAPReplicaInfo");
    ASSERT_TRUE(replicaInfo);
    EXPECT_EQ(*replicaInfo->find("LDAPReplicaMasterAddress"), Value("od.lan"));
    EXPECT_EQ(*replicaInfo->find("LDAPCertAdminEmail"), Value(""));  // as the template has it
    // Making a replica is followed by asking for its progress. That question is a request of its
    // own, with nothing but the command.
    EXPECT_EQ(replica->statusCheckRequest(), (Dictionary{{"command", "readProgress"}}));
    // The key to look for in the progress reply, as opposed to the request above that asks for it.
    EXPECT_EQ(replica->progressCompleteResponseKey(), "ProgressDone");
    EXPECT_EQ(replica->statusCheckDescription(), "Checking replica creation status");

    // Promotes with just a name and a password, without the certificate archive, to see what is
    // sent when there is none.
    auto promotion = F::actionToPromoteReplicaToMasterDirectoryServerWithDirAdminShortName(
        {.adminShortName = "a", .adminPassword = "p"}, session);
    const Value promotionConfiguration = promotion->request()->at("configuration");
    const Value* promotionInfo = promotionConfiguration.find("LDAPMasterInfo");
    ASSERT_TRUE(promotionInfo);
    // No archive was given, so its key must be absent and not sent with an empty path.
    EXPECT_EQ(promotionInfo->find("LDAPArchiveImagePath"), nullptr);
    // The caller's administrator is used here, where the new master above falls back to
    // "diradmin".
    EXPECT_EQ(*promotionInfo->find("LDAPMasterAdminName"), Value("a"));
}

// The subnet is built from the address, mask, router, port name and name servers of the service,
// with the client range added; the remaining fields are fixed values.
TEST(CatalogueEntries, DerivesTheDHCPSubnetFromTheNetworkService) {
    auto action = F::actionToAddDHCPGroupForNetworkInterface(kService, {100, 50}, test::FakeAdminSession::make());
    ASSERT_TRUE(action);
    // Copied out of the request, so that the array read below stays valid after the temporary
    // request is gone.
    const Value subnets = action->request()->at("configuration").dictionary()->at("subnets");
    ASSERT_EQ(subnets.array()->size(), 1u);
    // A copy that can be changed, because the generated ID has to be taken out before the
    // comparison.
    Dictionary subnet = *subnets.array()->front().dictionary();
    // The ID is generated, so only its length can be checked. It is then erased, and all the other
    // keys can be compared in one go.
    EXPECT_EQ(subnet.at("_id_").string()->size(), 36u);
    subnet.erase("_id_");
    EXPECT_EQ(Value(subnet), Value(Dictionary{{"_newid_", true},
                                              {"descriptive_name", "10.0-net"},
                                              {"net_range_start", "10.0.1.100"},
                                              {"net_range_end", "10.0.1.150"},
                                              {"net_mask", "255.255.255.0"},
                                              {"selected_port_name", "eth0"},
                                              {"dhcp_domain_name_server", Array{"10.0.0.1", "10.0.0.2"}},
                                              {"dhcp_router", "10.0.1.1"},
                                              {"dhcp_enabled", true},
                                              {"dhcp_domain_name", ""},
                                              {"dhcp_ldap_url", Array{}},
                                              {"lease_max", 3600},
                                              {"WINS_node_type", "NOT_SET"},
                                              {"WINS_NBDD_server", ""},
                                              {"WINS_primary_server", ""},
                                              {"WINS_secondary_server", ""},
                                              {"WINS_scope_id", ""}}));

    // What the service lacks is left out, not sent empty.
    auto bare = F::actionToAddDHCPGroupForNetworkInterface({{"ipv4", Dictionary{{"address", "10.0.1.5"}}}}, {1, 2},
                                                           test::FakeAdminSession::make());
    // An address is all that the service must have; a missing mask, router or port name does not
    // make the factory refuse it.
    ASSERT_TRUE(bare);
    const Value bareSubnet = bare->request()->at("configuration").dictionary()->at("subnets").array()->front();
    // The three values that would have been copied straight from the service are the ones whose
    // keys disappear. The key itself is printed on failure, since one line checks them all.
    for (const char* key : {"net_mask", "selected_port_name", "dhcp_router"}) EXPECT_FALSE(bareSubnet.find(key)) << key;
    // The name servers are the exception: the list is sent even when it is empty, so code that
    // reads the subnet can count on an array.
    EXPECT_EQ(*bareSubnet.find("dhcp_domain_name_server"), Value(Array{}));
}

TEST(CatalogueEntries, TimeServerSendsTheClockAndFlagsOnlyWithAServer) {
    // The request contains the current time, so the test puts in a clock of its own. It does not
    // move between the lines below, and the expected second cannot pass while the test runs.
    auto clock = std::make_shared<ManualClock>();
    // Puts the clock in place for the length of this test; it must exist before the actions are
    // made.
    ScopedClock scoped(clock);
    auto session = test::FakeAdminSession::make();
    // Whole seconds since the epoch, cut off and not rounded, as an unsigned number. It is read
    // from the same clock that the actions use.
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock->wallNow().time_since_epoch()).count());
    // Without a server the time is still sent, so this request can also serve to set the clock
    // alone. Both flags are sent as false, and "ntpServerName" is missing.
    auto without = F::actionToSetNTPServer(std::nullopt, session);
    EXPECT_EQ(Value(without->request()->at("configuration")),
              Value(Dictionary{{"currentTime", now}, {"ntpTimeServe", false}, {"ntpTimeSync", false}}));
    // A server name turns on both flags together, and its key is added; there is no way in this
    // call to set one flag without the other.
    auto with = F::actionToSetNTPServer("time.lan", session);
    EXPECT_EQ(Value(with->request()->at("configuration")),
              Value(Dictionary{
                  {"currentTime", now}, {"ntpTimeServe", true}, {"ntpTimeSync", true}, {"ntpServerName", "time.lan"}}));
    EXPECT_EQ(with->description(), "Setting time server");
}

// A factory answers arguments it cannot use with a null action instead of an exception or a
// request that the server would have to reject. Callers therefore have to check the pointer.
TEST(CatalogueEntries, RefuseMissingAndMalformedArguments) {
    auto session = test::FakeAdminSession::make();
    // Two of the refusals also have to be logged, and the capture must be in place before they
    // happen.
    ConsoleCapture console;
    // Makes a service that differs from kService in its address and mask. The whole "ipv4"
    // dictionary is replaced, so the router is gone too, while the port name and the name servers
    // stay.
    auto serviceWith = [](std::string address, std::string mask) {
        Dictionary service = kService;
        service["ipv4"] = Dictionary{{"address", std::move(address)}, {"subnetMask", std::move(mask)}};
        return service;
    };
    // An empty host name is refused with a line in the log, as is an empty mail domain below. The
    // refusals after those two are checked for the null result alone.
    EXPECT_FALSE(F::actionToResolveHostName("", session));
    EXPECT_TRUE(console.contains("Attempting to create validation action for empty hostname"));
    EXPECT_FALSE(F::actionToSetMailDomainName("", session));
    EXPECT_TRUE(console.contains("Attempting to set empty mail hostname...skipping"));
    EXPECT_FALSE(F::actionToCreateFolderAtPath("", session));
    // The size is a valid one, so it is the empty list of paths that is refused.
    EXPECT_FALSE(F::actionToGetIconsForPaths({}, {16, 16}, session));
    EXPECT_FALSE(F::actionToAddODServer({.serverName = ""}, session));
    EXPECT_FALSE(F::actionToBindToADServer({.serverName = ""}, session));
    EXPECT_FALSE(F::actionToGetInfoForDirectoryServer("", session));
    // The server is given and the user name is not. The next line has it the other way round, so
    // for validation each of the two has to be present.
    EXPECT_FALSE(F::actionToValidateCredentialsForODServer({.serverName = "od", .userName = ""}, session));
    EXPECT_FALSE(F::actionToValidateCredentialsForADServer({.serverName = "", .userName = "u"}, session));
    // Everything is left at its default here, so there is no network to connect to.
    EXPECT_FALSE(F::actionToConnectToWiFiNetwork({}, session));
    // The descriptor is a pointer, and a null one must give a null action rather than be followed.
    EXPECT_FALSE(F::actionWithBrisaDescriptor(nullptr));

    // Client ranges past 255 and addresses that are no IPv4 address give nothing.
    EXPECT_FALSE(F::actionToAddDHCPGroupForNetworkInterface(kService, {200, 56}, session));
    // The exact limit: 200 + 55 = 255 is accepted, while 200 + 56 = 256 on the line above no
    // longer fits the last number of an address. The sum counts, not either value alone.
    EXPECT_TRUE(F::actionToAddDHCPGroupForNetworkInterface(kService, {200, 55}, session));
    // One example for each way to be wrong: too few parts, an IPv6 address, a part above 255,
    // letters in place of numbers, and nothing at all.
    for (const char* address : {"10.0.1", "fe80::1", "10.0.1.300", "a.b.c.d", ""}) {
        SCOPED_TRACE(address);
        // The mask and the range are good in each round, so the address alone can be the reason
        // for the refusal.
        EXPECT_FALSE(
            F::actionToAddDHCPGroupForNetworkInterface(serviceWith(address, "255.255.255.0"), {1, 2}, session));
        // The VPN action must refuse the same addresses. Testing both factories with one list
        // keeps their idea of a valid address the same.
        EXPECT_FALSE(F::actionToConfigureVPNAccessToNetworkService({serviceWith(address, "255.255.255.0"), "s", {1, 2}},
                                                                   session));
    }
    // Here "ipv4" is a number where a dictionary is expected. A value of the wrong type must lead
    // to a refusal too, not to an exception.
    EXPECT_FALSE(F::actionToAddDHCPGroupForNetworkInterface({{"ipv4", 5}}, {1, 2}, session));
    // The limit holds for VPN clients as well: 250 + 10 = 260 is past 255, although the address
    // and the mask are fine.
    EXPECT_FALSE(F::actionToConfigureVPNAccessToNetworkService(
        {serviceWith("10.0.1.5", "255.255.255.0"), "s", {250, 10}}, session));

    const struct {
        const char* mask;
        const char* line;  // none: accepted
    } masks[] = {
        {"255.255.255.0", nullptr},
        {"255.255.255.128", "doesn't permit the 8-bit minimum"},
        {"255.255", "subnet mask is incomplete"},
        {"0.0.0.0", "leaves too many host bits"},
    };
    for (const auto& m : masks) {
        SCOPED_TRACE(m.mask);
        // A new capture for each mask, so that a line logged for an earlier one cannot satisfy the
        // check for this one.
        ConsoleCapture vpnConsole;
        // The range {1, 2} is small enough to be valid, which leaves the mask as the one thing
        // that can be refused.
        auto action =
            F::actionToConfigureVPNAccessToNetworkService({serviceWith("10.0.1.5", m.mask), "s", {1, 2}}, session);
        // Checks both directions at once: the action must be null when a line is expected and must
        // exist when none is.
        EXPECT_EQ(action == nullptr, m.line != nullptr);
        if (m.line) {
            EXPECT_TRUE(vpnConsole.contains(m.line));
        }
    }
}

}  // namespace
}  // namespace corvane
