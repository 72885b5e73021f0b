// Browsing against a real mDNS daemon: servers that avahi-publish announces, a TXT record that
// changes, servers that leave, a server that never resolves, and no daemon at all.

#include <CorvaneFoundation/Admin/Discovery/CVServiceDiscovery.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/RunLoop.h>

#include "Admin/Discovery/AvahiPeer.h"
#include "support/FastClock.h"
#include "support/MainLoop.h"
#include "support/PythonPeer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>

namespace corvane {
namespace {

// One record serves both kinds of report. A found server fills all five fields; a change of
// details fills just the name and the details, so the other three are empty in `changed`.
struct Sighting {
    std::string name;
    std::string hostName;
    std::string domain;
    std::vector<Bytes> addresses;
    Dictionary details;
};

// Notes each callback in order of arrival and judges nothing, so the tests can wait on the lists
// with spinUntil and look at their contents afterwards. Shared by pointer, it outlives a discovery
// that ends first, which lets a test still read `stops`.
class Sightings final : public CVServiceDiscoveryProtocol {
public:
    void foundServerInLumo(const std::string& name, const std::string& hostName, const std::string& domainName,
                           const std::vector<Bytes>& addresses, const Dictionary& serviceDetails) override {
        found.push_back({name, hostName, domainName, addresses, serviceDetails});
    }
    // The name is stored without asking whether it was found before: a discovery that filtered a
    // server out still hears that it left, and the test must see that.
    void serverDidUnregisterInLumo(const std::string& name, const std::string&) override { left.push_back(name); }
    void serviceDetailsDidChange(const Dictionary& details, const std::string& name) override {
        changed.push_back({name, {}, {}, {}, details});
    }
    void serviceDiscoveryDidStopLookingInLumo(CVServiceDiscovery&) override { ++stops; }

    bool sawFound(const std::string& name) const {
        return std::any_of(found.begin(), found.end(), [&](const Sighting& s) { return s.name == name; });
    }

    std::vector<Sighting> found;
    std::vector<std::string> left;
    std::vector<Sighting> changed;
    int stops = 0;
};

using test::spinUntil;

// TXT values reach the delegate as raw bytes, so an expected "1" has to be a Bytes of the one
// character, not a string Value.
Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::shared_ptr<CVServiceDiscovery> look(std::vector<std::string> identifiers,
                                         const std::shared_ptr<Sightings>& sightings) {
    return CVServiceDiscovery::lookInLumoForServersWithServices(std::move(identifiers), sightings);
}

class DiscoveryBrowsingTest : public ::testing::Test {
protected:
    // The macro returns from the function it stands in when it skips or fails, so it has to be
    // expanded here and not in a helper that returns a value. GoogleTest then leaves out the test
    // body, which may therefore use avahi_ without a null check.
    void SetUp() override { CORVANE_REQUIRE_AVAHI(avahi_); }
    // A new daemon for each test, so no announcement carries over. The programs that a test
    // publishes are locals of its body and end before this member does.
    std::unique_ptr<test::AvahiPeer> avahi_;
};

// A resolution answers with the first of the host's address records that it meets; with an AAAA record
// beside the A record, the address that the next test expects would be a matter of chance.
TEST_F(DiscoveryBrowsingTest, TheDaemonsHostHasTheIPv4LoopbackAddressAlone) {
    EXPECT_EQ(avahi_->hostAddresses(), std::vector<std::string>{"127.0.0.1"});
}

TEST_F(DiscoveryBrowsingTest, FindsAnnouncedServersAndFiltersThemByTxtKey) {
    const auto web = avahi_->publish("Web One", {"Web=1"});
    // "Print" has no "=", so it tests a key without a value, which is expected below as empty
    // Bytes.
    auto mail = avahi_->publish("Mail Two", {"Mail=yes", "Print"});
    ASSERT_TRUE(web && mail);
    auto anySightings = std::make_shared<Sightings>();
    auto webSightings = std::make_shared<Sightings>();
    const auto any = look({std::string(CVServiceDiscoveryAnyService)}, anySightings);
    // No server announces "Jabber". "Web One" must still be found, so one matching identifier out
    // of several is enough.
    const auto onlyWeb = look({std::string(CVServiceDiscoveryWeb), "Jabber"}, webSightings);

    ASSERT_TRUE(spinUntil([&] { return anySightings->found.size() == 2; }));
    // Seeing "Web One" would not show that "Mail Two" was turned away, as it might still be
    // resolving. Waiting for the resolving list to empty as well gives the count of one below its
    // meaning.
    ASSERT_TRUE(spinUntil([&] { return webSightings->sawFound("Web One") && onlyWeb->resolvingServices().empty(); }));
    ASSERT_EQ(webSightings->found.size(), 1u);
    const Sighting& server = webSightings->found[0];
    EXPECT_EQ(server.domain, "local");
    EXPECT_TRUE(server.hostName.ends_with(".local")) << server.hostName;
    EXPECT_EQ(server.details, (Dictionary{{"Web", Value(bytesOf("1"))}}));
    ASSERT_EQ(server.addresses.size(), 1u);
    // The length is settled before the copy: it keeps memcpy within the buffer, and it tells an
    // IPv4 address from the longer IPv6 form.
    ASSERT_EQ(server.addresses[0].size(), sizeof(sockaddr_in));
    sockaddr_in address{};
    std::memcpy(&address, server.addresses[0].data(), sizeof address);
    EXPECT_EQ(address.sin_family, AF_INET);
    // Port and address are in network byte order, so both are converted before they are compared.
    EXPECT_EQ(ntohs(address.sin_port), 311);
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);

