/*
 * Checks the two ways of telling observers about events: notifications matched by name and sender,
 * and property changes matched by key. Both hand out a Registration, and resetting it ends the
 * observation. Much of the code here pins down that ending: it takes effect during a running post,
 * it waits for a call on another thread but not for its own, and it may come after the observed
 * object is gone. Delivery on the main thread depends on the main run loop being run while a
 * worker waits.
 */
#include <CorvaneFoundation/Platform/NotificationCenter.h>
#include <CorvaneFoundation/Platform/PropertyObservers.h>
#include <CorvaneFoundation/Platform/RunLoop.h>
#include <CorvaneFoundation/Platform/Thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <optional>
#include <thread>

namespace corvane {
namespace {

TEST(NotificationCenter, TellsMatchingObserversInRegistrationOrder) {
    NotificationCenter center;
    // Only the addresses matter: the two equal zeros are different senders.
    const int sender = 0;
    const int stranger = 0;
    std::vector<std::string> heard;
    auto any = center.addObserver({}, nullptr, [&](const Notification& n) { heard.push_back("any:" + n.name); });
    auto named = center.addObserver("Started", nullptr, [&](const Notification&) { heard.push_back("named"); });
    auto fromSender = center.addObserver("Started", &sender, [&](const Notification& n) {
        // The lookup throws if the key is absent, and the stranger's post carries none, so this
        // observer relies on the sender filter.
        heard.push_back("sender:" + n.userInfo.at("key").description());
    });
    center.post("Started", unownedSender(&sender), {{"key", Value("v")}});
    // Same name but another sender: the first two observers hear it and the third does not.
    center.post("Started", unownedSender(&stranger));
    center.post("Finished");
    EXPECT_EQ(heard,
              (std::vector<std::string>{"any:Started", "named", "sender:v", "any:Started", "named", "any:Finished"}));
    heard.clear();
    named.reset();
    center.post("Started", unownedSender(&sender), {{"key", Value("w")}});
    EXPECT_EQ(heard, (std::vector<std::string>{"any:Started", "sender:w"}));
}

TEST(NotificationCenter, AnObserverRemovedDuringAPostIsNotToldAfterwards) {
    NotificationCenter center;
    // Optional, so that the first callback can refer to this registration before it is made.
    std::optional<Registration> second;
    int secondHeard = 0;
    auto first = center.addObserver("N", nullptr, [&](const Notification&) { second.reset(); });
    second = center.addObserver("N", nullptr, [&](const Notification&) { ++secondHeard; });
    auto self = std::make_shared<Registration>();
    int selfHeard = 0;
    *self = center.addObserver("N", nullptr, [&](const Notification&) {
        ++selfHeard;
        self->reset();  // ending its own registration from inside must not wait for itself
    });
    center.post("N");
    // The second post shows that both removals last: the counts stay at 0 and 1.
    center.post("N");
    EXPECT_EQ(secondHeard, 0);
    EXPECT_EQ(selfHeard, 1);
}

TEST(NotificationCenter, EndingARegistrationWaitsForACallOnAnotherThread) {
    NotificationCenter center;
    std::latch entered(1);
    std::atomic<bool> release{false};
    std::atomic<bool> callFinished{false};
    Registration token = center.addObserver("N", nullptr, [&](const Notification&) {
        entered.count_down();
        while (!release.load()) std::this_thread::yield();
        callFinished = true;
    });
    std::thread poster([&] { center.post("N"); });
    // The callback is now running and spinning, so the reset below meets a call in progress.
    entered.wait();
    std::thread ender([&] {
        token.reset();
        EXPECT_TRUE(callFinished.load());
    });
    // This must come before the joins: the reset waits for the callback and the callback waits for
    // this flag, so joining first would hang.
    release = true;
    ender.join();
    poster.join();
}

TEST(NotificationCenter, PostsOnTheMainThreadWithAndWithoutWaiting) {
    NotificationCenter center;
    std::vector<bool> onMain;
    auto token =
        center.addObserver("N", nullptr, [&](const Notification&) { onMain.push_back(Thread::current().isMain()); });
    std::atomic<bool> done{false};
    auto worker = Thread::detach([&] {
        EXPECT_TRUE(center.postOnMainThread({"N", {}, {}}, true));
        // The waiting post has returned, so the observer has already run on the main thread and
        // the size can be read here.
        EXPECT_EQ(onMain.size(), 1U);
        EXPECT_TRUE(center.postOnMainThread({"N", {}, {}}, false));
        // Queued behind the post that did not wait, so once the flag is set that notification has
        // been delivered too.
        EXPECT_TRUE(RunLoop::main().perform([&] { done = true; }));
    });
    ASSERT_TRUE(worker);
    // The main thread has to run its loop here, or the worker's waiting post would never finish.
    RunLoop::main().runUntil([&] { return done.load(); });
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
    // Already on the main thread, a waiting post must deliver at once instead of waiting for a
    // loop that nobody is running.
    EXPECT_TRUE(center.postOnMainThread({"N", {}, {}}, true));
    EXPECT_EQ(onMain.size(), 3U);
    EXPECT_TRUE(worker->waitUntilEnded());
}

/// A small observed class: it stores first, then tells.
class Gauge {
public:
    double value() const { return value_.load(); }
    void setValue(double value) {
        // Stored before telling, because observers receive only the key and read the value back
        // through value().
        value_ = value;
        observers_.didChange("value");
    }
    PropertyObservers& observers() { return observers_; }

private:
    std::atomic<double> value_{0};
    PropertyObservers observers_;
};

TEST(PropertyObservers, ObserversSeeTheStoredValueForTheirKeysOnly) {
    Gauge gauge;
    std::vector<double> seen;
    int otherKeys = 0;
    auto token = gauge.observers().observe({"value"}, [&](std::string_view key) {
        EXPECT_EQ(key, "value");
        seen.push_back(gauge.value());
    });
    auto other = gauge.observers().observe({"running", "progressStatus"}, [&](std::string_view) { ++otherKeys; });
    gauge.setValue(1);
    gauge.setValue(2.5);
    gauge.observers().didChange("running");
    token.reset();
    gauge.setValue(3);
    EXPECT_EQ(seen, (std::vector<double>{1, 2.5}));
    EXPECT_EQ(otherKeys, 1);
    // A copy carries no registrations over, so a change told to it reaches nobody and the count
    // stays at 1.
    PropertyObservers copy = gauge.observers();
    copy.didChange("running");
    EXPECT_EQ(otherKeys, 1);
}

TEST(PropertyObservers, ATokenMayOutliveTheObservedObject) {
    Registration token;
    int heard = 0;
    {
        Gauge gauge;
        token = gauge.observers().observe({"value"}, [&](std::string_view) { ++heard; });
        gauge.setValue(1);
    }
    // The gauge and its observer list are destroyed by now, and the reset must cope with that.
    token.reset();
    EXPECT_EQ(heard, 1);
}

TEST(PropertyObservers, ChangesAndRegistrationsFromSeveralThreads) {
    Gauge gauge;
    std::atomic<int> steadyHeard{0};
    // Stays registered while others come and go, and must miss no change: 3 threads of 2000 give
    // 6000 calls.
    auto steady = gauge.observers().observe({"value"}, [&](std::string_view) { steadyHeard.fetch_add(1); });
    constexpr int kChanges = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kChanges; ++i) gauge.setValue(i);
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 500; ++i) {
            std::atomic<int> heard{0};
            auto passing = gauge.observers().observe({"value"}, [&](std::string_view) { heard.fetch_add(1); });
            passing.reset();  // after this no call may touch `heard`, which goes away
        }
    });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(steadyHeard.load(), 3 * kChanges);
}

}  // namespace
}  // namespace corvane
