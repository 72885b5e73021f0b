#include <CorvaneFoundation/Admin/Session/CVLocalAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVLocalAdminTransaction.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/RunLoop.h>
#include <CorvaneFoundation/Platform/SerialQueue.h>

#include "Platform/KRDClientTesting.h"
#include "support/MainLoop.h"
#include "support/StandInDaemon.h"
#include "support/StandInLocal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::StandInDaemon;
using test::StandInLocal;
using test::StandInReply;
using test::StandInRequest;

constexpr std::string_view kPlugin = "corvanemgr_web";

/// What a transaction told its delegate, on the main thread.
struct Outcome {
    // False in a default Outcome too, so a wait that timed out never looks like a success.
    bool response = false;
    Value error;
    std::optional<Dictionary> reply;
    std::optional<std::string> errorMessage;
};

// Copies the reply and message out during the callback, so a test can read them after the
// transaction is gone.
class RecordingDelegate final : public CVAdminTransactionDelegateProtocol {
public:
    void gotResponseFromTransaction(CVAdminTransaction& transaction) override {
        outcomes.push_back({true, {}, transaction.responseDict(), transaction.errorMessage()});
    }
    void gotServerError(const Value& error, CVAdminTransaction& transaction) override {
        outcomes.push_back({false, error, transaction.responseDict(), transaction.errorMessage()});
    }
    std::vector<Outcome> outcomes;
};

using test::spinUntil;

class LocalAdminSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-localadmin-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string must be writable, and it holds
        // the real path afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setProductRoot(root_);
        resetKRDClientForTesting();
        daemon_.addUser("admin", {.password = "s3cret", .mayAdminister = true});
        // Has a valid password but no right to administer, which separates an authorization
        // failure from an authentication failure.
        daemon_.addUser("guest", {.password = "guest", .mayAdminister = false});
        daemon_.setHandler(std::string(kPlugin), [this](const StandInRequest& request) {
            ++handled_;
            Dictionary reply{{"echo", Value(request.request)}};
            // Present only when the request arrived with a user, so a test can tell from the reply
            // who it was sent as.
            if (request.user) reply["user"] = *request.user;
            return StandInReply::of(std::move(reply));
        });
        local_ = std::make_unique<StandInLocal>(daemon_);
        ASSERT_TRUE(local_->start());
        session_ = CVLocalAdminSession::session();
    }
    void TearDown() override {
        local_.reset();
        resetKRDClientForTesting();
        setProductRoot({});
        fs::remove_all(root_);
    }

    // Logs in and waits for the first outcome. After a timeout it answers an empty Outcome, since
    // front() on an empty vector is undefined. The check is an EXPECT because a fatal ASSERT needs
    // a function that returns void.
    Outcome logIn(const std::string& user, const std::string& password) {
        auto delegate = std::make_shared<RecordingDelegate>();
        session_->authenticateToServer("127.0.0.1", password, user, delegate);
        EXPECT_TRUE(spinUntil([&] { return !delegate->outcomes.empty(); }));
        return delegate->outcomes.empty() ? Outcome{} : delegate->outcomes.front();
    }

    // Sends to kPlugin with a fresh delegate, so the first outcome belongs to this request. It
    // times out in the same way as logIn.
    Outcome send(Dictionary request) {
        auto delegate = std::make_shared<RecordingDelegate>();
        session_->sendRequest(std::move(request), std::string(kPlugin), delegate);
        EXPECT_TRUE(spinUntil([&] { return !delegate->outcomes.empty(); }));
        return delegate->outcomes.empty() ? Outcome{} : delegate->outcomes.front();
    }

    fs::path root_;
    StandInDaemon daemon_;
    // Atomic because the handler may run on another thread than the test that reads the count.
    std::atomic<int> handled_{0};
    // Built on a reference to daemon_ and declared after it, so it is also destroyed before it.
    std::unique_ptr<StandInLocal> local_;
    std::shared_ptr<CVLocalAdminSession> session_;
};

TEST_F(LocalAdminSessionTest, SendingBeforeAnyLogInFailsWithoutSending) {
    const Outcome outcome = send({{"command", "getState"}});
    EXPECT_FALSE(outcome.response);
    EXPECT_EQ(outcome.error, Value("kGotAuthenticationFailure"));
    // Nothing reached the front end or the daemon, so the session made this error by itself.
    EXPECT_EQ(local_->pluginRequests(), 0u);
    EXPECT_TRUE(daemon_.requests().empty());
}