    ASSERT_TRUE(anySightings->sawFound("Mail Two"));
    // The two servers may arrive in either order. If "Mail Two" is at index 0 it is taken there;
    // otherwise it must be at 1, since the list has two entries and the line above has found it.
    const auto& other = anySightings->found[anySightings->found[0].name == "Mail Two" ? 0 : 1];
    EXPECT_EQ(other.details, (Dictionary{{"Mail", Value(bytesOf("yes"))}, {"Print", Value(Bytes{})}}));

    // A server that leaves is reported even to a discovery that filtered it out.
    mail.reset();
    ASSERT_TRUE(spinUntil([&] { return !webSightings->left.empty() && !anySightings->left.empty(); }));
    EXPECT_EQ(webSightings->left, std::vector<std::string>{"Mail Two"});
    EXPECT_EQ(anySightings->left, std::vector<std::string>{"Mail Two"});
    EXPECT_EQ(webSightings->found.size(), 1u);

    any->stopLookingInLumo();
    onlyWeb->stopLookingInLumo();
    // There is no spin between the stop and this check, so the delegate must be told within the
    // call to stopLookingInLumo.
    EXPECT_EQ(anySightings->stops, 1);
    EXPECT_EQ(webSightings->stops, 1);
}

TEST_F(DiscoveryBrowsingTest, HearsAServerChangeItsDetailsAndLeave) {
    auto changing = avahi_->publishChangeable("Changing", {"Web=1"});
    ASSERT_TRUE(changing);
    auto sightings = std::make_shared<Sightings>();
    // Held weakly, so that the test does not keep the discovery alive itself and can see when it
    // is released.
    std::weak_ptr<CVServiceDiscovery> discovery = look({"Web"}, sightings);
    ASSERT_TRUE(spinUntil([&] { return sightings->sawFound("Changing"); }));

    ASSERT_TRUE(changing->send("Web=2 Mail=1"));
    ASSERT_TRUE(spinUntil([&] { return !sightings->changed.empty(); }));
    EXPECT_EQ(sightings->changed[0].name, "Changing");
    // The report carries the record as it now stands: Web has gone from 1 to 2 and Mail is new.
    EXPECT_EQ(sightings->changed[0].details, (Dictionary{{"Mail", Value(bytesOf("1"))}, {"Web", Value(bytesOf("2"))}}));

    changing.reset();  // its bus connection closes, and the daemon withdraws the service
    ASSERT_TRUE(spinUntil([&] { return !sightings->left.empty(); }));
    EXPECT_EQ(sightings->left, std::vector<std::string>{"Changing"});
    // Losing its last server does not end a discovery; it goes on browsing until it is stopped.
    ASSERT_FALSE(discovery.expired());
    EXPECT_TRUE(discovery.lock()->foundServices().empty());

    // The pointer from lock() is a temporary that lasts to the end of this statement. A named copy
    // would keep the object alive and make the expired() check below fail.
    discovery.lock()->stopLookingInLumo();
    EXPECT_EQ(sightings->stops, 1);
    EXPECT_TRUE(discovery.expired());
}

TEST_F(DiscoveryBrowsingTest, StoppingEndsServicesThatAreStillResolving) {
    // Its host has no address, so it never resolves.
    const auto lost = avahi_->publish("Lost", {"Web=1"}, "nowhere.local");
    ASSERT_TRUE(lost);
    auto sightings = std::make_shared<Sightings>();
    std::weak_ptr<CVServiceDiscovery> discovery = look({"Any"}, sightings);
    // Stopping before the service is in this list would not exercise a resolution under way.
    ASSERT_TRUE(spinUntil([&] { return !discovery.lock()->resolvingServices().empty(); }));

    discovery.lock()->stopLookingInLumo();
    // Checked without a spin: a resolution still pending must not hold on to the discovery after
    // the stop.
    EXPECT_TRUE(discovery.expired());
    EXPECT_EQ(sightings->stops, 1);
    EXPECT_TRUE(sightings->found.empty());
}

TEST_F(DiscoveryBrowsingTest, WhenTheDaemonGoesAwayItLogsAndStops) {
    ConsoleCapture console;
    auto sightings = std::make_shared<Sightings>();
    std::weak_ptr<CVServiceDiscovery> discovery = look({"Any"}, sightings);
    // Ends the daemon under a discovery that nobody has stopped. The pointer is null afterwards,
    // so the fixture has nothing left to end.
    avahi_.reset();
    ASSERT_TRUE(spinUntil([&] { return sightings->stops == 1 && discovery.expired(); }));
    EXPECT_TRUE(console.contains("CVServiceDiscovery: Browsing stopped"));
}

TEST_F(DiscoveryBrowsingTest, AServerThatDoesNotResolveInTimeIsLoggedAndDropped) {
    const auto lost = avahi_->publish("Lost", {"Web=1"}, "nowhere.local");
    ASSERT_TRUE(lost);
    // Captured before the discovery starts, so that no line it logs can be missed.
    ConsoleCapture console;
    auto sightings = std::make_shared<Sightings>();
    const auto discovery = look({"Any"}, sightings);
    {
        // The inner scope ends the clock's life with the wait, before the checks and the stop.
        test::FastClock clock;
        ASSERT_TRUE(spinUntil([&] { return console.contains("CVServiceDiscovery: Failed to resolve service"); }));
    }
    EXPECT_TRUE(console.contains("Lost._corvane._tcp.local, Lost"));
    // Giving up on one service removes it from the list but leaves the discovery running, which is
    // why the test stops it itself.
    EXPECT_TRUE(discovery->resolvingServices().empty());
    EXPECT_TRUE(sightings->found.empty());
    discovery->stopLookingInLumo();
}

TEST(DiscoveryWithoutDaemon, LogsAndStopsCleanly) {
    test::AvahiPeer::useTestBus();
    ConsoleCapture console;
    auto sightings = std::make_shared<Sightings>();
    std::weak_ptr<CVServiceDiscovery> discovery = look({"Any"}, sightings);
    EXPECT_EQ(sightings->stops, 0);  // the caller has the object before it hears of the stop
    // An ASSERT would return here on failure and skip the unsetenv below, leaving later tests with
    // the address of a bus that does not listen.
    EXPECT_TRUE(spinUntil([&] { return sightings->stops == 1 && discovery.expired(); }));
    EXPECT_TRUE(console.contains("CVServiceDiscovery: Could not browse for servers"));
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace corvane
