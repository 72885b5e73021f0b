// The catalogue's queues and polling entries against the stand-in daemon over TLS: the daemon must
// see the right requests in the right order, also when a step fails.

#include <CorvaneFoundation/Admin/Factory/CVActionFactory.h>
#include <CorvaneFoundation/Platform/Console.h>

#include "Admin/Factory/FactoryTestSupport.h"

namespace corvane::integration {
namespace {

using namespace std::chrono_literals;
using F = CVActionFactory;
using test::StandInReply;
using test::StandInRequest;
// Runs queues and polling actions from CVActionFactory against a scripted daemon and compares the
// recorded requests with the expected ones. Each test sets the daemon's replies first, opens a
// session to it, builds the action on that session, runs it to its end, and only then reads the
// request log, results and error. The log is the main evidence: a step that must be skipped shows
// up as a missing line. The last two tests also replace the current clock, so that polling delays
// and time limits pass in test time.
class CompositeEntries : public AdminOverTls {
protected:
    /// A daemon that answers each "plugin command" from `script`, and {} for the rest.
    Server& scripted(Script script) {
        Server& server = serve();
        // A command of these four plugins that the script lacks is answered with {}, so a test
        // scripts only the replies that steer the queue.
        answerFromScript(server.daemon, std::move(script),
                         {"corvanemgr_web", "corvanemgr_network", "corvanemgr_config", "corvanemgr_dns"});
        return server;
    }
    static Lines sent(const Server& server) { return linesOf(server.daemon); }
};

TEST_F(CompositeEntries, RestartsAServiceOnlyWhenItRuns) {
    // The reply to getState decides whether a second request follows. The last reply becomes the
    // queue's results even on refusal, where the queue reports an error as well.
    const struct {
        Dictionary state;
        Lines expected;
        std::optional<Dictionary> results;
        bool fails;
    } cases[] = {
        {{{"state", "RUNNING"}},
         {"corvanemgr_web getState", "corvanemgr_web setState"},
         Dictionary{{"restarted", true}},
         false},
        {{{"state", "STOPPED"}}, {"corvanemgr_web getState"}, Dictionary{{"state", "STOPPED"}}, false},
        {kRefused, {"corvanemgr_web getState"}, kRefused, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.size());
        // The comparisons below count from request 0, so every pass needs a server whose log
        // starts empty.
        Server& server =
            scripted({{"corvanemgr_web getState", c.state}, {"corvanemgr_web setState", {{"restarted", true}}}});
        auto session = sessionTo(server);  // the caller keeps the session
        auto queue = F::actionToRestartRunningService("Web", "corvanemgr_web", session);
        ASSERT_TRUE(runToEnd(*queue));
        EXPECT_EQ(sent(server), c.expected);
        EXPECT_EQ(queue->results(), c.results);
        EXPECT_EQ(queue->error().has_value(), c.fails);
        if (c.expected.size() == 2) {
            EXPECT_EQ(server.daemon.requests()[1].request.at("state"), Value("RESTART"));
        }
    }
}

TEST_F(CompositeEntries, EnablesBaseStationManagementOnlyWithAValidPassword) {
    for (const bool valid : {true, false}) {
        SCOPED_TRACE(valid);
        // An empty reply counts as success, while the "error" key in kRefused makes the step fail
        // and keeps manageCurrentIGD from being sent.
        Server& server = scripted({{"corvanemgr_network setIGDPasswordForDevice", valid ? Dictionary{} : kRefused}});
        auto session = sessionTo(server);
        auto queue = F::actionToEnableBrisaManagementWithPassword("base-pw", session);
        EXPECT_EQ(queue->description(), "Enabling Brisa management");
        ASSERT_TRUE(runToEnd(*queue));
        EXPECT_EQ(queue->error().has_value(), !valid);
        const Lines expected =
            valid ? Lines{"corvanemgr_network setIGDPasswordForDevice", "corvanemgr_network manageCurrentIGD"}
                  : Lines{"corvanemgr_network setIGDPasswordForDevice"};
        EXPECT_EQ(sent(server), expected);
        EXPECT_EQ(server.daemon.requests()[0].request.at("password"), Value("base-pw"));
    }
}

TEST_F(CompositeEntries, SendsAnActionToTheCurrentGatewayOnlyWhenThereIsOne) {
    const Dictionary gateway{{"deviceProtocol", "QDP"}, {"name", "base"}};
    for (const bool hasGateway : {true, false}) {
        SCOPED_TRACE(hasGateway);
        // Without a gateway the reply still succeeds and is not empty, so it is the absent
        // currentGateway key alone that must stop the queue.
        Server& server = scripted({{"corvanemgr_network getState",
                                    hasGateway ? Dictionary{{"currentGateway", gateway}} : Dictionary{{"other", 1}}}});
        auto session = sessionTo(server);
        auto wrapped = F::actionToReserveIPAddress("10.0.1.5", std::nullopt, session);
        // The test keeps its own pointer to the wrapped action, to check afterwards that it never
        // finished when there was no gateway.
        auto queue = F::actionWithBrisaDescriptor(wrapped);
        EXPECT_EQ(queue->description(), "Configuring Brisa");
        ASSERT_TRUE(runToEnd(*queue));
        if (!hasGateway) {
            EXPECT_EQ(sent(server), Lines{"corvanemgr_network getState"});
            EXPECT_FALSE(wrapped->isFinished());
            continue;
        }
        EXPECT_EQ(sent(server), (Lines{"corvanemgr_network getState", "corvanemgr_network setIGDSettings"}));
        EXPECT_EQ(server.daemon.requests()[0].request.at("variant"), Value("withDetails"));
        // The descriptor comes from the reply to the first request, so the wrapped request can
        // only be completed while the queue runs.
        EXPECT_EQ(server.daemon.requests()[1].request.at("descriptor"), Value(gateway));
        EXPECT_FALSE(queue->error());
    }
}

TEST_F(CompositeEntries, AppliesNetworkServicesAndPollsUntilDone) {
    auto clock = std::make_shared<ManualClock>();
    ScopedClock scoped(clock);
    Server& server = scripted({{"corvanemgr_config getSettingNetworkServicesStatus", {{"complete", true}}}});
    const Array services{Dictionary{{"serviceID", "A"}}, Dictionary{{"serviceID", "B"}}};
    auto session = sessionTo(server);
    const struct {
        std::shared_ptr<CVStatusCheckingAdminAction> action;
        Array sentServices;
        bool deleteMissing;
    } cases[] = {
        {F::actionToSetNetworkService(*services[0].dictionary(), session), Array{services[0]}, false},
        {F::actionToSetNetworkServices(services, session), services, true},
    };
    // Both cases share one daemon and its growing log. Each adds two requests, so the first case
    // reads entries 0 and 1 and the second reads 2 and 3.
    std::size_t before = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deleteMissing);
        EXPECT_EQ(c.action->description(), "Configuring network");
        c.action->start();
        // Time may move only once the first request has been answered; otherwise the delay before
        // the poll would not be measured from a known point.
        ASSERT_TRUE(spinUntil([&] { return c.action->results().has_value() || c.action->isFinished(); }));
        clock->advance(1400ms);
        EXPECT_EQ(server.daemon.requests().size(), before + 1);  // not polled early
        // This brings the total to 1400 + 100 = 1500 ms, when the status request is due.
        clock->advance(100ms);
        ASSERT_TRUE(spinUntil([&] { return c.action->isFinished() && !c.action->isRunning(); }));
        EXPECT_FALSE(c.action->error());
        const auto requests = server.daemon.requests();
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_EQ(lineOf(requests[before]), "corvanemgr_config setNetworkServices");
        EXPECT_EQ(requests[before].request.at("networkServices"), Value(c.sentServices));
        EXPECT_EQ(requests[before].request.at("deleteMissing"), Value(c.deleteMissing));
        EXPECT_EQ(requests[before + 1].request, (Dictionary{{"command", "getSettingNetworkServicesStatus"}}));
        before = requests.size();
    }
}