TEST_F(LocalAdminSessionTest, LogInOutcomes) {
    // An unknown user and a wrong password give the same error. The successful case stands last
    // because the checks after the loop read the credentials it leaves in the session.
    const struct {
        const char* user;
        const char* password;
        const char* error;  // none: success
    } cases[] = {
        {"admin", "wrong", "kGotAuthenticationFailure"},
        {"nobody", "s3cret", "kGotAuthenticationFailure"},
        {"guest", "guest", "kGotAuthorizationFailure"},
        {"admin", "s3cret", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password);
        // Drops the log-in state of the case before, so that isAuthenticated speaks for this case
        // alone.
        resetKRDClientForTesting();
        const Outcome outcome = logIn(c.user, c.password);
        if (!c.error) {
            EXPECT_TRUE(outcome.response);
            // A successful log-in is a response without a dictionary, so code that handles it must
            // not dereference the reply.
            EXPECT_FALSE(outcome.reply);
            EXPECT_TRUE(KRDClient::defaultClient().isAuthenticated());
            continue;
        }
        EXPECT_EQ(outcome.error, Value(c.error));
        ASSERT_TRUE(outcome.errorMessage);
        // rfind with position 0 can match only at the start, so this tests for a prefix and leaves
        // the rest of the message open.
        EXPECT_EQ(outcome.errorMessage->rfind("Got XPC error = Error Domain=KRDErrorDomain", 0), 0u)
            << *outcome.errorMessage;
        EXPECT_FALSE(KRDClient::defaultClient().isAuthenticated());
    }
    EXPECT_EQ(session_->userName(), "admin");
    EXPECT_EQ(session_->password(), "s3cret");
}

TEST_F(LocalAdminSessionTest, RequestGetsItsReplyAndAnErrorReplyIsAnError) {
    ASSERT_TRUE(logIn("admin", "s3cret").response);
    const Outcome outcome = send({{"command", "getState"}, {"n", 3}});
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(Value(*outcome.reply),
              Value(Dictionary{{"echo", Dictionary{{"command", "getState"}, {"n", 3}}}, {"user", "admin"}}));
    ASSERT_EQ(daemon_.requests().size(), 1u);
    EXPECT_EQ(daemon_.requests().front().plugin, kPlugin);
    EXPECT_EQ(daemon_.requests().front().transport, "local");

    daemon_.setHandler("corvanemgr_dns", [](const StandInRequest&) {
        return StandInReply::of({{"error", "UNEXPECTED_COMMAND"}});
    });
    auto delegate = std::make_shared<RecordingDelegate>();
    auto transaction = session_->sendRequest({{"command", "bogus"}}, "corvanemgr_dns", delegate);
    ASSERT_TRUE(spinUntil([&] { return !delegate->outcomes.empty(); }));
    EXPECT_FALSE(delegate->outcomes.front().response);
    EXPECT_EQ(delegate->outcomes.front().error, Value("UNEXPECTED_COMMAND"));
    // An error reply is still an answer: the exchange was completed, so the state is the answered
    // one and the transaction has left the list.
    EXPECT_EQ(transaction->state(), kTransactionAnswered);
    EXPECT_TRUE(session_->transactionArray().empty());
}

TEST_F(LocalAdminSessionTest, DaemonRestartMidRequestLogsInAgainOnceAndResends) {
    ASSERT_TRUE(logIn("admin", "s3cret").response);
    // Keeps the request unanswered at the front end, so that the restart is certain to hit it in
    // flight.
    local_->holdRequests(true);
    auto delegate = std::make_shared<RecordingDelegate>();
    session_->sendRequest({{"command", "getState"}}, std::string(kPlugin), delegate);
    ASSERT_TRUE(spinUntil([&] { return local_->heldRequests() == 1; }));
    // Holding ends before the restart, so the resent request goes straight through to the handler.
    local_->holdRequests(false);
    ASSERT_TRUE(local_->restart());

    ASSERT_TRUE(spinUntil([&] { return !delegate->outcomes.empty(); }));
    ASSERT_TRUE(delegate->outcomes.front().response) << delegate->outcomes.front().error.description();
    EXPECT_EQ(delegate->outcomes.front().reply->at("user"), Value("admin"));
    // Two log-ins are the one above and the repeat after the restart; two plugin requests are the
    // original and its resend. The handler ran once, as the held original never got to it.
    EXPECT_EQ(local_->authentications(), 2u);
    EXPECT_EQ(local_->pluginRequests(), 2u);
    EXPECT_EQ(handled_.load(), 1);
}

TEST_F(LocalAdminSessionTest, SecondInterruptionIsNotRetried) {
    ASSERT_TRUE(logIn("admin", "s3cret").response);
    // Stays on through both restarts, so neither the original nor the resend reaches the handler
    // and handled_ ends at 0.
    local_->holdRequests(true);
    auto delegate = std::make_shared<RecordingDelegate>();
    session_->sendRequest({{"command", "getState"}}, std::string(kPlugin), delegate);
    ASSERT_TRUE(spinUntil([&] { return local_->heldRequests() == 1; }));
    ASSERT_TRUE(local_->restart());
    ASSERT_TRUE(spinUntil([&] { return local_->heldRequests() == 1; }));  // the resend
    ASSERT_TRUE(local_->restart());

    ASSERT_TRUE(spinUntil([&] { return !delegate->outcomes.empty(); }));
    const Outcome& outcome = delegate->outcomes.front();
    EXPECT_EQ(outcome.error, Value("kNetworkError"));
    ASSERT_TRUE(outcome.errorMessage);
    EXPECT_EQ(outcome.errorMessage->rfind("Got XPC error = Error Domain=NSCocoaErrorDomain Code=4097", 0), 0u)
        << *outcome.errorMessage;
    // The counts stop at two: the second interruption leads to no third log-in and no third send,
    // and the caller gets the network error.
    EXPECT_EQ(local_->authentications(), 2u);
    EXPECT_EQ(local_->pluginRequests(), 2u);
    EXPECT_EQ(handled_.load(), 0);
}

