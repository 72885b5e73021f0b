// The minimal DNS set-up: the configuration it writes, and its queue against the stand-in daemon.

#include <CorvaneFoundation/Admin/Factory/CVActionFactory.h>
#include <CorvaneFoundation/Platform/Console.h>

#include "Admin/Factory/FactoryTestSupport.h"
#include "support/FakeAdminSession.h"

namespace corvane::integration {
namespace {

using namespace std::chrono_literals;
using F = CVActionFactory;
using test::StandInReply;
using test::StandInRequest;

const Dictionary kService{{"serviceID", "S1"},
                          {"enabled", true},
                          {"activeLink", true},
                          {"ipv4", Dictionary{{"address", "10.0.1.5"}, {"router", "10.0.1.1"}}},
                          {"dns", Dictionary{{"addressesFromUser", Array{"10.0.0.1", "127.0.0.1"}},
                                             {"addressesFromDHCP", Array{"10.0.1.1", "10.0.0.1", "8.8.8.8"}}}}};

Dictionary view(Array primaryZones) {
    return {{"views", Array{Dictionary{{"_id_", "my-view"}, {"primaryZones", std::move(primaryZones)}}}}};
}

TEST(MinimalDNSConfiguration, MakesTheZoneAndReverseZoneOfTheHost) {
    const auto made = F::miniDNSConfigurationWithHostName("server", "10.0.1.5", Dictionary{},
                                                          {"8.8.8.8", "1.1.1.1", "8.8.8.8"}, "admin@corp.lan");
    ASSERT_TRUE(made);
    const Dictionary machine{{"ipAddresses", Array{Dictionary{{"ipAddress", "10.0.1.5"}}}},
                             {"name", "server.private."}};
    const Dictionary expected{
        {"views",
         Array{Dictionary{
             {"_id_", "com.tarvik.CorvaneAdmin.DNS.public"},
             {"primaryZones", Array{Dictionary{{"_id_", "server.private"},
                                               {"_newid_", true},
                                               {"allowZoneTransfer", false},
                                               {"expire", 604800},
                                               {"machines", Array{machine}},
                                               {"name", "server.private"},
                                               {"nameservers", Array{Dictionary{{"name", "server.private"},
                                                                                {"value", "server.private."}}}},
                                               {"negativeTimeToLive", 3600},
                                               {"retry", 3600},
                                               {"timeToLive", 10800},
                                               {"selfResolvingHostname", true},
                                               {"adminEmail", "admin@corp.lan"}}}},
             {"reverseZones",
              Array{Dictionary{
                  {"_id_", "5.1.0.10.in-addr.arpa"},
                  {"_newid_", true},
                  {"name", "5.1.0.10.in-addr.arpa"},
                  {"nameservers", Array{Dictionary{{"name", "5.1.0.10.in-addr.arpa"}, {"value", "server.private."}}}},
                  {"reverseMappings", Array{Dictionary{{"ipAddress", "10.0.1.5"}, {"value", "server.private."}}}}}}}}}},
        {"forwarders", Array{"8.8.8.8", "1.1.1.1"}},
        {"acls",
         Array{Dictionary{{"name", "com.tarvik.CorvaneAdmin.DNS.public"}, {"addressMatchList", Array{"localnets"}}}}}};
    EXPECT_EQ(Value(*made), Value(expected));
}

TEST(MinimalDNSConfiguration, CompletesAnExistingZone) {
    const Dictionary machine{{"name", "srv.corp.lan."}, {"ipAddresses", Array{Dictionary{{"ipAddress", "10.0.1.5"}}}}};
    const Dictionary zone{
        {"_id_", "srv.corp.lan"}, {"name", "srv.corp.lan"}, {"machines", Array{machine}}, {"retry", 60}};
    const auto made = F::miniDNSConfigurationWithHostName(
        "srv.corp.lan", "10.0.1.5", view({Dictionary{{"_id_", "other"}}, zone}), {}, std::nullopt);
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->contains("forwarders"));
    EXPECT_FALSE(made->contains("acls"));
    const Value& first = made->at("views").array()->front();
    EXPECT_EQ(*first.find("_id_"), Value("my-view"));
    const Value& written = first.find("primaryZones")->array()->front();
    Dictionary expected = zone;
    expected["selfResolvingHostname"] = true;
    expected["nameservers"] = Array{Dictionary{{"name", "srv.corp.lan"}, {"value", "srv.corp.lan."}}};
    EXPECT_EQ(written, Value(expected));

