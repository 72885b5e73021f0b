#include "ActionTestSupport.h"

#include <CorvaneFoundation/CVActions/CVActionChildFailure.h>
#include <CorvaneFoundation/CVActions/CVActionConstants.h>
#include <CorvaneFoundation/CVActions/CVActionQueue.h>
#include <CorvaneFoundation/Platform/Exception.h>

#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace {

using testing::ManualAction;
using testing::Outcomes;
using testing::runUntilFinished;
using testing::testError;

using Actions = std::vector<std::shared_ptr<CVAction>>;

/// A step that records its name when it runs and fails when told.
std::shared_ptr<CVAction> step(std::vector<std::string>& ran, std::string name, bool fails = false) {
    auto action = CVAction::actionWithExecutionBlock([&ran, name, fails](CVAction&) {
        ran.push_back(name);
        return fails ? std::optional<Error>(testError()) : std::nullopt;
    });
    action->setDescription(name);
    return action;
}

TEST(CVActionQueue, AnEmptyQueueFinishesAtOnce) {
    auto queue = CVActionQueue::queue();
    Outcomes outcomes;
    outcomes.attach(*queue);
    queue->start();
    EXPECT_TRUE(queue->isFinished());
    EXPECT_FALSE(queue->error());
    EXPECT_EQ(outcomes.seen, std::vector<std::string>{"finish"});
}

TEST(CVActionQueue, StopsAtAFailureUnlessTheStepIsNonFatal) {
    for (const bool nonFatal : {false, true}) {
        std::vector<std::string> ran;
        auto a = step(ran, "A"), b = step(ran, "B", true), c = step(ran, "C");
        auto queue = CVActionQueue::queue();
        queue->queueAction(a);
        if (nonFatal)
            queue->queueNonFatalAction(b);
        else
            queue->queueAction(b);
        queue->queueAction(c);
        Outcomes outcomes;
        outcomes.attach(*queue);
        queue->start();
        runUntilFinished(*queue);

        EXPECT_EQ(ran, nonFatal ? (std::vector<std::string>{"A", "B", "C"}) : (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(outcomes.seen, std::vector<std::string>{"error"});
        ASSERT_TRUE(queue->error());
        EXPECT_EQ(queue->error()->code(), CVActionErrorChildFailed);
        EXPECT_EQ(failedActionsInError(*queue->error()), Actions{b});
    }
}

TEST(CVActionQueue, ATestDecidesWhetherToGoOn) {
    struct Referee {
        bool proceed(CVAction& stopped, CVActionQueue&) { return stopped.description() != "A"; }
    };
    std::vector<std::string> ran;
    auto queue = CVActionQueue::queue();
    queue->queueAction(step(ran, "A", true), [](CVAction&, CVActionQueue&) { return true; });
    auto b = step(ran, "B");
    queue->queueAction(b, std::make_shared<Referee>(), &Referee::proceed);
    queue->queueAction(step(ran, "C"));
    queue->setShouldProceedHandler([](CVAction&, CVActionQueue&) { return false; }, *b);
    queue->start();
    runUntilFinished(*queue);
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B"}));
}

TEST(CVActionQueue, ACreationBlockBuildsTheNextStepFromEarlierResults) {
    std::vector<std::string> ran;
    auto a = CVAction::actionWithExecutionBlock([&](CVAction& self) {
        ran.push_back("A");
        self.setResults(Dictionary{{"next", "made"}});
        return std::optional<Error>();
    });
    auto queue = CVActionQueue::queue();
    queue->queueAction(a);
    queue->queueActionCreationBlock([&]() -> std::shared_ptr<CVAction> {
        return step(ran, a->results()->at("next").string() ? *a->results()->at("next").string() : "none");
    });
    queue->queueActionCreationBlock([]() -> std::shared_ptr<CVAction> { return nullptr; });
    queue->queueAction(step(ran, "B"));
    EXPECT_EQ(queue->title(), "2 sequential actions");
    queue->start();
    runUntilFinished(*queue);
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "made", "B"}));
    EXPECT_EQ(queue->actions().size(), 3u);  // the made action stays, after its block
    EXPECT_FALSE(queue->error());
}

TEST(CVActionQueue, CancellingEndsAfterTheCurrentStep) {
    auto a = ManualAction::make("A"), b = ManualAction::make("B");
    auto queue = CVActionQueue::queue();
    queue->queueAction(a);
    queue->queueAction(b);
    Outcomes outcomes;
    outcomes.attach(*queue);
    bool aStoppedFirst = false;
    queue->addCancelHandler([&](CVAction&) { aStoppedFirst = a->isFinished(); });
    queue->start();
    EXPECT_EQ(queue->description(), "A");
    queue->cancel();
    EXPECT_TRUE(a->isCancelled());
    EXPECT_TRUE(queue->isRunning());
    ASSERT_TRUE(Thread::detach([a] { a->complete(); }));
    runUntilFinished(*queue);
    EXPECT_EQ(outcomes.seen, std::vector<std::string>{"cancel"});
    EXPECT_TRUE(aStoppedFirst);
    EXPECT_EQ(b->starts(), 0);
}

TEST(CVActionQueue, RecoversItsStepsInReverseOrder) {
    std::vector<std::string> undone;
    auto queue = CVActionQueue::queue();
    for (const char* name : {"A", "B", "C"}) {
        auto action = ManualAction::immediate(name);
        action->setRecoveryAction(step(undone, std::string("undo ") + name));
        action->addFinishHandler([](CVAction& a) { a.setNeedsRecovery(true); });
        queue->queueAction(action);
    }
    EXPECT_TRUE(queue->isRecoverable());
    queue->start();
    runUntilFinished(*queue);
    ASSERT_TRUE(queue->needsRecovery());
    bool recovered = false;
    queue->addFinishRecoveryHandler([&](CVAction&) { recovered = true; });
    queue->recover();
    RunLoop::current().runUntil([&] { return recovered; });
    EXPECT_EQ(undone, (std::vector<std::string>{"undo C", "undo B", "undo A"}));
}

