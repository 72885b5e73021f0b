#include "ActionTestSupport.h"

#include <CorvaneFoundation/CVActions/CVActionChildFailure.h>
#include <CorvaneFoundation/CVActions/CVActionConstants.h>
#include <CorvaneFoundation/CVActions/CVActionPool.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/NotificationCenter.h>

#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::ManualAction;
using testing::Outcomes;
using testing::runUntilFinished;
using testing::testError;

using Actions = std::vector<std::shared_ptr<CVAction>>;

TEST(CVActionPool, AnEmptyPoolFinishesAtOnce) {
    auto pool = CVActionPool::pool();
    Outcomes outcomes;
    outcomes.attach(*pool);
    pool->start();
    EXPECT_TRUE(pool->isFinished());
    EXPECT_FALSE(pool->error());
    EXPECT_EQ(outcomes.seen, std::vector<std::string>{"finish"});
}

TEST(CVActionPool, FailsAfterTheLastMemberStoppedListingTheFailedOnes) {
    auto good = CVAction::action();
    auto bad = CVAction::actionWithExecutionBlock([](CVAction&) { return std::optional<Error>(testError()); });
    auto slow = ManualAction::make();
    auto pool = CVActionPool::poolWithActions({good, bad, slow});
    Outcomes outcomes;
    outcomes.attach(*pool);
    bool allStoppedFirst = false;
    std::thread::id callbackThread;
    pool->addErrorHandler([&](CVAction&) {
        allStoppedFirst = good->isFinished() && bad->isFinished() && slow->isFinished();
        callbackThread = std::this_thread::get_id();
    });

    pool->start();
    RunLoop::current().runUntil([&] { return good->isFinished() && bad->isFinished(); });
    EXPECT_TRUE(pool->isRunning());                             // the slow member still runs
    ASSERT_TRUE(Thread::detach([slow] { slow->complete(); }));  // ends on another thread
    runUntilFinished(*pool);

    EXPECT_EQ(outcomes.seen, std::vector<std::string>{"error"});
    EXPECT_TRUE(allStoppedFirst);
    EXPECT_EQ(callbackThread, std::this_thread::get_id());
    ASSERT_TRUE(pool->error());
    EXPECT_EQ(pool->error()->code(), CVActionErrorChildFailed);
    EXPECT_EQ(pool->error()->localizedDescription(), "A child action failed");
    EXPECT_EQ(failedActionsInError(*pool->error()), Actions{bad});
    EXPECT_EQ(CVAction::erroredActionsContainedInAction(pool), Actions{bad});
    EXPECT_EQ(pool->percentComplete(), 100);
    EXPECT_TRUE(pool->needsRecovery());
}

TEST(CVActionPool, DescribesItselfByWhatItsMembersShare) {
    struct Case {
        std::vector<std::string> members;  // "" for a member without description
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{"Restart", "Restart"}, "Restart"},
        {{"Restart", "Stop"}, std::nullopt},
        {{"Restart", ""}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto pool = CVActionPool::pool();
        for (const auto& text : c.members) pool->addAction(ManualAction::make(text));
        EXPECT_EQ(pool->description(), c.expected) << ::testing::PrintToString(c.members);
        pool->setDescription("Own");
        EXPECT_EQ(pool->description(), "Own");
    }
}

TEST(CVActionPool, KeepsEachMemberOnceAndRefusesItself) {
    auto pool = CVActionPool::pool();
    auto member = ManualAction::make();
    pool->addAction(member);
    pool->addAction(member);
    pool->addAction(nullptr);
    for (int i = 0; i < 3; ++i) pool->addAction(ManualAction::make());
    EXPECT_EQ(pool->actions().size(), 4u);
    EXPECT_EQ(pool->title(), "4 concurrent actions");
    EXPECT_EQ(pool->requestDescription(), "");
    try {
        pool->addAction(pool);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), kInvalidArgumentException);
        EXPECT_EQ(e.reason(), "Cannot add an action pool to itself");
    }
}

TEST(CVActionPool, ReportsTheMeanProgressOfItsMembers) {
    auto a = ManualAction::make(), b = ManualAction::make();
    auto pool = CVActionPool::poolWithActions({a, b});
    pool->start();
    a->setPercentComplete(50);
    EXPECT_EQ(pool->percentComplete(), 25);
    a->complete();
    EXPECT_EQ(pool->percentComplete(), 50);
    b->complete();
    EXPECT_EQ(pool->percentComplete(), 100);
}

