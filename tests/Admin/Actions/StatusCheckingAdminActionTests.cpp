#include <CorvaneFoundation/Admin/Actions/CVStatusCheckingAdminAction.h>
#include <CorvaneFoundation/Admin/Actions/CVWaitForBrisaRestartAdminAction.h>
#include <CorvaneFoundation/Platform/Console.h>

#include "Admin/Actions/AdminActionsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace corvane::adminactions {
namespace {

using namespace std::chrono_literals;

/// A daemon that answers the first request with {"started" = YES} and the status requests, one after
/// the other, with `statusReplies` (the last one repeated).
std::shared_ptr<test::FakeAdminSession> jobServer(std::vector<test::FakeAnswer> statusReplies) {
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    return test::FakeAdminSession::make([statusReplies, next](const std::string&, const Dictionary& request) {
        if (request.at("command") == Value("startJob")) return test::FakeAnswer{.reply = Dictionary{{"started", true}}};
        const std::size_t at = std::min(next->fetch_add(1), statusReplies.size() - 1);
        return statusReplies[at];
    });
}

test::FakeAnswer reply(Dictionary dictionary) {
    return {.reply = std::move(dictionary)};
}

/// Runs the work that is due on the main loop now, without waiting for more.
void drainMainLoop() {
    while (RunLoop::main().runOnce(kDefaultRunLoopMode, currentClock().now()) != RunLoop::RunResult::timedOut) {
    }
}

class StatusCheckingAdminActionTest : public ::testing::Test {
protected:
    std::shared_ptr<CVStatusCheckingAdminAction> job(const std::shared_ptr<CVAdminSession>& session) {
        auto action = std::make_shared<CVStatusCheckingAdminAction>(Dictionary{{"command", "startJob"}},
                                                                    "corvanemgr_web", session);
        action->setStatusCheckRequest(Dictionary{{"command", "getJobStatus"}});
        return action;
    }
    /// Moves the clock on by `step` and waits until the session has been sent `count` requests.
    bool advanceUntilSent(const test::FakeAdminSession& session, Clock::Duration step, std::size_t count) {
        clock->advance(step);
        return spinUntil([&] { return session.sent().size() >= count; });
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScopedClock scoped{clock};
};

TEST_F(StatusCheckingAdminActionTest, PollsEveryFiveSecondsAfterEachReplyUntilComplete) {
    auto session = jobServer({reply({{"percentComplete", 40}}), reply({{"percentComplete", 100}})});
    auto action = job(session);
    OutcomeLog outcome;
    outcome.attach(*action);
    action->start();
    ASSERT_TRUE(spinUntil([&] { return action->results().has_value(); }));
    EXPECT_EQ(action->results(), (Dictionary{{"started", true}}));

    clock->advance(4900ms);
    drainMainLoop();
    EXPECT_EQ(session->sent().size(), 1u);
    ASSERT_TRUE(advanceUntilSent(*session, 100ms, 2));
    ASSERT_TRUE(spinUntil([&] { return action->percentComplete() == 40; }));

    clock->advance(4900ms);
    drainMainLoop();
    EXPECT_EQ(session->sent().size(), 2u);
    ASSERT_TRUE(advanceUntilSent(*session, 100ms, 3));
    ASSERT_TRUE(spinUntilFinished(*action));
    EXPECT_EQ(action->percentComplete(), 100);
    EXPECT_EQ(outcome.seen, std::vector<std::string>{"finish"});
    EXPECT_EQ(action->actions().size(), 3u);
    EXPECT_EQ(action->results(), (Dictionary{{"started", true}}));  // status replies are not copied
}

TEST_F(StatusCheckingAdminActionTest, ReadsCompletionPercentAndStatusText) {
    auto session = jobServer({reply({{"percentComplete", 99.9}}),
                              reply({{"complete", false}, {"percentComplete", 50}, {"progressStatus", "Copying"}}),
                              reply({{"complete", true}})});
    auto action = job(session);
    action->setStatusCheckFrequency(0.2);  // counts as one second
    int heard = 0;
    action->setStatusCheckHandler([&](CVAdminAction& request) {
        ++heard;
        EXPECT_EQ(request.request(), (Dictionary{{"command", "getJobStatus"}}));
    });
    action->start();
    ASSERT_TRUE(spinUntil([&] { return action->results().has_value(); }));

    ASSERT_TRUE(advanceUntilSent(*session, 1s, 2));
    ASSERT_TRUE(spinUntil([&] { return heard == 1; }));
    EXPECT_NEAR(action->percentComplete(), 99.9, 0.01);
    EXPECT_TRUE(action->isRunning());

    ASSERT_TRUE(advanceUntilSent(*session, 1s, 3));
    ASSERT_TRUE(spinUntil([&] { return heard == 2; }));
    EXPECT_EQ(action->percentComplete(), 50);
    EXPECT_EQ(action->progressStatus(), "Copying");

    ASSERT_TRUE(advanceUntilSent(*session, 1s, 4));
    ASSERT_TRUE(spinUntilFinished(*action));
    EXPECT_EQ(heard, 3);
    EXPECT_EQ(action->percentComplete(), 100);
    EXPECT_FALSE(action->error());
}

TEST_F(StatusCheckingAdminActionTest, APercentBeyondAnyWholeNumberEndsTheJob) {
    auto session = jobServer({reply({{"percentComplete", 1e300}})});
    auto action = job(session);
    action->start();
    ASSERT_TRUE(spinUntil([&] { return action->results().has_value(); }));
    ASSERT_TRUE(advanceUntilSent(*session, 5s, 2));
    ASSERT_TRUE(spinUntilFinished(*action));
    EXPECT_FALSE(action->error());
    EXPECT_EQ(session->sent().size(), 2u);
}

TEST_F(StatusCheckingAdminActionTest, CancelWhileAPollIsScheduledSendsNothingMore) {
    auto session = jobServer({reply({{"percentComplete", 10}})});
    auto action = job(session);
    OutcomeLog outcome;
    outcome.attach(*action);
    action->start();
    ASSERT_TRUE(spinUntil([&] { return action->results().has_value(); }));
    action->cancel();
    ASSERT_TRUE(spinUntilFinished(*action));
    EXPECT_EQ(outcome.seen, std::vector<std::string>{"cancel"});
    clock->advance(60s);
    drainMainLoop();
    EXPECT_EQ(session->sent().size(), 1u);
}

TEST_F(StatusCheckingAdminActionTest, AFailedStatusRequestFailsTheAction) {
    auto session = jobServer({{.error = Value("kNetworkError")}});
    auto action = job(session);
    action->start();
    ASSERT_TRUE(spinUntil([&] { return action->results().has_value(); }));
    ASSERT_TRUE(advanceUntilSent(*session, 5s, 2));
    ASSERT_TRUE(spinUntilFinished(*action));
    ASSERT_TRUE(action->error());
    EXPECT_EQ(action->error()->code(), 499);
}

TEST_F(StatusCheckingAdminActionTest, NoPayloadEndsWithoutError) {
    ConsoleCapture console;
    auto session = jobServer({reply({})});
    auto noRequest = std::make_shared<CVStatusCheckingAdminAction>(std::nullopt, "corvanemgr_web", session);
    noRequest->start();
    ASSERT_TRUE(spinUntilFinished(*noRequest));
    EXPECT_FALSE(noRequest->error());
    EXPECT_TRUE(session->sent().empty());

    auto noStatusRequest = job(session);
    noStatusRequest->setStatusCheckRequest(std::nullopt);
    noStatusRequest->start();
    ASSERT_TRUE(spinUntil([&] { return noStatusRequest->results().has_value(); }));
    clock->advance(5s);
    ASSERT_TRUE(spinUntilFinished(*noStatusRequest));
    EXPECT_FALSE(noStatusRequest->error());
    EXPECT_EQ(session->sent().size(), 1u);
    EXPECT_TRUE(console.contains("Attempting to send a status checking admin action with no payload"));
}

TEST_F(StatusCheckingAdminActionTest, BrisaThatNeverReturnsFailsAfterTwoMinutes) {
    auto session = test::FakeAdminSession::make([](const std::string&, const Dictionary&) {
        return test::FakeAnswer{.reply = Dictionary{{"currentGateway", Dictionary{{"deviceProtocol", "none"}}}}};
    });
    auto wait = CVWaitForBrisaRestartAdminAction::actionWithSession(session);
    EXPECT_EQ(wait->description(), "Waiting for Brisa to restart");
    wait->start();
    ASSERT_TRUE(spinUntil([&] { return wait->results().has_value(); }));
    const auto sent = session->sent();
    EXPECT_EQ(sent[0].plugin, "corvanemgr_network");
    EXPECT_EQ(sent[0].request, (Dictionary{{"command", "getState"}, {"variant", "withDetails"}}));

    int seconds = 0;
    while (wait->isRunning() && seconds < 200) {
        ++seconds;
        ASSERT_TRUE(advanceUntilSent(*session, 1s, static_cast<std::size_t>(seconds) + 1));
        ASSERT_TRUE(spinUntil([&] { return !wait->isRunning() || wait->actions().back()->isFinished(); }));
        drainMainLoop();
    }
    ASSERT_TRUE(spinUntilFinished(*wait));
    EXPECT_EQ(seconds, 121);  // the first reply after 120 seconds
    ASSERT_TRUE(wait->error());
    EXPECT_EQ(wait->error()->code(), -1);
    EXPECT_EQ(wait->error()->localizedDescription(), "Brisa still not available after 2 minutes");
}

TEST_F(StatusCheckingAdminActionTest, BrisaEndsWhenTheBaseStationSpeaksAgain) {
    auto polls = std::make_shared<std::atomic<int>>(0);
    auto session = test::FakeAdminSession::make([polls](const std::string&, const Dictionary&) {
        const char* protocol = polls->fetch_add(1) < 2 ? "none" : "QDP";
        return test::FakeAnswer{.reply = Dictionary{{"currentGateway", Dictionary{{"deviceProtocol", protocol}}}}};
    });
    auto wait = CVWaitForBrisaRestartAdminAction::actionWithSession(session);
    wait->start();
    ASSERT_TRUE(spinUntil([&] { return wait->results().has_value(); }));
    ASSERT_TRUE(advanceUntilSent(*session, 1s, 2));
    ASSERT_TRUE(spinUntil([&] { return wait->actions().back()->isFinished(); }));
    drainMainLoop();
    EXPECT_TRUE(wait->isRunning());
    ASSERT_TRUE(advanceUntilSent(*session, 1s, 3));
    ASSERT_TRUE(spinUntilFinished(*wait));
    EXPECT_FALSE(wait->error());
}

}  // namespace
}  // namespace corvane::adminactions