TEST(CVActionQueue, InsertsAfterAnItemAndRefusesWhatIsNotOne) {
    std::vector<std::string> ran;
    auto queue = CVActionQueue::queue();
    auto a = step(ran, "A");
    queue->queueAction(a);
    queue->queueAction(step(ran, "C"));
    queue->queueActionAfterAction(step(ran, "B"), *a);
    const auto expectInvalid = [](const std::function<void()>& call, const std::string& reason) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), kInvalidArgumentException);
            EXPECT_EQ(e.reason(), reason);
        }
    };
    expectInvalid([&] { queue->queueActionAfterAction(step(ran, "X"), *CVAction::action()); },
                  "Cannot queue an action after an action that is not in the queue");
    expectInvalid([&] { queue->queueAction(queue); }, "Cannot add an action queue to itself");
    queue->start();
    runUntilFinished(*queue);
    EXPECT_EQ(ran, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(queue->traceString(), "<no description>\n (0)  A\n (1)  B\n (2)  C");
}

TEST(CVActionQueue, TellsOfItsDerivedDescriptionAndProgress) {
    auto a = ManualAction::make("A"), b = ManualAction::make("B");
    auto queue = CVActionQueue::queue();
    queue->queueAction(a);
    queue->queueAction(b);
    std::vector<std::optional<std::string>> heard;
    auto registration =
        queue->observe({"description"}, [&](std::string_view, CVAction& q) { heard.push_back(q.description()); });
    queue->start();
    a->setProgressStatus("halfway");
    EXPECT_EQ(queue->progressStatus(), "halfway");
    a->complete();
    EXPECT_EQ(queue->percentComplete(), 50);
    EXPECT_EQ(queue->description(), "B");
    EXPECT_EQ(heard.back(), "B");  // observers learn of the action that runs now
    b->complete();
    EXPECT_EQ(queue->percentComplete(), 100);
    EXPECT_FALSE(queue->description());
    EXPECT_EQ(heard.back(), std::nullopt);
    EXPECT_NE(std::find(heard.begin(), heard.end(), "A"), heard.end());

    heard.clear();
    auto described = CVActionQueue::queue();  // a description of its own never changes
    described->setDescription("Own");
    described->queueAction(ManualAction::immediate("C"));
    auto ownRegistration =
        described->observe({"description"}, [&](std::string_view, CVAction& q) { heard.push_back(q.description()); });
    described->start();
    EXPECT_TRUE(heard.empty());
}

/// One indivisible request.
class AtomicAction final : public ManualAction {
public:
    bool isAtomic() const override { return true; }
};

TEST(CVActionQueue, IsAtomicOnlyAroundOneAtomicItem) {
    auto single = CVActionQueue::queue();
    single->queueAction(std::make_shared<AtomicAction>());
    EXPECT_TRUE(single->isAtomic());
    auto outer = CVActionQueue::queue();
    outer->queueAction(single);
    EXPECT_TRUE(outer->isAtomic());  // a queue around one atomic queue
    outer->queueAction(std::make_shared<AtomicAction>());
    EXPECT_FALSE(outer->isAtomic());

    auto empty = CVActionQueue::queue();
    EXPECT_FALSE(empty->isAtomic());
    auto plain = CVActionQueue::queue();
    plain->queueAction(CVAction::action());
    EXPECT_FALSE(plain->isAtomic());
    auto made = CVActionQueue::queue();
    made->queueActionCreationBlock([] { return std::make_shared<AtomicAction>(); });
    EXPECT_FALSE(made->isAtomic());  // what a block will make is not known yet
}

TEST(CVActionQueue, RecoverabilityFollowsItsActions) {
    auto undoable = CVAction::action();
    undoable->setRecoveryAction(CVAction::action());
    auto queue = CVActionQueue::queue();
    queue->queueAction(undoable);
    EXPECT_TRUE(queue->isRecoverable());
    undoable->setRecoverable(false);
    EXPECT_TRUE(queue->isRecoverable());  // asked when added
    queue->updateRecoverability();
    EXPECT_FALSE(queue->isRecoverable());
    undoable->setRecoverable(true);
    queue->updateRecoverability();
    EXPECT_FALSE(queue->isRecoverable());  // once not, never again
    queue->setRecoverable(true);
    EXPECT_TRUE(queue->isRecoverable());

    auto mixed = CVActionQueue::queue();
    mixed->queueAction(undoable);
    mixed->queueAction(CVAction::action());  // no recovery action: not recoverable
    EXPECT_FALSE(mixed->isRecoverable());
}

TEST(CVActionQueue, ManyStepsThatEndAtOnceDoNotDeepenTheStack) {
    constexpr int kSteps = 100000;
    auto queue = CVActionQueue::queue();
    std::vector<std::shared_ptr<ManualAction>> steps;
    for (int i = 0; i < kSteps; ++i) {
        steps.push_back(ManualAction::immediate());
        queue->queueAction(steps.back());
    }
    queue->start();
    EXPECT_TRUE(queue->isFinished());
    EXPECT_EQ(steps.back()->starts(), 1);
    EXPECT_EQ(steps.front()->stackAtStart(), steps.back()->stackAtStart());
}

}  // namespace
}  // namespace corvane
