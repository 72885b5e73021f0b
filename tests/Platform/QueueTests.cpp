/*
 * Drives serial queues, the global queue and dispatch groups with real threads, recording what ran
 * in locals that the closures capture by reference. A test therefore has to drain its queue with
 * an empty sync, or wait on a group, before it reads those locals or lets them go out of scope.
 * Suspending a queue fixes what is pending before anything can run. Where delays or deadlines
 * matter, a ManualClock is installed and time moves only when the test advances it.
 */
#include <CorvaneFoundation/Platform/DispatchGroup.h>
#include <CorvaneFoundation/Platform/SerialQueue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

/// Bounds a wait that should end, so that a fault fails the test instead of hanging it.
Clock::TimePoint failureBound() {
    // Reads whichever clock is installed, so take the bound before a ScopedClock puts in a
    // ManualClock: its time stands still until advanced, and the bound would not pass by itself.
    return currentClock().now() + 60s;
}

TEST(SerialQueue, RunsOnePieceAtATimeInOrder) {
    auto queue = SerialQueue::make("test.order");
    std::vector<int> order;
    std::atomic<int> inside{0};
    bool overlapped = false;
    for (int i = 0; i < 500; ++i)
        queue->async([&, i] {
            // fetch_add returns the count from before the call, so 0 means no other piece is
            // inside, while a second piece running alongside would see 1.
            if (inside.fetch_add(1) != 0) overlapped = true;
            order.push_back(i);
            inside.fetch_sub(1);
        });
    // This empty piece lines up behind the 500 others, so its return means they have finished and
    // the plain locals can be read here.
    queue->sync([] {});
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 500U);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(SerialQueue, SyncFromItsOwnWorkRunsAtOnceAndErrorsReachTheCaller) {
    auto queue = SerialQueue::make("test.reentrant");
    bool inner = false;
    queue->sync([&] {
        EXPECT_TRUE(queue->isCurrent());
        // The outer piece still occupies the queue, so an inner sync that waited for its turn
        // would deadlock; it has to run in place.
        queue->sync([&] { inner = true; });
    });
    EXPECT_TRUE(inner);
    EXPECT_FALSE(queue->isCurrent());
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("broken"); }), std::runtime_error);
}

TEST(SerialQueue, QueuesThatShareASerialTargetNeverOverlap) {
    auto target = SerialQueue::make("test.target");
    auto first = SerialQueue::make("test.first", target);
    auto second = SerialQueue::make("test.second", target);
    std::atomic<int> inside{0};
    // Atomic, unlike in the single-queue test, because pieces of two different queues write it and
    // would race if the shared target failed to serialise them.
    std::atomic<bool> overlapped{false};
    DispatchGroup group;
    for (int i = 0; i < 200; ++i) {
        for (auto& queue : {first, second})
            group.async(*queue, [&] {
                if (inside.fetch_add(1) != 0) overlapped = true;
                inside.fetch_sub(1);
            });
    }
    ASSERT_TRUE(group.wait(failureBound()));
    EXPECT_FALSE(overlapped);
}

TEST(SerialQueue, SuspensionHoldsBackWorkUntilEveryResume) {
    auto target = SerialQueue::make("test.gate-target");
    auto gate = SerialQueue::make("test.gate", target);
    std::atomic<bool> ran{false};
    gate->suspend();
    gate->suspend();
    gate->async([&] { ran = true; });
    // The gate's pieces run by way of the target, so this sync gives a wrongly released piece time
    // to show itself. A sync on the gate would block, as it is suspended.
    target->sync([] {});
    EXPECT_FALSE(ran);
    // Suspensions are counted: two suspends less one resume leaves one, so the piece stays held.
    gate->resume();
    target->sync([] {});
    EXPECT_FALSE(ran);
    gate->resume();
    gate->sync([] {});
    EXPECT_TRUE(ran);
    // The count is back at zero, and a resume without a matching suspend throws.
    EXPECT_THROW(gate->resume(), std::logic_error);
}

TEST(SerialQueue, APieceThatSuspendsItsQueueHoldsBackTheRestOfItsTurnInOrder) {
    auto target = SerialQueue::make("test.turn-target");
    auto queue = SerialQueue::make("test.turn", target);
    std::vector<std::string> ran;
    queue->suspend();  // so that the pieces below are taken as one turn
    queue->async([&] {
        ran.emplace_back("first");
        // The running piece finishes, but the two behind it must stay held although they were
        // released together with it.
        queue->suspend();
    });
    queue->async([&] { ran.emplace_back("second"); });
    queue->async([&] { ran.emplace_back("third"); });
    queue->resume();
    target->sync([] {});
    EXPECT_EQ(ran, std::vector<std::string>{"first"});

    // Queued while "second" and "third" are still held, which shows that held pieces keep their
    // place ahead of newer ones.
    queue->async([&] { ran.emplace_back("later"); });
    queue->resume();
    queue->sync([] {});
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third", "later"}));
}