TEST_F(LocalAdminSessionTest, SubscriptionEventsRunOnTheCallersQueueUntilRemoved) {
    ASSERT_TRUE(logIn("admin", "s3cret").response);
    auto caller = SerialQueue::make("caller");
    // Guards the payloads and the flag, which the subscriber writes on its own queue while the
    // main thread polls them.
    std::mutex mutex;
    std::vector<Value> payloads;
    bool onCallerQueue = true;
    auto token = session_->addSubscriberForKey("certificates", 0, caller,
                                               [&](const Value& payload, const std::optional<Error>& error) {
                                                   std::lock_guard guard(mutex);
                                                   EXPECT_FALSE(error);
                                                   // Accumulates, so a single event on the wrong queue
                                                   // leaves the flag false for good.
                                                   onCallerQueue = onCallerQueue && caller->isCurrent();
                                                   payloads.push_back(payload);
                                               });
    ASSERT_TRUE(token);
    // The subscription has to be in place before anything is published, or the event could pass
    // before there is a subscriber.
    ASSERT_TRUE(spinUntil([&] { return local_->subscriptionCount() == 1; }));
    // Published ahead of the wanted event, so if the key were ignored this payload would show up
    // in the final comparison.
    daemon_.publish("other", Value("not for us"));
    daemon_.publish("certificates", Value(Dictionary{{"n", 1}}));
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard guard(mutex);
        return !payloads.empty();
    }));

    session_->removeSubscriber(token);
    ASSERT_TRUE(spinUntil([&] { return local_->subscriptionCount() == 0; }));
    daemon_.publish("certificates", Value(Dictionary{{"n", 2}}));
    // A request's reply comes after any event sent before it; then both queues are drained.
    ASSERT_TRUE(send({{"command", "barrier"}}).response);
    // The session's queue is drained before the caller's, so an event handed from the first to the
    // second is still caught by the second drain.
    session_->queue()->sync([] {});
    caller->sync([] {});
    std::lock_guard guard(mutex);
    EXPECT_TRUE(onCallerQueue);
    EXPECT_EQ(Value(Array(payloads)), Value(Array{Dictionary{{"n", 1}}}));
}

TEST_F(LocalAdminSessionTest, TwoHundredRequestsInFlightAllArrive) {
    ASSERT_TRUE(logIn("admin", "s3cret").response);
    auto delegate = std::make_shared<RecordingDelegate>();
    constexpr int kCount = 200;
    // All are sent before the loop is turned here, so they overlap instead of running one after
    // another.
    for (int i = 0; i < kCount; ++i) session_->sendRequest({{"n", i}}, std::string(kPlugin), delegate);
    ASSERT_TRUE(spinUntil([&] { return delegate->outcomes.size() == kCount; }));
    std::vector<bool> seen(kCount, false);
    for (const Outcome& outcome : delegate->outcomes) {
        ASSERT_TRUE(outcome.response);
        // Replies may come in any order. With 200 outcomes, each number between 0 and 199 and none
        // seen twice, every request was answered exactly once.
        const std::int64_t n = outcome.reply->at("echo").find("n")->int64Value();
        // Fatal, because n is used as an index just below.
        ASSERT_TRUE(n >= 0 && n < kCount);
        EXPECT_FALSE(seen[static_cast<std::size_t>(n)]);
        seen[static_cast<std::size_t>(n)] = true;
    }
    EXPECT_TRUE(session_->transactionArray().empty());
}

TEST_F(LocalAdminSessionTest, DestroyingSessionAndDelegateInFlightIsSafe) {
    ASSERT_TRUE(logIn("admin", "s3cret").response);
    local_->holdRequests(true);
    auto delegate = std::make_shared<RecordingDelegate>();
    // Weak references, so that the test can watch the transactions go without keeping them alive.
    std::vector<std::weak_ptr<CVAdminTransaction>> transactions;
    for (int i = 0; i < 3; ++i)
        transactions.push_back(session_->sendRequest({{"n", i}}, std::string(kPlugin), delegate));
    // All three must be waiting at the front end before the owners are dropped; otherwise some
    // might be answered early or not yet sent.
    ASSERT_TRUE(spinUntil([&] { return local_->heldRequests() == 3; }));
    delegate.reset();
    session_.reset();
    local_->releaseHeldRequests();
    // Each transaction is answered, delivered to nobody, and then let go.
    EXPECT_TRUE(spinUntil([&] {
        for (const auto& transaction : transactions)
            if (!transaction.expired()) return false;
        return true;
    }));
    // Destroying the session does not withdraw requests already sent: the handler still runs for
    // all three.
    EXPECT_EQ(handled_.load(), 3);
}

}  // namespace
}  // namespace corvane