    // A machine of that name without the address gains it.
    Dictionary other = zone;
    other["machines"] = Array{Dictionary{{"name", "srv.corp.lan."}, {"ipAddresses", Array{}}}};
    const auto added = F::miniDNSConfigurationWithHostName("srv.corp.lan", "10.0.1.5", view({other}), {}, std::nullopt);
    const Value* machines = added->at("views").array()->front().find("primaryZones")->array()->front().find("machines");
    EXPECT_EQ(*machines, Value(Array{machine}));
}

TEST(MinimalDNSConfiguration, GivesNothingForMissingOrMalformedInput) {
    ConsoleCapture console;
    EXPECT_FALSE(F::miniDNSConfigurationWithHostName("srv", "10.0.1.5", std::nullopt, {}, std::nullopt));
    EXPECT_FALSE(F::miniDNSConfigurationWithHostName("", "10.0.1.5", Dictionary{}, {}, std::nullopt));
    for (const char* address : {"10.0.1", "10.0.1.5.6", "fe80::1", "10.0.1.256", ""})
        EXPECT_FALSE(F::miniDNSConfigurationWithHostName("srv", address, Dictionary{}, {}, std::nullopt)) << address;
    EXPECT_TRUE(
        console.contains("Failed to set up minimal DNS. The default interface IP (10.0.1) is improperly formatted."));
    // Views, zones and machines of the wrong shape are passed over, not trusted.
    for (const Dictionary& odd :
         {Dictionary{{"views", "x"}}, Dictionary{{"views", Array{5}}}, view({5, "zone"}),
          view({Dictionary{{"_id_", "srv.private"}, {"machines", 3}, {"nameservers", Array{1}}}})})
        EXPECT_TRUE(F::miniDNSConfigurationWithHostName("srv", "10.0.1.5", odd, {}, std::nullopt));

    auto session = test::FakeAdminSession::make();
    EXPECT_FALSE(F::actionToConfigureMinimalDNSWithHostName({.hostName = ""}, session));
    EXPECT_FALSE(
        F::actionToConfigureMinimalDNSWithHostName({.hostName = "srv", .networkService = {{"ipv4", 7}}}, session));
    EXPECT_FALSE(F::actionToConfigureMinimalDNSWithHostName({.hostName = "srv"}, Array{}, session));
}

class MinimalDNSQueue : public AdminOverTls {
protected:
    Server& scripted(Script script) {
        Server& server = serve();
        answerFromScript(server.daemon, std::move(script),
                         {"corvanemgr_dns", "corvanemgr_network", "corvanemgr_config"});
        return server;
    }
    void runPolling(CVActionQueue& queue) { ASSERT_TRUE(runOnTestClock(queue, *clock_)); }