TEST_F(CompositeEntries, AsksForTheSetupExtrasUntilDoneFailedOrSevenHoursHavePassed) {
    const struct {
        const char* name;
        std::vector<Dictionary> replies;  // the last one repeats
        Clock::Duration perRequest;       // test time that each request takes
        std::size_t requests;
        bool fails;
    } cases[] = {
        {"no percent", {{{"state", "idle"}}}, 0s, 1, false},
        {"done", {{{"percentComplete", 100}}}, 0s, 1, false},
        {"just below", {{{"percentComplete", 99.98}}, {{"percentComplete", 99.995}}}, 0s, 2, false},
        {"single precision", {{{"percentComplete", 99.99}}, {{"percentComplete", 100}}}, 0s, 2, false},
        {"seven hours", {{{"percentComplete", 50}}}, 2h, 4, false},
        {"failure", {{{"percentComplete", 10}}, kRefused}, 0s, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new clock for each case keeps the hours spent in one from counting towards the limit
        // of the next.
        auto clock = std::make_shared<SleepAwareClock>();
        ScopedClock scoped(clock);
        Server& server = serve();
        auto count = std::make_shared<std::atomic<std::size_t>>(0);
        server.daemon.setHandler("corvanemgr_config", [&c, clock, count](const StandInRequest&) {
            // fetch_add returns the count before this request, and the minimum holds the index at
            // the last reply: with two replies, three requests would get 0, 1, 1.
            const std::size_t index = std::min(count->fetch_add(1), c.replies.size() - 1);
            // Advancing before the reply is returned makes the time pass while the request is
            // still under way.
            clock->advance(c.perRequest);
            return StandInReply::of(c.replies[index]);
        });
        ConsoleCapture console;
        auto session = sessionTo(server);
        auto queue = F::actionToGetSetupExtrasStatusWhilePendingWithSession(session);
        EXPECT_EQ(queue->description(), "Getting setup extras status");
        // Each pause sleeps one second of test time, which moves on while one is sleeping.
        ASSERT_TRUE(runOnTestClock(*queue, *clock));
        EXPECT_EQ(count->load(), c.requests);
        // The queue grows as it polls, and no pause follows the last request: four requests give 2
        // * 4 - 1 = 7 actions.
        EXPECT_EQ(queue->actions().size(), 2 * c.requests - 1);  // a pause between two requests
        EXPECT_EQ(queue->error().has_value(), c.fails);
        if (c.fails) {
            EXPECT_TRUE(console.contains("actionToGetSetupExtrasStatusWhilePending error = "));
        } else {
            // The results are the last reply served. Four requests with one reply give index
            // min(4, 1) - 1 = 0, and two with two give index 1.
            EXPECT_EQ(queue->results(), c.replies[std::min(c.requests, c.replies.size()) - 1]);
        }
        // Comparing the whole dictionary also catches extra keys, in repeated requests as well as
        // in the first.
        for (const StandInRequest& request : server.daemon.requests())
            EXPECT_EQ(request.request, (Dictionary{{"command", "getSetupExtrasStatus"}}));
    }
}

}  // namespace
}  // namespace corvane::integration