TEST(CVActionPool, ATimeOutCancelsTheMembersAndLateMembersChangeNothing) {
    auto clock = std::make_shared<ManualClock>();
    ScopedClock installed(clock);
    auto failed = ManualAction::make(), stuck = ManualAction::make();
    auto pool = CVActionPool::poolWithActions({failed, stuck});
    pool->setTimeoutInterval(120);
    Outcomes outcomes;
    outcomes.attach(*pool);
    pool->start();
    failed->complete(testError());
    clock->advance(121s);
    runUntilFinished(*pool);

    EXPECT_EQ(outcomes.seen, std::vector<std::string>{"cancel"});
    EXPECT_TRUE(stuck->isCancelled());
    EXPECT_TRUE(stuck->isRunning());
    ASSERT_TRUE(pool->error());
    EXPECT_EQ(pool->error()->code(), CVActionErrorChildFailed);  // replaces the time-out's 408
    EXPECT_EQ(failedActionsInError(*pool->error()), Actions{failed});

    stuck->complete(testError(9));
    EXPECT_EQ(outcomes.seen.size(), 1u);
    EXPECT_EQ(failedActionsInError(*pool->error()), Actions{failed});
}

TEST(CVActionPool, ATimeOutWithoutFailedMembersKeeps408) {
    auto clock = std::make_shared<ManualClock>();
    ScopedClock installed(clock);
    auto stuck = ManualAction::make();
    auto pool = CVActionPool::poolWithActions({stuck});
    pool->setTimeoutInterval(1);
    pool->start();
    clock->advance(2s);
    runUntilFinished(*pool);
    EXPECT_EQ(pool->error()->code(), CVActionErrorTimedOut);
    stuck->complete();
}

TEST(CVActionPool, ItsRecoveryIsAPoolOfTheMembersThatNeedIt) {
    auto undo = ManualAction::immediate("Undo");
    auto changed = ManualAction::immediate(), untouched = ManualAction::immediate();
    changed->setRecoveryAction(undo);
    untouched->setRecoveryAction(ManualAction::immediate("Never"));
    auto pool = CVActionPool::poolWithActions({changed, untouched});
    changed->addFinishHandler([](CVAction& a) { a.setNeedsRecovery(true); });
    pool->start();
    runUntilFinished(*pool);

    auto recovery = std::dynamic_pointer_cast<CVActionPool>(pool->recoveryAction());
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->actions(), Actions{undo});
    EXPECT_EQ(recovery->description(), "Undo");
    bool recovered = false;
    pool->addFinishRecoveryHandler([&](CVAction&) { recovered = true; });
    pool->recover();
    RunLoop::current().runUntil([&] { return recovered; });
    EXPECT_EQ(undo->starts(), 1);
    EXPECT_FALSE(pool->needsRecovery());
}

TEST(CVActionPool, TracesEachMemberOneLevelDeeper) {
    auto pool = CVActionPool::poolWithActions({ManualAction::make("Stop web")});
    pool->setDescription("Apply");
    EXPECT_EQ(pool->traceString(), "Apply\n (\u2022)  Stop web");
}

/// Members that travel together when they share a session, and the batch that carries them.
class Batch final : public ManualAction {
public:
    bool addActionToBatch(const std::shared_ptr<CVAction>& action) override;
    std::vector<std::shared_ptr<CVAction>> members;
};

class Traveller final : public ManualAction {
public:
    explicit Traveller(int session) : session(session) {}
    std::shared_ptr<CVAction> makeBatch() const override { return std::make_shared<Batch>(); }
    const int session;
};

bool Batch::addActionToBatch(const std::shared_ptr<CVAction>& action) {
    auto traveller = std::dynamic_pointer_cast<Traveller>(action);
    if (!traveller || isRunning()) return false;
    if (!members.empty() && static_cast<Traveller&>(*members.front()).session != traveller->session) return false;
    members.push_back(action);
    return true;
}

TEST(CVActionPool, StartsMembersThatTravelTogetherAsOneBatch) {
    auto first = std::make_shared<Traveller>(1), second = std::make_shared<Traveller>(1);
    auto other = std::make_shared<Traveller>(2);
    auto plain = ManualAction::make();
    auto pool = CVActionPool::poolWithActions({first, plain, second, other});

    const auto items = pool->batchedActions();
    ASSERT_EQ(items.size(), 3u);  // the batch of session 1, the plain member, the lone traveller
    int batches = 0;
    for (const auto& item : items)
        if (auto batch = std::dynamic_pointer_cast<Batch>(item)) {
            ++batches;
            EXPECT_EQ(batch->members, (Actions{first, second}));
        }
    EXPECT_EQ(batches, 1);

    std::shared_ptr<Batch> started;
    auto registration = NotificationCenter::defaultCenter().addObserver(
        std::string(CVActionStartedNotification), nullptr, [&](const Notification& n) {
            auto action = std::const_pointer_cast<CVAction>(std::static_pointer_cast<const CVAction>(n.object));
            if (auto batch = std::dynamic_pointer_cast<Batch>(action)) started = batch;
        });
    pool->start();
    ASSERT_TRUE(started);
    EXPECT_EQ(first->starts() + second->starts(), 0);
    EXPECT_EQ(other->starts(), 1);
    started->complete();
    plain->complete();
    other->complete();
    runUntilFinished(*pool);
    EXPECT_FALSE(pool->error());
}

}  // namespace
}  // namespace corvane