    std::shared_ptr<SleepAwareClock> clock_ = std::make_shared<SleepAwareClock>();
    ScopedClock scoped_{clock_};
};

const Dictionary kGateway{{"currentGateway", Dictionary{{"deviceProtocol", "QDP"}}}};
const Dictionary kDone{{"complete", true}};

TEST_F(MinimalDNSQueue, RunsEveryStepInOrderWithTheBaseStation) {
    Server& server = scripted({{"corvanemgr_dns readSettings", {{"configuration", Dictionary{}}}},
                               {"corvanemgr_network getState", kGateway},
                               {"corvanemgr_config getSettingNetworkServicesStatus", kDone}});
    auto session = sessionTo(server);
    auto queue = F::actionToConfigureMinimalDNSWithHostName(
        {.hostName = "srv.corp.lan", .forwarders = {}, .adminEmail = "a@corp.lan", .brisaPassword = "unsent"},
        Array{Dictionary{{"enabled", false}}, kService}, session);
    ASSERT_TRUE(queue);
    runPolling(*queue);
    EXPECT_FALSE(queue->error()) << queue->error()->description();

    EXPECT_EQ(linesOf(server.daemon),
              (Lines{"corvanemgr_dns readSettings", "corvanemgr_dns writeSettings", "corvanemgr_dns setState",
                     "corvanemgr_network getState", "corvanemgr_network setIGDSettings",
                     // the wait for the base station: its request, then one poll
                     "corvanemgr_network getState", "corvanemgr_network getState",
                     "corvanemgr_config setNetworkServices", "corvanemgr_config getSettingNetworkServicesStatus"}));
    const auto requests = server.daemon.requests();
    ASSERT_EQ(requests.size(), 9u);
    // The forwarders: the user and DHCP servers without the router, the resolver and the server itself.
    const Value written = requests[1].request.at("configuration");
    ASSERT_TRUE(written.find("forwarders"));
    EXPECT_EQ(*written.find("forwarders"), Value(Array{"10.0.0.1", "8.8.8.8"}));
    EXPECT_EQ(*written.find("views")->array()->front().find("primaryZones")->array()->front().find("adminEmail"),
              Value("a@corp.lan"));
    EXPECT_EQ(requests[4].request.at("dnsServers"), Value(Array{"10.0.1.5", "10.0.0.1", "8.8.8.8"}));
    EXPECT_EQ(requests[4].request.at("serverDHCPAddress"), Value("10.0.1.5"));
    EXPECT_EQ(requests[4].request.at("descriptor"), kGateway.at("currentGateway"));
    const Value sentService = requests[7].request.at("networkServices").array()->front();
    EXPECT_EQ(*sentService.find("dns")->find("addressesFromUser"),
              Value(Array{"127.0.0.1", "10.0.0.1", "127.0.0.1", "10.0.1.1", "8.8.8.8"}));
    EXPECT_EQ(requests[7].request.at("deleteMissing"), Value(false));
    for (const auto& request : requests)
        EXPECT_EQ(Value(request.request).description().find("unsent"), std::string::npos);
}

TEST_F(MinimalDNSQueue, StopsAtTheFirstFailedStep) {
    const struct {
        const char* name;
        Script script;
        Lines expected;
        bool fails;
    } cases[] = {
        {"read fails", {{"corvanemgr_dns readSettings", kRefused}}, {"corvanemgr_dns readSettings"}, true},
        {"no configuration", {{"corvanemgr_dns readSettings", {{"other", 1}}}}, {"corvanemgr_dns readSettings"}, false},
        {"write fails",
         {{"corvanemgr_dns readSettings", {{"configuration", Dictionary{}}}},
          {"corvanemgr_dns writeSettings", kRefused}},
         {"corvanemgr_dns readSettings", "corvanemgr_dns writeSettings"},
         true},
        {"without base station",
         {{"corvanemgr_dns readSettings", {{"configuration", Dictionary{}}}},
          {"corvanemgr_config getSettingNetworkServicesStatus", kDone}},
         {"corvanemgr_dns readSettings", "corvanemgr_dns writeSettings", "corvanemgr_dns setState",
          "corvanemgr_config setNetworkServices", "corvanemgr_config getSettingNetworkServicesStatus"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server& server = scripted(c.script);
        auto session = sessionTo(server);
        auto queue =
            F::actionToConfigureMinimalDNSWithHostName({.hostName = "srv", .networkService = kService}, session);
        ASSERT_TRUE(queue);
        runPolling(*queue);
        EXPECT_EQ(linesOf(server.daemon), c.expected);
        EXPECT_EQ(queue->error().has_value(), c.fails);
    }
}

}  // namespace
}  // namespace corvane::integration
