/*
 * Tests the reading, applying, validating and storing of network services, mostly against real
 * kernel links. The tests that touch links enter a private namespace first, create veth or tap
 * devices with ip, take a reading as an array of dictionaries, edit entries in it and hand it back
 * to be applied. The outcome is then compared with what ip, /proc or an ethtool request reports,
 * and with a fresh reading. The first three tests need no namespace, as they work on literal
 * dictionaries or on a stored file under a scratch root.
 */
#include "NetworkNamespace.h"

#include "System/Network/NetworkConfiguration.h"
#include "System/Network/NetworkServiceTests.h"

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/NetworkConfigurationStore.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/System/Network/HostResolution.h>
#include <CorvaneFoundation/System/Network/NetworkServiceChanges.h>
#include <CorvaneFoundation/System/Network/NetworkServices.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <gtest/gtest.h>

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace corvane {
namespace {

using testing::inPrivateNetworkNamespace;
using testing::PeerNamespace;
using testing::run;

constexpr const char* kIp = "/usr/sbin/ip";

/// What `ip` says, for comparing with what the library did.
std::string ipShows(const std::vector<std::string>& arguments) {
    // A failed command is recorded as a test failure but still yields text, so the caller's own
    // comparison goes on.
    const auto result = CVRunTask(kIp, arguments);
    EXPECT_EQ(result.status, 0);
    return result.standardOutput.value_or("");
}

std::string sysctl(const std::string& path) {
    auto bytes = readFile(path);
    // An unreadable file gives an empty string, which then fails the caller's comparison with the
    // expected text.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

/// The service on link `name` in `services`; fails the test when there is none.
Dictionary& serviceOn(Array& services, std::string_view name) {
    // The result refers into the array, so edits made through it become part of what the caller
    // applies later. Links are matched by their bsdName, and the first match wins.
    for (Value& service : services)
        if (Dictionary* dict = service.dictionary();
            dict && stringAtKeyPath(*dict, "bsdName") && *stringAtKeyPath(*dict, "bsdName") == name)
            return *dict;
    ADD_FAILURE() << "no service on " << name;
    // The recorded failure does not stop the test, so callers still need a dictionary to refer to.
    // All failed lookups share this one.
    static Dictionary none;
    return none;
}

// A missing key, or one without text, reads as "(none)", so comparisons need no null check and a
// failure message shows that the value was absent.
std::string textAt(const Dictionary& dict, std::string_view keyPath) {
    const std::string* text = stringAtKeyPath(dict, keyPath);
    return text ? *text : "(none)";
}

/// A veth pair, both ends up: the carrier of each follows the other.
void makeVethPair() {
    ASSERT_TRUE(run(kIp, {"link", "add", "va", "type", "veth", "peer", "name", "vb"}));
    ASSERT_TRUE(run(kIp, {"link", "set", "va", "up"}));
    ASSERT_TRUE(run(kIp, {"link", "set", "vb", "up"}));
}

/// Whether the link negotiates its medium, as the kernel says; null when it cannot be read.
std::optional<bool> negotiates(const std::string& name) {
    // The socket carries no traffic; it only gives the ioctl a descriptor to work on.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    ethtool_cmd command{};
    command.cmd = ETHTOOL_GSET;
    ifreq request{};
    // The request starts zeroed and at most IFNAMSIZ - 1 characters are copied, so the name always
    // keeps its terminator.
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    // The kernel reads the command and writes its answer through this pointer, so command must
    // outlive the ioctl.
    request.ifr_data = reinterpret_cast<char*>(&command);
    const bool read = ioctl(fd, SIOCETHTOOL, &request) == 0;
    close(fd);
    // A null answer equals neither true nor false, so a test that compares with either fails when
    // the link cannot be read.
    if (!read) return std::nullopt;
    return command.autoneg == AUTONEG_ENABLE;
}

// Lets literals be written as key and value pairs, for whole services as well as for nested ones
// such as ipv4.
Dictionary service(std::initializer_list<std::pair<const std::string, Value>> entries) {
    return Dictionary(entries);
}

TEST(NetworkServices, PickersChooseByLinkStateTypeAndIdentifier) {
    const Array services{
        service(
            {{"serviceID", "A"}, {"type", "Ethernet"}, {"enabled", true}, {"activeLink", true}, {"reserved", true}}),
        service({{"serviceID", "B"}, {"type", "Bridge"}, {"enabled", true}, {"activeLink", true}, {"reserved", false}}),
        service({{"serviceID", "C"}, {"type", "Ethernet"}, {"enabled", false}, {"activeLink", true}}),
        service({{"serviceID", "D"}, {"type", "VLAN"}, {"enabled", true}, {"activeLink", true}}),
    };
    // A is reserved and C is disabled, which leaves B as the first candidate. D is enabled and
    // linked too but comes later.
    EXPECT_EQ(textAt(*CVGetPrimaryConnectedNetworkServiceInServices(services), "serviceID"), "B");
    EXPECT_FALSE(CVGetPrimaryConnectedNetworkServiceInServices({}));
    // Here the reserved A counts, while the bridge B and the disabled C are left out. The order of
    // the input is kept.
    const Array connected = CVGetAllConnectedNetworkServicesInServices(services);
    ASSERT_EQ(connected.size(), 2U);
    EXPECT_EQ(textAt(*connected[0].dictionary(), "serviceID"), "A");
    EXPECT_EQ(textAt(*connected[1].dictionary(), "serviceID"), "D");
    EXPECT_EQ(CVGetAllNetworkServicesInServicesNotMatchingServiceIDs(services, {}).size(), 4U);
    // Z matches no service and has no effect. Removing A and C from the four leaves B and D, in
    // that order.
    const Array rest = CVGetAllNetworkServicesInServicesNotMatchingServiceIDs(services, {"A", "C", "Z"});
    ASSERT_EQ(rest.size(), 2U);
    EXPECT_EQ(textAt(*rest[1].dictionary(), "serviceID"), "D");
    EXPECT_EQ(CVGetInterfaceTypesSupportingPPPoE(), (Array{"Ethernet", "FireWire", "IEEE80211"}));
}

TEST(NetworkServices, EqualityAndReadinessOfReadings) {
    const Value a = service({{"serviceID", "A"}, {"enabled", true}, {"ipv4", service({{"configMethod", "DHCP"}})}});
    const Value onlyID = service({{"serviceID", "A"}});
    const Value other = service({{"serviceID", "A"}, {"ipv4", service({{"configMethod", "Manual"}})}});
    EXPECT_TRUE(networkServicesAreEqual({}, {}));
    EXPECT_TRUE(networkServicesAreEqual({a}, {onlyID}));  // a key differs only when both sides have it
    // Both sides have an ipv4 method, DHCP against Manual, so they differ. The enabled key that
    // only one side has plays no part.
    EXPECT_FALSE(networkServicesAreEqual({a}, {other}));
    // One service against two: the lengths must agree even when every entry is the same.
    EXPECT_FALSE(networkServicesAreEqual({a}, {a, a}));

    // Builds an enabled service with an active link. Services made with the default hardware
    // address share it, which the borrowing cases below depend on.
    auto linked = [](Dictionary ipv4, std::string hardware = "02:00:00:00:00:01") {
        return Value(service({{"enabled", true}, {"activeLink", true}, {"hardwareAddress", hardware}, {"ipv4", ipv4}}));
    };
    struct Case {
        Array services;
        bool ready;
    };
    const Case cases[] = {
        {{linked({{"configMethod", "Manual"}, {"address", "10.0.0.1"}})}, true},
        {{linked({{"configMethod", "Manual"}})}, false},
        {{linked({{"configMethod", "Off"}})}, true},
        {{linked({})}, false},  // no method at all
        {{service({{"enabled", true}, {"activeLink", false}, {"ipv4", service({})}})}, true},
        // A DHCP service without an address borrows one leased on the same hardware.
        {{linked({{"configMethod", "DHCP"}}), linked({{"configMethod", "DHCP"}, {"address", "10.0.0.9"}})}, true},
        {{linked({{"configMethod", "DHCP"}}), linked({{"configMethod", "DHCP"}, {"address", "10.0.0.9"}}, "other")},
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(networkServicesAreReady(c.services), c.ready) << Value(c.services).description();
}

TEST(NetworkServices, StoredConfigurationRoundTrips) {
    char scratch[] = "/tmp/corvane-store-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    setProductRoot(scratch);
    // With no file yet, loading succeeds with an empty optional. That is kept apart from the error
    // that a malformed file gives below.
    EXPECT_EQ(loadStoredNetworkConfiguration().value(), std::nullopt);
    // The values include a disabled service, an IPv6 entry with an empty configuration and an
    // absent DNS entry, so the round trip also shows that disabled, empty and absent stay
    // distinct.
    const StoredNetworkConfiguration stored{
        .setID = "S",
        .services = {{.serviceID = "X",
                      .userDefinedName = "Office",
                      .enabled = false,
                      .bsdName = "eth0",
                      .layers = {"Ethernet"},
                      .ipv4 = StoredNetworkProtocol{.enabled = true,
                                                    .configuration = {{"ConfigMethod", "Manual"},
                                                                      {"Addresses", Array{"10.0.0.2"}}}},
                      .ipv6 = StoredNetworkProtocol{.enabled = false, .configuration = {}},
                      .dns = std::nullopt}},
        .links = {{"eth0", {.mtu = 1400, .mediaSubType = "100baseTX", .mediaOptions = {"full-duplex"}}}},
        .reservedLinks = {"eth9"}};
    ASSERT_TRUE(storeNetworkConfiguration(stored));
    EXPECT_EQ(loadStoredNetworkConfiguration().value(), stored);
    // The file is well-formed but holds an array at the top. Loading must report an error, and
    // reading the services must fail with it instead of acting as if nothing were stored.
    ASSERT_TRUE(replaceFile(storedNetworkConfigurationPath(), std::string_view("<plist><array/></plist>")));
    EXPECT_FALSE(loadStoredNetworkConfiguration());
    EXPECT_FALSE(CVGetNetworkServices());
    // The root is changed before its directory is removed, because later tests in the same process
    // would otherwise inherit a path that is gone.
    setProductRoot({});
    std::filesystem::remove_all(scratch);
}

TEST(NetworkServices, ReadingShowsWhatIpSet) {
    if (!inPrivateNetworkNamespace()) return;
    makeVethPair();
    ASSERT_TRUE(run(kIp, {"addr", "add", "10.20.0.1/24", "dev", "va"}));
    ASSERT_TRUE(run(kIp, {"addr", "add", "10.20.0.7/24", "dev", "va"}));
    // Without nodad the kernel would first probe for duplicates and hold the address as tentative
    // for a while.
    ASSERT_TRUE(run(kIp, {"-6", "addr", "add", "2001:db8::1/64", "dev", "va", "nodad"}));
    ASSERT_TRUE(run(kIp, {"link", "set", "va", "mtu", "1400"}));
    ASSERT_TRUE(run(kIp, {"route", "add", "default", "via", "10.20.0.254", "dev", "va"}));
    // Taking one end down removes the carrier of the other. So va stays enabled without an active
    // link, while vb is itself disabled.
    ASSERT_TRUE(run(kIp, {"link", "set", "vb", "down"}));

    auto services = CVGetNetworkServices();
    ASSERT_TRUE(services);
    ASSERT_EQ(services->size(), 2U) << "loopback is no service";
    Dictionary& va = serviceOn(*services, "va");
    EXPECT_EQ(textAt(va, "type"), "Ethernet");
    EXPECT_EQ(va["layers"], Value(Array{"Ethernet"}));
    EXPECT_EQ(va["enabled"], Value(true));
    EXPECT_EQ(va["activeLink"], Value(false)) << "the peer is down";
    EXPECT_EQ(textAt(va, "ipv4.configMethod"), "Manual");
    EXPECT_EQ(textAt(va, "ipv4.address"), "10.20.0.7");  // the last of two
    EXPECT_EQ(textAt(va, "ipv4.subnetMask"), "255.255.255.0");
    EXPECT_EQ(textAt(va, "ipv4.router"), "10.20.0.254");
    EXPECT_EQ(textAt(va, "ipv6.configMethod"), "Manual");
    EXPECT_EQ(textAt(va, "ipv6.address"), "2001:db8::1");
    EXPECT_EQ(*valueAtKeyPath(va, "ipv6.prefixLength"), Value(64));
    EXPECT_EQ(va["mtu"], Value(1400));
    // The current MTU is 1400, so a larger value shows that this is the limit of the device and
    // not a copy of the setting.
    EXPECT_GT(va["maximumMTU"].int64Value(), 1400);
    EXPECT_EQ(textAt(va, "mediaConfigMethod"), "Automatic");
    EXPECT_NE(ipShows({"link", "show", "va"}).find(textAt(va, "hardwareAddress")), std::string::npos);
    EXPECT_TRUE(va["dns"].isDictionary());

    Dictionary& vb = serviceOn(*services, "vb");
    EXPECT_EQ(vb["enabled"], Value(false));
    EXPECT_EQ(textAt(vb, "ipv4.configMethod"), "Off");
    EXPECT_FALSE(valueAtKeyPath(vb, "ipv4.address"));
    EXPECT_EQ(textAt(vb, "ipv6.configMethod"), "Automatic");
    EXPECT_NE(textAt(va, "serviceID"), textAt(vb, "serviceID"));
    // Nothing has been stored, so the identifier of va has to come out the same from two
    // independent readings.
    Array second = *CVGetNetworkServices();
    EXPECT_EQ(textAt(va, "serviceID"), textAt(serviceOn(second, "va"), "serviceID"))
        << "an unstored configuration reads the same each time";

    // Restores the carrier on both ends, since the primary service is chosen among linked ones.
    ASSERT_TRUE(run(kIp, {"link", "set", "vb", "up"}));
    const auto primary = CVGetPrimaryConnectedNetworkServiceInServices(*CVGetNetworkServices());
    ASSERT_TRUE(primary);
    const std::string* address = stringAtKeyPath(*primary, "ipv4.address");
    // Both ways of asking must agree, including when the primary service has no IPv4 address.
    EXPECT_EQ(storedIPv4Address(), address ? std::optional(*address) : std::nullopt);
}

TEST(NetworkServices, IpShowsWhatWasApplied) {
    if (!inPrivateNetworkNamespace()) return;
    makeVethPair();
    auto services = CVGetNetworkServices();
    ASSERT_TRUE(services);
    // This reference and vb below point into services, so the edits are made on full readings and
    // keep the keys that are not mentioned.
    Dictionary& va = serviceOn(*services, "va");
    va["userDefinedName"] = "Uplink";
    va["ipv4"] = service(
        {{"configMethod", "Manual"}, {"address", "10.30.0.5"}, {"subnetMask", "255.255.0.0"}, {"router", "10.30.0.1"}});
    va["ipv6"] = service({{"configMethod", "Off"}});
    va["dns"] = service({{"addressesFromUser", Array{"10.30.0.53"}}, {"searchDomains", Array{"example.test"}}});
    va["mediaConfigMethod"] = "Manual";
    va["mtu"] = 1280;
    Dictionary& vb = serviceOn(*services, "vb");
    vb["ipv4"] = service({{"configMethod", "Manual"}, {"address", "10.30.0.6"}, {"subnetMask", "255.255.0.0"}});
    // vb first: the request sets the service order.
    const Array request{vb, va};
    const auto applied = CVSetNetworkServices(request, true);
    ASSERT_TRUE(applied) << applied.error().userInfo().at("NSLocalizedFailureReason").description();
    // The request is compared with the entries it was built from, after the apply has run.
    EXPECT_EQ(*request[1].find("serviceID"), va.at("serviceID"));
    EXPECT_EQ(request[1].find("ipv6")->find("configMethod")->description(), "Off")
        << "the caller's array is not changed";

    EXPECT_NE(ipShows({"-o", "addr", "show", "dev", "va"}).find("inet 10.30.0.5/16"), std::string::npos);
    EXPECT_NE(ipShows({"-o", "addr", "show", "dev", "vb"}).find("inet 10.30.0.6/16"), std::string::npos);
    EXPECT_NE(ipShows({"route", "show", "default"}).find("via 10.30.0.1 dev va"), std::string::npos);
    EXPECT_NE(ipShows({"link", "show", "va"}).find("mtu 1280"), std::string::npos);
    // Method Off for IPv6 switches the protocol off for the link. The kernel ends the value with a
    // newline, so the expected text has one too.
    EXPECT_EQ(sysctl("/proc/sys/net/ipv6/conf/va/disable_ipv6"), "1\n");

    auto reading = CVGetNetworkServices();
    ASSERT_TRUE(reading);
    // The order of the request was stored: vb leads although va was created first. The conditional
    // avoids dereferencing null if the entry is no dictionary.
    EXPECT_EQ(textAt((*reading)[0].dictionary() ? *(*reading)[0].dictionary() : Dictionary(), "bsdName"), "vb");
    Dictionary& again = serviceOn(*reading, "va");
    EXPECT_EQ(textAt(again, "userDefinedName"), "Uplink");
    EXPECT_EQ(textAt(again, "ipv6.configMethod"), "Off");
    EXPECT_EQ(textAt(again, "mediaConfigMethod"), "Manual");
    EXPECT_EQ(*valueAtKeyPath(again, "dns.addressesFromUser"), Value(Array{"10.30.0.53"}));
    // The address of vb is expected, as vb leads the service order, even though the default route
    // goes through va.
    EXPECT_EQ(storedIPv4Address(), "10.30.0.6");

    // Disabling a service takes its link down, and nothing else changes; a link that no stored service
    // names is not touched at all.
    ASSERT_TRUE(run(kIp, {"link", "add", "vc", "type", "veth", "peer", "name", "vd"}));
    ASSERT_TRUE(run(kIp, {"addr", "add", "10.60.0.1/24", "dev", "vc"}));
    ASSERT_TRUE(run(kIp, {"link", "set", "vc", "up"}));
    Dictionary& disabled = serviceOn(*reading, "vb");
    disabled["enabled"] = false;
    // With false as the second argument, services that the request leaves out are kept; va is
    // checked for that below.
    ASSERT_TRUE(CVSetNetworkServices({Value(disabled)}, false));
    EXPECT_NE(ipShows({"-o", "addr", "show", "dev", "vc"}).find("inet 10.60.0.1/24"), std::string::npos);
    // The comma ties the match to the flag list, where UP means enabled. It keeps out LOWER_UP and
    // the separate state field, which matters because the peer vd is never brought up and vc
    // therefore has no carrier.
    EXPECT_NE(ipShows({"link", "show", "vc"}).find(",UP"), std::string::npos);
    // Four links besides loopback exist now, but the stored set still holds only va and vb.
    EXPECT_EQ(CVGetNetworkServices()->size(), 2U) << "the stored set names no new link";
    EXPECT_EQ(ipShows({"link", "show", "vb"}).find(",UP"), std::string::npos);
    EXPECT_NE(ipShows({"link", "show", "va"}).find(",UP"), std::string::npos);
    EXPECT_NE(ipShows({"-o", "addr", "show", "dev", "va"}).find("inet 10.30.0.5/16"), std::string::npos);

    // With nothing named, everything goes.
    ASSERT_TRUE(CVSetNetworkServices({}, true));
    EXPECT_EQ(CVGetNetworkServices()->size(), 0U);
}

TEST(NetworkServices, EntryFailuresAreCollectedAfterTheCommit) {
    if (!inPrivateNetworkNamespace()) return;
    makeVethPair();
    auto services = CVGetNetworkServices();
    ASSERT_TRUE(services);
    Dictionary& va = serviceOn(*services, "va");
    // The second part, 300, is above 255, so the text does not parse as an IPv4 address.
    va["ipv4"] = service({{"configMethod", "Manual"}, {"address", "10.300.0.5"}});  // no address
    Dictionary& vb = serviceOn(*services, "vb");
    vb["ipv4"] = service({{"configMethod", "Manual"}, {"address", "10.31.0.6"}, {"subnetMask", "255.255.255.0"}});
    // The array grows here, so va and vb, which refer into it, are not used after this point.
    services->push_back(service({{"userDefinedName", "Nowhere"}}));
    services->push_back(
        service({{"userDefinedName", "Dial-up"}, {"bsdName", "va"}, {"layers", Array{"PPP", "Ethernet"}}}));
    // A bad entry does not stop the others. Each failure adds a line to the reason, and the call
    // reports them together under one code.
    const auto result = CVSetNetworkServices(*services, false);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain(), "CVNetworkErrorDomain");
    EXPECT_EQ(result.error().code(), 301);
    EXPECT_EQ(result.error().localizedDescription(), "An error occurred while configuring the network services");
    // Three bad entries give four lines. The existing service va comes first, then the new ones in
    // request order, and Dial-up adds two: one for its PPP layer and one for the interface it
    // cannot get.
    EXPECT_EQ(result.error().userInfo().at("NSLocalizedFailureReason"),
              Value("Failed to set the IPv4 settings of interface va\n"
                    "Failed to add new network service Nowhere because it does not have a BSD name\n"
                    "Failed to add PPP layer to va interface\n"
                    "Failed to find network interface for new service Dial-up (va)"));
    EXPECT_NE(ipShows({"-o", "addr", "show", "dev", "vb"}).find("inet 10.31.0.6/24"), std::string::npos)
        << "the other service was still applied";
    // Neither of the two appended services was added, so only the two real links remain.
    EXPECT_EQ(CVGetNetworkServices()->size(), 2U);
}

TEST(NetworkServices, MediaTheDriverRefusesEndTheApplyAtOnce) {
    if (!inPrivateNetworkNamespace()) return;
    makeVethPair();
    auto services = CVGetNetworkServices();
    ASSERT_TRUE(services);
    Dictionary& va = serviceOn(*services, "va");
    // A valid change in the same request, to show that it is not stored either when the media
    // setting is refused.
    va["userDefinedName"] = "Changed";
    va["mediaConfigMethod"] = "Manual";
    va["mediaSubType"] = "100baseTX";
    va["mediaOptions"] = Array{"half-duplex"};
    const auto result = CVSetNetworkServices(*services, false);
    ASSERT_FALSE(result);
    // Unlike the collected failures of the previous test, this one has its own code and ends the
    // call before anything is stored.
    EXPECT_EQ(result.error().code(), 308);
    EXPECT_FALSE(std::filesystem::exists(storedNetworkConfigurationPath())) << "nothing was stored";

    // Without the subtype the request gets past the media step, so the next failure is the one for
    // the MTU.
    va.erase("mediaSubType");
    va["mtu"] = 40;  // below what a veth takes
    const auto tooSmall = CVSetNetworkServices(*services, false);
    ASSERT_FALSE(tooSmall);
    EXPECT_EQ(tooSmall.error().code(), 309) << tooSmall.error().userInfo().at("NSLocalizedFailureReason").description();
}

TEST(NetworkServices, ANameOrEnabledStateOfTheWrongKindEndsTheApplyAtOnce) {
    if (!inPrivateNetworkNamespace()) return;
    makeVethPair();
    const auto services = CVGetNetworkServices();
    ASSERT_TRUE(services);
    struct Case {
        const char* key;
        Value value;
        std::int64_t code;
        const char* reason;
    };
    // The name must be text, so the number 5 is refused. Enabled must be a boolean, so both
    // strings are refused with 305, yet the reason still follows how the text reads: "NO" as
    // disabling and "yes" as enabling.
    for (const Case& c : {Case{"userDefinedName", 5, 310, "Failed to set the name of interface va to 5"},
                          Case{"enabled", "NO", 305, "Failed to disable interface va"},
                          Case{"enabled", "yes", 305, "Failed to enable interface va"}}) {
        // Every case starts from its own copy of the unchanged reading, so the wrong value of one
        // case cannot leak into the next.
        Array request = *services;
        serviceOn(request, "va")[c.key] = c.value;
        const auto result = CVSetNetworkServices(request, false);
        ASSERT_FALSE(result) << c.reason;
        EXPECT_EQ(result.error().code(), c.code);
        EXPECT_EQ(result.error().userInfo().at("NSLocalizedFailureReason"), Value(c.reason));
        EXPECT_FALSE(std::filesystem::exists(storedNetworkConfigurationPath())) << "nothing was stored";
    }
}

TEST(NetworkServices, TapTakesSpeedAndDuplex) {
    if (!inPrivateNetworkNamespace()) return;
    // A tap device accepts a speed and duplex setting, which the veth of the media test refuses.
    ASSERT_TRUE(run(kIp, {"tuntap", "add", "dev", "tp", "mode", "tap"}));
    auto services = CVGetNetworkServices();
    ASSERT_TRUE(services);
    Dictionary& tp = serviceOn(*services, "tp");
    tp["mediaConfigMethod"] = "Manual";
    tp["mediaSubType"] = "100baseTX";
    tp["mediaOptions"] = Array{"half-duplex"};
    ASSERT_TRUE(CVSetNetworkServices(*services, false));
    Array reading = *CVGetNetworkServices();
    Dictionary& read = serviceOn(reading, "tp");
    EXPECT_EQ(textAt(read, "mediaSubType"), "100baseTX");
    EXPECT_EQ(read["mediaOptions"], Value(Array{"half-duplex"}));
    EXPECT_EQ(textAt(read, "mediaConfigMethod"), "Manual");
    // A fixed medium must switch negotiation off in the kernel, not just in the reading.
    EXPECT_EQ(negotiates("tp"), false);

    // The entry still carries the subtype and options from the reading, so this also shows that
    // the automatic method takes precedence over them.
    read["mediaConfigMethod"] = "Automatic";
    ASSERT_TRUE(CVSetNetworkServices(reading, false));
    EXPECT_EQ(negotiates("tp"), true) << "an automatic method gives the medium back to negotiation";
    Array again = *CVGetNetworkServices();
    EXPECT_EQ(textAt(serviceOn(again, "tp"), "mediaConfigMethod"), "Automatic");
}

TEST(NetworkServices, AnApplyThatNeverSettlesTimesOut) {
    if (!inPrivateNetworkNamespace()) return;
    makeVethPair();
    auto services = CVGetNetworkServices();
    ASSERT_TRUE(services);
    // Linked and enabled, with a manual method but no address: never ready.
    serviceOn(*services, "va")["ipv4"] = service({{"configMethod", "Manual"}});
    // The apply measures its timeout on the installed clock, so the test can run the time out
    // without really waiting.
    auto clock = std::make_shared<ManualClock>();
    ScopedClock scoped(clock);
    std::atomic<bool> done = false;
    // Moves the clock on by one second per turn while the main thread is blocked in the apply. The
    // flag is atomic because both threads use it.
    std::thread driver([&] {
        while (!done) {
            clock->advance(std::chrono::seconds(1));
            std::this_thread::yield();
        }
    });
    const auto result = CVSetNetworkServices(*services, false);
    // The driver loops until it sees this flag, so it is set before the join. No assertion may
    // come earlier, since returning with a joinable thread would terminate the process.
    done = true;
    driver.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), 311);
    // The timeout belongs to no single entry, so the error carries no reason text.
    EXPECT_EQ(result.error().userInfo().count("NSLocalizedFailureReason"), 0U);
}

TEST(NetworkServices, ValidationFindsAnAddressThatAnotherNamespaceHolds) {
    if (!inPrivateNetworkNamespace()) return;
    // The peer must exist before the link is made, because vb is created directly in its namespace
    // by process id. It also has to live until the end of the test to keep answering for
    // 10.40.0.2.
    PeerNamespace peer;
    ASSERT_TRUE(
        run(kIp, {"link", "add", "va", "type", "veth", "peer", "name", "vb", "netns", std::to_string(peer.pid())}));
    ASSERT_TRUE(peer.ip({"addr", "add", "10.40.0.2/24", "dev", "vb"}));
    ASSERT_TRUE(peer.ip({"link", "set", "vb", "up"}));
    ASSERT_TRUE(run(kIp, {"addr", "add", "10.40.0.1/24", "dev", "va"}));
    ASSERT_TRUE(run(kIp, {"link", "set", "va", "up"}));

    auto services = CVGetNetworkServices();
    ASSERT_TRUE(services);
    // A copy this time, so each validation starts from the same reading and only its ipv4 entry
    // differs.
    Dictionary va = serviceOn(*services, "va");
    auto validate = [&](const char* address) {
        Dictionary entry = va;
        entry["ipv4"] = service({{"configMethod", "Manual"}, {"address", address}});
        return CVValidateNetworkServices({Value(entry)});
    };
    const auto taken = validate("10.40.0.2");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code(), 313);
    EXPECT_EQ(taken.error().localizedDescription(), "An IPv4 address is already in use on the network");
    EXPECT_TRUE(validate("10.40.0.3")) << "nobody answers";
    EXPECT_TRUE(validate("10.40.0.1")) << "our own address is in use by us, and not pinged";
    // Validation only reports addresses already in use, so a malformed one passes here.
    EXPECT_TRUE(validate("-f")) << "a text that is no address";
}

}  // namespace
}  // namespace corvane
