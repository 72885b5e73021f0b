/*
 * Checks that work handed to a run loop runs on the thread owning that loop, in the modes and at
 * the times asked for, and that a loop whose thread has ended refuses it. Tests act either on the
 * loop of a detached thread or on the calling thread's own loop, which they turn by hand with
 * runOnce or runUntil. Closures capture locals by reference, so a detached thread must be waited
 * for before those go out of scope. Delay tests install a ManualClock before scheduling anything.
 */
#include <CorvaneFoundation/Platform/RunLoop.h>
#include <CorvaneFoundation/Platform/Thread.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;

/// A detached thread that runs its loop until told to stop.
struct LoopThread {
    // Declared before the thread, since members are initialised in order and the new thread reads
    // this flag straight away.
    std::atomic<bool> stop{false};
    Thread thread =
        Thread::detach([this] { Thread::current().runLoop().runUntil([this] { return stop.load(); }); }).value();

    ~LoopThread() {
        // Setting the flag through the loop lets work queued earlier run first and makes the loop
        // test its condition again. The wait that follows is needed because the thread uses this
        // object until it ends.
        thread.runLoop().perform([this] { stop = true; });
        EXPECT_TRUE(thread.waitUntilEnded());
    }
};

TEST(RunLoop, PerformsRunOnTheTargetThreadInOrder) {
    LoopThread target;
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(target.thread.runLoop().perform([&order, i, &target] {
            EXPECT_TRUE(target.thread.isCurrent());
            order.push_back(i);
        }));
    bool ranThere = false;
    // Queued behind the five pieces above, so once it returns they have run and order can be read
    // without a lock.
    ASSERT_TRUE(target.thread.runLoop().performAndWait([&] { ranThere = Thread::current() == target.thread; }));
    EXPECT_TRUE(ranThere);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(RunLoop, WaitingOnTheOwnThreadRunsAtOnce) {
    int ran = 0;
    // This thread is the one that would have to run the work, so queueing it and waiting would
    // never end.
    EXPECT_TRUE(RunLoop::current().performAndWait([&] { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(Thread::current().isMain());
    EXPECT_TRUE(Thread::current() == Thread::main());
}

TEST(RunLoop, ABackgroundThreadWaitsForTheMainThread) {
    std::atomic<bool> done{false};
    bool onMain = false;
    auto worker = Thread::detach([&] {
        EXPECT_FALSE(Thread::current().isMain());
        EXPECT_TRUE(RunLoop::main().performAndWait([&] { onMain = Thread::current().isMain(); }));
        // Set before the wake: the main loop may be asleep, and once woken it must find the flag
        // true or it could go back to sleep.
        done = true;
        RunLoop::main().wake();
    });
    ASSERT_TRUE(worker);
    // The worker's performAndWait can finish only while the main thread turns its loop here.
    RunLoop::main().runUntil([&] { return done.load(); });
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(worker->waitUntilEnded());
}

TEST(RunLoop, AnExceptionOfWaitedWorkReachesTheWaiter) {
    LoopThread target;
    EXPECT_THROW(target.thread.runLoop().performAndWait([] { throw std::runtime_error("broken"); }),
                 std::runtime_error);
    // The exception went to the waiter alone, and the loop goes on taking work.
    EXPECT_TRUE(target.thread.runLoop().performAndWait([] {}));
}

TEST(RunLoop, WorkRunsOnlyInTheModesItWasScheduledFor) {
    auto clock = std::make_shared<ManualClock>();
    ScopedClock installed(clock);
    RunLoop& loop = RunLoop::current();
    std::vector<std::string> ran;
    loop.perform([&] { ran.push_back("modal"); }, {"modal"});
    loop.perform([&] { ran.push_back("both"); }, {std::string(kDefaultRunLoopMode), "modal"});
    // A deadline of now keeps runOnce from waiting. The first call runs "both"; the second times
    // out although "modal" is pending, because that piece is not scheduled for this mode.
    EXPECT_EQ(loop.runOnce(kDefaultRunLoopMode, clock->now()), RunLoop::RunResult::handledInput);
    EXPECT_EQ(loop.runOnce(kDefaultRunLoopMode, clock->now()), RunLoop::RunResult::timedOut);
    EXPECT_EQ(ran, (std::vector<std::string>{"both"}));
    EXPECT_EQ(loop.runOnce("modal", clock->now()), RunLoop::RunResult::handledInput);
    EXPECT_EQ(ran, (std::vector<std::string>{"both", "modal"}));
}

TEST(RunLoop, DelayedPerformsFollowTheClock) {
    auto clock = std::make_shared<ManualClock>();
    ScopedClock installed(clock);
    RunLoop& loop = RunLoop::current();
    std::vector<int> fired;
    // Scheduled with the later one first, so firing has to follow due times and not the order of
    // the calls.
    loop.performAfter(200s, [&] { fired.push_back(200); });
    loop.performAfter(120s, [&] { fired.push_back(120); });
    std::thread advancer([&] {
        clock->advance(119s);
        clock->advance(1s);
    });
    // The advancer moves the clock 119 and then 1 second, which makes 120: the shorter delay fires
    // and the 200 second one stays pending.
    loop.runUntil([&] { return !fired.empty(); });
    advancer.join();
    EXPECT_EQ(fired, (std::vector<int>{120}));
    EXPECT_EQ(loop.runOnce(kDefaultRunLoopMode, clock->now()), RunLoop::RunResult::timedOut);
    // 120 + 80 reaches the 200 seconds counted from scheduling.
    clock->advance(80s);
    EXPECT_EQ(loop.runOnce(kDefaultRunLoopMode, clock->now()), RunLoop::RunResult::handledInput);
    EXPECT_EQ(fired, (std::vector<int>{120, 200}));
}

TEST(RunLoop, DelayedPerformsCanBeWithdrawnByTokenOrOwner) {
    auto clock = std::make_shared<ManualClock>();
    ScopedClock installed(clock);
    RunLoop& loop = RunLoop::current();
    // Only the address matters here: it is the key under which the performs are found again.
    const int owner = 0;
    std::vector<std::string> fired;
    loop.performAfter(10s, [&] { fired.push_back("timeout"); }, {.owner = &owner, .tag = "timeout"});
    loop.performAfter(10s, [&] { fired.push_back("other"); }, {.owner = &owner, .tag = "other"});
    DelayedPerform token = loop.performAfter(10s, [&] { fired.push_back("token"); });
    EXPECT_TRUE(token.cancel());
    // The first cancel withdrew the perform, so a second one has nothing left and reports false.
    EXPECT_FALSE(token.cancel());
    // The tag narrows the withdrawal to one of the owner's two performs, leaving "other" to fire.
    EXPECT_EQ(loop.cancelPerforms(&owner, "timeout"), 1U);
    clock->advance(10s);
    while (loop.runOnce(kDefaultRunLoopMode, clock->now()) == RunLoop::RunResult::handledInput) {
    }
    EXPECT_EQ(fired, (std::vector<std::string>{"other"}));
    // "other" has fired by now, so nothing is registered for the owner any more.
    EXPECT_EQ(loop.cancelPerforms(&owner), 0U);
}

TEST(RunLoop, AThreadThatEndedTakesNoWorkAndDropsWhatWasPending) {
    // Holds the body until the work has been accepted. The body never runs its loop, so that work
    // is still pending when the thread ends.
    std::latch queued(1);
    auto ended = Thread::detach([&] { queued.wait(); }, "short-lived");
    ASSERT_TRUE(ended);
    auto witness = std::make_shared<int>(0);
    std::weak_ptr<int> watch = witness;
    bool ran = false;
    ASSERT_TRUE(ended->runLoop().perform([&ran, witness = std::move(witness)] { ran = true; }));
    queued.count_down();
    ASSERT_TRUE(ended->waitUntilEnded());
    EXPECT_FALSE(ran);
    // The closure held the last reference to the witness, so its expiry proves that the dropped
    // work was destroyed and not merely skipped.
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(ended->runLoop().perform([&] { ran = true; }));
    EXPECT_FALSE(ended->runLoop().performAndWait([&] { ran = true; }));
    // A loop that has ended still returns a token, but one with nothing to cancel.
    EXPECT_FALSE(ended->runLoop().performAfter(1s, [&] { ran = true; }).cancel());
    EXPECT_FALSE(ran);
}

TEST(RunLoop, EachDetachedBodyHasALoopOfItsOwnThoughItsThreadIsReused) {
    constexpr int kBodies = 50;
    std::set<pid_t> systemThreads;
    std::optional<Thread> previous;
    for (int i = 0; i < kBodies; ++i) {
        std::latch handed(1);
        std::optional<Thread> self;
        pid_t tid = 0;
        bool ranOnOwnLoop = false;
        auto body = Thread::detach([&] {
            // Makes sure the perform below is queued before the body turns its loop, so it must
            // wait there for this very body.
            handed.wait();
            self = Thread::current();
            tid = ::gettid();
            RunLoop::current().runUntil([&] { return ranOnOwnLoop; });
        });
        ASSERT_TRUE(body);
        ASSERT_TRUE(body->runLoop().perform([&] { ranOnOwnLoop = true; }));
        handed.count_down();
        ASSERT_TRUE(body->waitUntilEnded());
        EXPECT_TRUE(ranOnOwnLoop);
        EXPECT_TRUE(self && *self == *body);
        if (previous) {
            // Handles name bodies and not system threads, so two bodies in a row differ even if
            // one thread ran both.
            EXPECT_FALSE(*previous == *body);
        }
        EXPECT_FALSE(body->runLoop().perform([] {}));
        systemThreads.insert(tid);
        previous = *body;
    }
    EXPECT_LT(systemThreads.size(), static_cast<std::size_t>(kBodies));  // a finished thread took the next body
}

TEST(RunLoop, RunningAnotherThreadsLoopIsRefused) {
    LoopThread target;
    // A loop may be turned only by its own thread; other threads can just hand it work.
    EXPECT_THROW(target.thread.runLoop().runOnce(), std::logic_error);
}

TEST(RunLoop, AChildForkedFromAnotherThreadHasItsOnlyThreadForTheMainOne) {
    // After fork the child has only the thread that called it, here not the main one, so the child
    // must treat that thread as main.
    std::thread([] {
        EXPECT_NE(&RunLoop::current(), &RunLoop::main());  // the ids of this thread are known from here on
        const pid_t child = ::fork();
        // _exit leaves without running exit handlers or flushing stdio buffers copied from the
        // parent. The result travels as the exit status: 0 if both loops are the same object,
        // otherwise 1.
        if (child == 0) ::_exit(&RunLoop::current() == &RunLoop::main() ? 0 : 1);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }).join();
}

}  // namespace
}  // namespace corvane
