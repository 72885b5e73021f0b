#include "ActionTestSupport.h"

#include <CorvaneFoundation/CVActions/CVAction.h>

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/NotificationCenter.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::runUntilFinished;

/// Records which callback lists ran, in order.
struct Outcomes {
    std::vector<std::string> seen;
    void attach(CVAction& action) {
        action.addBeginHandler([this](CVAction&) { seen.push_back("begin"); });
        action.addCancelHandler([this](CVAction&) { seen.push_back("cancel"); });
        action.addErrorHandler([this](CVAction&) { seen.push_back("error"); });
        action.addFinishHandler([this](CVAction&) { seen.push_back("finish"); });
    }
};

TEST(CVAction, AFailingBlockEndsWithItsErrorOnce) {
    auto action = CVAction::actionWithExecutionBlock(
        [](CVAction&) { return std::optional<Error>(Error::withDescription("test", 7, "broken")); });
    Outcomes outcomes;
    outcomes.attach(*action);
    int finishedPosts = 0;
    auto registration = NotificationCenter::defaultCenter().addObserver(
        std::string(CVActionFinishedNotification), action.get(), [&](const Notification&) { ++finishedPosts; });
    std::thread::id callbackThread;
    action->addErrorHandler([&](CVAction&) { callbackThread = std::this_thread::get_id(); });

    action->start();
    runUntilFinished(*action);

    EXPECT_EQ(outcomes.seen, (std::vector<std::string>{"begin", "error"}));
    EXPECT_EQ(action->error()->code(), 7);
    EXPECT_EQ(action->percentComplete(), 100);
    EXPECT_EQ(finishedPosts, 1);
    EXPECT_EQ(callbackThread, std::this_thread::get_id());  // the starting thread
    action->finish();
    EXPECT_EQ(outcomes.seen.size(), 2u);
}

TEST(CVAction, CancellingLetsTheWorkEndThenReportsCancellation) {
    std::atomic<bool> release{false}, ran{false};
    auto action = CVAction::actionWithExecutionBlock([&](CVAction&) {
        while (!release) std::this_thread::yield();
        ran = true;
        return std::optional<Error>();
    });
    Outcomes outcomes;
    outcomes.attach(*action);
    action->start();
    action->cancel();
    release = true;
    runUntilFinished(*action);
    EXPECT_TRUE(ran);
    EXPECT_EQ(outcomes.seen, (std::vector<std::string>{"begin", "cancel"}));
}

TEST(CVAction, TimesOutOnTheStartingThreadAndKeepsTheTimeOutError) {
    auto clock = std::make_shared<ManualClock>();
    ScopedClock installed(clock);
    std::atomic<bool> release{false};
    std::mutex mutex;
    std::optional<Thread> worker;
    auto action = CVAction::actionWithExecutionBlock([&](CVAction&) {
        {
            std::lock_guard guard(mutex);
            worker = Thread::current();
        }
        while (!release) std::this_thread::yield();
        return std::optional<Error>();
    });
    action->setTimeoutInterval(120);
    Outcomes outcomes;
    outcomes.attach(*action);
    action->start();
    clock->advance(121s);
    runUntilFinished(*action);
    EXPECT_EQ(action->error()->code(), CVActionErrorTimedOut);
    EXPECT_EQ(action->error()->localizedDescription(), "Action timed out");
    EXPECT_EQ(outcomes.seen, (std::vector<std::string>{"begin", "cancel"}));

    release = true;  // the work ends late, and its thread with it: nothing changes
    const auto workerThread = [&] {
        std::lock_guard guard(mutex);
        return worker;
    };
    while (!workerThread()) std::this_thread::yield();
    workerThread()->waitUntilEnded();
    action->finish();
    RunLoop::current().runOnce(kDefaultRunLoopMode, currentClock().now());
    EXPECT_EQ(action->error()->code(), CVActionErrorTimedOut);
    EXPECT_EQ(outcomes.seen.size(), 2u);
}

struct Target {
    std::vector<std::string>* log;
    void called(CVAction&) { log->push_back("target"); }
};

TEST(CVAction, CallbacksRunInInsertionOrderAndPairsFormOnce) {
    std::vector<std::string> log;
    auto target = std::make_shared<Target>(Target{&log});
    auto action = CVAction::action();
    action->addFinishHandler([&](CVAction&) { log.push_back("A"); });
    action->addTarget(CVActionCallbackKind::Finish, target, &Target::called);
    action->addFinishHandler([&](CVAction&) { log.push_back("B"); });
    action->runSynchronously();
    EXPECT_EQ(log, (std::vector<std::string>{"A", "target", "B"}));

    log.clear();
    auto paired = CVAction::action();
    paired->setSelector(CVActionCallbackKind::Finish, &Target::called);
    paired->setTarget(CVActionCallbackKind::Finish, target);
    EXPECT_EQ(paired->target(CVActionCallbackKind::Finish), target);
    paired->start();
    runUntilFinished(*paired);
    EXPECT_EQ(log, std::vector<std::string>{"target"});
    EXPECT_FALSE(paired->callbacks(CVActionCallbackKind::Finish));  // dropped once performed
}

TEST(CVAction, RunSynchronouslyReturnsAfterTheOutcomeWithoutBeginCallbacks) {
    auto action = CVAction::action();
    Outcomes outcomes;
    outcomes.attach(*action);
    action->runSynchronously();
    EXPECT_TRUE(action->isFinished());
    EXPECT_FALSE(action->isRunning());
    EXPECT_EQ(outcomes.seen, std::vector<std::string>{"finish"});
    EXPECT_EQ(action->description(), "No op");
}

