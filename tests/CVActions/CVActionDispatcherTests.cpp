#include "ActionTestSupport.h"

#include <CorvaneFoundation/CVActions/CVActionDispatcher.h>
#include <CorvaneFoundation/CVActions/CVActionDispatcherAdditions.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::ManualAction;

using Actions = std::vector<std::shared_ptr<CVAction>>;

std::vector<std::shared_ptr<ManualAction>> dispatchMany(CVActionDispatcher& dispatcher, int count) {
    std::vector<std::shared_ptr<ManualAction>> actions;
    for (int i = 0; i < count; ++i) actions.push_back(ManualAction::make("step " + std::to_string(i)));
    for (const auto& action : actions) dispatcher.dispatchAction(action);
    return actions;
}

TEST(CVActionDispatcher, RunsAtMostTheMaximumInDispatchOrder) {
    struct Case {
        std::size_t maximum;
        int count;
    };
    for (const Case c : {Case{8, 10}, Case{1, 3}}) {
        auto dispatcher = std::make_shared<CVActionDispatcher>();
        dispatcher->setMaximumConcurrentActions(c.maximum);
        auto actions = dispatchMany(*dispatcher, c.count);
        for (int done = 0; done < c.count; ++done) {
            const auto running = std::min<std::size_t>(c.maximum, static_cast<std::size_t>(c.count - done));
            ASSERT_EQ(dispatcher->activeActions().size(), running);
            EXPECT_EQ(dispatcher->activeAction(), actions[static_cast<std::size_t>(done)]);
            EXPECT_EQ(dispatcher->queuedActions().size(), static_cast<std::size_t>(c.count - done) - running);
            EXPECT_EQ(dispatcher->allActions().size(), static_cast<std::size_t>(c.count - done));
            auto& ending = *actions[static_cast<std::size_t>(done)];
            if (done % 2)
                ending.complete(testing::testError());
            else
                ending.complete();
        }
        EXPECT_TRUE(dispatcher->allActions().empty());
        for (const auto& action : actions) EXPECT_EQ(action->starts(), 1);
    }
}

TEST(CVActionDispatcher, ACoalescingKeyReplacesTheWaitingActionsThatShareIt) {
    auto dispatcher = std::make_shared<CVActionDispatcher>();
    dispatcher->setMaximumConcurrentActions(1);
    auto busy = ManualAction::make();
    setCoalescingKey(*busy, "refresh");
    dispatcher->dispatchAction(busy);
    Actions same, unkeyed;
    for (int i = 0; i < 3; ++i) {
        auto action = ManualAction::make();
        setCoalescingKey(*action, "refresh");
        same.push_back(dispatcher->dispatchAction(action));
        auto empty = ManualAction::make();
        setCoalescingKey(*empty, "");
        unkeyed.push_back(dispatcher->dispatchAction(empty));
    }
    EXPECT_EQ(dispatcher->activeActions(), Actions{busy});  // active actions are never touched
    EXPECT_FALSE(busy->isCancelled());
    EXPECT_EQ(dispatcher->queuedActions(), (Actions{unkeyed[0], unkeyed[1], same[2], unkeyed[2]}));
    EXPECT_TRUE(same[0]->isCancelled());
    EXPECT_TRUE(same[1]->isCancelled());
    EXPECT_FALSE(same[0]->isRunning() || same[0]->isFinished());

    setCoalescingKey(*busy, std::nullopt);
    EXPECT_FALSE(coalescingKey(*busy));
    EXPECT_EQ(busy->userInfo(), Dictionary{});
    // A started action keeps itself alive until it ends: end them all, one after another.
    while (auto active = dispatcher->activeAction()) static_cast<ManualAction&>(*active).complete();
    EXPECT_TRUE(dispatcher->allActions().empty());
}

TEST(CVActionDispatcher, ObserversOfTheActiveActionHearEveryChange) {
    auto dispatcher = std::make_shared<CVActionDispatcher>();
    std::vector<std::shared_ptr<CVAction>> seen;
    auto registration =
        dispatcher->observe({"activeAction"}, [&](std::string_view) { seen.push_back(dispatcher->activeAction()); });
    auto actions = dispatchMany(*dispatcher, 2);
    actions[0]->complete();
    actions[1]->complete();
    EXPECT_EQ(seen, (Actions{actions[0], actions[0], actions[1], nullptr}));
}

TEST(CVActionDispatcher, StartsOnTheMainThreadWhenDispatchedFromAnother) {
    auto dispatcher = std::make_shared<CVActionDispatcher>();
    auto action = CVAction::action();
    std::optional<bool> beganOnMain;
    action->addBeginHandler([&](CVAction&) { beganOnMain = Thread::current().isMain(); });
    ASSERT_TRUE(Thread::detach([dispatcher, action] { dispatcher->dispatchAction(action); }));
    testing::runUntilFinished(*action);
    EXPECT_EQ(beganOnMain, true);
    RunLoop::current().runUntil([&] { return dispatcher->allActions().empty(); });
}

TEST(CVActionDispatcher, ManyActionsThatEndAtOnceDoNotDeepenTheStack) {
    auto dispatcher = std::make_shared<CVActionDispatcher>();
    std::vector<std::shared_ptr<ManualAction>> actions;
    for (int i = 0; i < 100000; ++i) actions.push_back(ManualAction::immediate());
    dispatcher->setMaximumConcurrentActions(0);
    for (const auto& action : actions) dispatcher->dispatchAction(action);
    dispatcher->setMaximumConcurrentActions(8);
    dispatcher->startActionsAsAppropriate();
    EXPECT_TRUE(dispatcher->allActions().empty());
    EXPECT_EQ(actions.back()->starts(), 1);
    EXPECT_EQ(actions.front()->stackAtStart(), actions.back()->stackAtStart());
}

}  // namespace
}  // namespace corvane
