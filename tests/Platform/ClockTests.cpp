/*
 * Tests waiting and dates on a clock that moves only when told to, so minutes pass without real
 * delay, and also how fixed paths map under the product root. A ScopedClock makes the manual clock
 * current for the length of a test.
 */
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(Clock, ManualClockWakesASleeperWhenAdvanced) {
    auto manual = std::make_shared<ManualClock>();
    ScopedClock installed(manual);
    std::atomic<bool> woke{false};
    // Twelve steps of 10 s reach the 120 s deadline exactly. It is fixed before the thread starts,
    // so a sleeper that begins late finds it already passed and returns.
    const auto deadline = manual->now() + 120s;
    std::thread sleeper([&] {
        currentClock().sleepUntil(deadline);
        woke = true;
    });
    for (int i = 0; i < 12; ++i) manual->advance(10s);
    sleeper.join();
    EXPECT_TRUE(woke);
}

TEST(Clock, ManualClockDrivesDatesAndListeners) {
    auto manual = std::make_shared<ManualClock>();
    ScopedClock installed(manual);
    const Date before = Date::now();
    int heard = 0;
    {
        // The listener lives as long as its token: it hears the first advance but not the one
        // after the block, although both count towards the 3601 seconds.
        auto token = manual->onAdvance([&] { ++heard; });
        manual->advance(3600s);
    }
    manual->advance(1s);
    EXPECT_EQ(heard, 1);
    EXPECT_NEAR(Date::now().secondsSinceReference - before.secondsSinceReference, 3601, 0.001);
}

TEST(Clock, WaitTimesOutOnlyOnceTheDeadlinePasses) {
    auto manual = std::make_shared<ManualClock>();
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock lock(mutex);
    // A deadline equal to the current time counts as passed, so this returns without an advance.
    EXPECT_EQ(manual->waitUntil(cv, lock, manual->now()), std::cv_status::timeout);
    const auto deadline = manual->now() + 5s;
    std::thread advancer([&] { manual->advance(5s); });
    // A wait may wake before the deadline, so it is repeated until it reports a timeout.
    while (manual->waitUntil(cv, lock, deadline) != std::cv_status::timeout) {
    }
    advancer.join();
    EXPECT_GE(manual->now(), deadline);
}

TEST(Root, FixedPathsResolveUnderTheRoot) {
    setProductRoot("/tmp/scratch");
    // The leading slash must not reset the path: joining an absolute path with the plain /
    // operator would discard the root.
    EXPECT_EQ(underRoot("/Library/Corvane/Web"), std::filesystem::path("/tmp/scratch/Library/Corvane/Web"));
    setProductRoot({});
    EXPECT_EQ(underRoot("/etc/certificates"), productRoot() / "etc/certificates");
}

}  // namespace
}  // namespace corvane