TEST(CVAction, RunSynchronouslyHoldsTheActionWhileItRuns) {
    std::shared_ptr<CVAction> owner;
    owner = CVAction::actionWithExecutionBlock([&owner](CVAction&) {
        owner.reset();  // the only other reference goes while the work runs
        return std::optional<Error>();
    });
    const std::weak_ptr<CVAction> weak = owner;
    CVAction* const action = owner.get();
    action->runSynchronously();
    EXPECT_TRUE(weak.expired());
}

TEST(CVAction, AnExceptionInTheWorkEndsTheActionWithAnError) {
    auto action = CVAction::actionWithExecutionBlock(
        [](CVAction&) -> std::optional<Error> { throw std::runtime_error("the work broke"); });
    action->start();
    runUntilFinished(*action);
    ASSERT_TRUE(action->error());
    EXPECT_NE(action->error()->localizedDescription().find("the work broke"), std::string::npos);
}

TEST(CVAction, WithoutWorkStartingRaises) {
    auto action = std::make_shared<CVAction>();
    EXPECT_THROW(action->runSynchronously(), Exception);
}

TEST(CVAction, ACopyKeepsTheOutcomeButNotTheDescription) {
    auto action = CVAction::action();
    action->setResults(Dictionary{{"answer", 42}});
    action->setRecoveryAction(CVAction::action());
    action->runSynchronously();
    auto copy = action->copy();
    EXPECT_TRUE(copy->isFinished());
    EXPECT_EQ(copy->results(), action->results());
    EXPECT_EQ(copy->recoveryAction(), action->recoveryAction());
    EXPECT_FALSE(copy->description());
    EXPECT_TRUE(copy->updatesOnMainThread() == action->updatesOnMainThread());
}

TEST(CVAction, RecoveryMirrorsTheRecoveryActionAndCallsBack) {
    auto recovery = testing::ManualAction::make("Undo");
    auto action = CVAction::action();
    action->setRecoveryAction(recovery);
    action->setNeedsRecovery(true);
    action->runSynchronously();
    bool recovered = false;
    action->addFinishRecoveryHandler([&](CVAction&) { recovered = true; });
    action->recover();
    EXPECT_TRUE(action->isRunning());  // running again while its recovery runs
    EXPECT_EQ(action->progressStatus(), "Undo");
    recovery->setPercentComplete(40);
    EXPECT_EQ(action->percentComplete(), 40);
    EXPECT_FALSE(recovered);
    recovery->complete();
    EXPECT_TRUE(recovered);
    EXPECT_FALSE(action->needsRecovery());
    EXPECT_FALSE(action->isRunning());
    EXPECT_FALSE(action->progressStatus());

    auto untouched = CVAction::action();  // nothing to undo: the callbacks run at once
    untouched->setRecoveryAction(testing::ManualAction::make());
    bool called = false;
    untouched->addFinishRecoveryHandler([&](CVAction&) { called = true; });
    untouched->recover();
    EXPECT_TRUE(called);
    EXPECT_EQ(static_cast<testing::ManualAction&>(*untouched->recoveryAction()).starts(), 0);
}

TEST(CVAction, ARunStartedWhenTheLastOneStopsKeepsItselfAlive) {
    auto action = testing::ManualAction::make();
    const std::weak_ptr<CVAction> weak = action;
    int stops = 0;
    auto registration = action->observe({"running"}, [&](std::string_view, CVAction& a) {
        if (!a.isRunning() && ++stops == 1) a.start();
    });
    action->start();
    action.reset();  // the caller lets go: the action holds itself
    std::static_pointer_cast<testing::ManualAction>(weak.lock())->complete();

    auto again = std::static_pointer_cast<testing::ManualAction>(weak.lock());
    ASSERT_TRUE(again) << "the second run lost its reference";
    EXPECT_TRUE(again->isRunning());
    EXPECT_EQ(again->starts(), 2);
    again->complete();
    again.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(CVAction, ObserversHearStoresAfterTheyHappen) {
    auto action = CVAction::action();
    std::vector<std::string> keys;
    bool runningWhenTold = false;
    auto registration = action->observe({"running"}, [&](std::string_view key, CVAction& a) {
        keys.emplace_back(key);
        if (keys.size() == 1) runningWhenTold = a.isRunning();
    });
    action->start();
    runUntilFinished(*action);
    EXPECT_EQ(keys, (std::vector<std::string>{"running", "running"}));
    EXPECT_TRUE(runningWhenTold);
}

TEST(CVAction, WritesItsErrorToTheConsoleInLowerCase) {
    ConsoleCapture console;
    auto failed = CVAction::actionWithExecutionBlock(
        [](CVAction&) { return std::optional<Error>(Error::withDescription("test", 7, "broken")); });
    failed->setDescription("Émettre le Certificat");
    failed->runSynchronously();
    failed->writeErrorToConsole();
    failed->setDescription(std::nullopt);
    failed->writeErrorToConsole();
    CVAction::action()->writeErrorToConsole();  // no error: no line
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"Error émettre le certificat: broken (7)", "Error in CVAction: broken (7)"}));
}

TEST(CVAction, ErroredActionsOfAPlainActionAreItselfWhenItFailed) {
    auto good = CVAction::action();
    auto bad = CVAction::actionWithExecutionBlock([](CVAction&) { return std::optional<Error>(Error("x", 1)); });
    good->runSynchronously();
    bad->runSynchronously();
    EXPECT_TRUE(CVAction::erroredActionsContainedInAction(good).empty());
    EXPECT_EQ(CVAction::erroredActionsContainedInAction(bad), std::vector<std::shared_ptr<CVAction>>{bad});
}

}  // namespace
}  // namespace corvane