TEST(SerialQueue, HoldsTheOwnerOfAPieceUntilThePieceHasRunAndBeenLetGo) {
    auto queue = SerialQueue::make("test.owner");
    auto owner = std::make_shared<int>(7);
    std::weak_ptr<int> watch = owner;
    bool ownerAliveInside = false;
    // What the work holds may use the owner as it goes: the owner outlives it.
    bool ownerAliveWhenWorkLetGo = false;
    // A shared_ptr built from null with a deleter still calls that deleter when its last copy
    // goes, so it records whether the owner was alive at that moment.
    std::shared_ptr<void> held(nullptr, [&](void*) { ownerAliveWhenWorkLetGo = !watch.expired(); });
    // Keeps the piece pending, so that the next check sees an owner which only the queue still
    // holds.
    queue->suspend();
    queue->async([&, held = std::move(held)] { ownerAliveInside = !watch.expired(); }, std::move(owner));
    EXPECT_FALSE(watch.expired());
    queue->resume();
    queue->sync([] {});
    EXPECT_TRUE(ownerAliveInside);
    EXPECT_TRUE(ownerAliveWhenWorkLetGo);
    EXPECT_TRUE(watch.expired());
}

TEST(SerialQueue, DelayedWorkFollowsTheClock) {
    auto clock = std::make_shared<ManualClock>();
    ScopedClock installed(clock);
    auto queue = SerialQueue::make("test.after");
    std::vector<std::string> fired;
    DispatchGroup group;
    // Entered before the work is scheduled, so that the group cannot look empty while the work is
    // still to come.
    group.enter();
    queue->after(120s, [&] {
        fired.push_back("late");
        group.leave();
    });
    // Leaves the 120 second piece one second short of due when the marker is queued.
    clock->advance(119s);
    group.enter();
    queue->after(0s, [&] {
        fired.push_back("marker");
        group.leave();
    });
    std::thread advancer([&] {
        // The marker is due at once; the late work only after the last second.
        queue->sync([] {});
        clock->advance(1s);
    });
    EXPECT_TRUE(group.wait());
    advancer.join();
    EXPECT_EQ(fired, (std::vector<std::string>{"marker", "late"}));
}

TEST(GlobalQueue, BlockedWorkDoesNotStarveIt) {
    // More pieces than the pool has threads, each blocked until all have started: only a pool that
    // adds threads for blocked work gets them all going.
    const int pieces = static_cast<int>(std::max(2U, std::thread::hardware_concurrency())) + 6;
    std::atomic<int> started{0};
    DispatchGroup group;
    for (int i = 0; i < pieces; ++i)
        group.async(*globalQueue(), [&] {
            started.fetch_add(1);
            started.notify_all();
            // wait returns at once if the count no longer equals the value just loaded, so an
            // increment between load and wait is not missed.
            for (int seen = started.load(); seen < pieces; seen = started.load()) started.wait(seen);
        });
    EXPECT_TRUE(group.wait(failureBound()));
    EXPECT_EQ(started.load(), pieces);
}

TEST(DispatchGroup, NotifiesOnceEmptyAndWaitsWithADeadline) {
    DispatchGroup group;
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i) group.async(*globalQueue(), [&] { done.fetch_add(1); });
    auto queue = SerialQueue::make("test.notify");
    std::atomic<int> seenAtNotify{-1};
    // A second group lets the test wait for the notification itself, which is queued work and may
    // run after the first group empties.
    DispatchGroup notified;
    notified.enter();
    group.notify(queue, [&] {
        seenAtNotify = done.load();
        notified.leave();
    });
    ASSERT_TRUE(notified.wait(failureBound()));
    EXPECT_EQ(seenAtNotify.load(), 20);
    EXPECT_THROW(group.leave(), std::logic_error);

    auto clock = std::make_shared<ManualClock>();
    ScopedClock installed(clock);
    // Keeps the group occupied, so only the deadline can end the wait below.
    group.enter();
    const auto deadline = clock->now() + 30s;
    std::thread advancer([&] { clock->advance(30s); });
    EXPECT_FALSE(group.wait(deadline));
    advancer.join();
    group.leave();
    // The deadline is already reached, yet an empty group still counts as success.
    EXPECT_TRUE(group.wait(clock->now()));
}

}  // namespace
}  // namespace corvane
