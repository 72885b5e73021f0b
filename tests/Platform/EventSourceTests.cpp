/*
 * Drives event sources for pipes, timers, signals and files with real system calls and checks what
 * their handlers receive. A test makes a source, which starts suspended, lets Deliveries install
 * its handlers and then resumes it. The handlers record under a mutex, and the test thread sleeps
 * on a condition variable until enough deliveries have come in. Tests finish by cancelling and
 * waiting for the cancel handler, because the handlers point at a Deliveries object on the test's
 * stack.
 */
#include <CorvaneFoundation/Platform/EventSource.h>
#include <CorvaneFoundation/Platform/Exception.h>

#include <gtest/gtest.h>

#include "support/TestPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

/// Records what a source's handlers saw; waits are bounded in real time.
class Deliveries {
public:
    // The event handler captures a raw pointer because a shared_ptr held by the source's own
    // handler would form a cycle and keep the source alive. Both handlers also capture this, so
    // the object must outlive their last call.
    explicit Deliveries(const std::shared_ptr<EventSource>& source) {
        source->setEventHandler([this, raw = source.get()] { add(raw->data()); });
        source->setCancelHandler([this] {
            std::lock_guard guard(mutex_);
            ++cancellations_;
            changed_.notify_all();
        });
    }
    void add(std::uint64_t data) {
        std::lock_guard guard(mutex_);
        data_.push_back(data);
        changed_.notify_all();
    }
    // The count is a total since construction, so a test waiting for its second delivery asks for
    // 2. The predicate is checked before sleeping, so a delivery that came earlier is not missed;
    // false means 60 seconds passed.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return data_.size() >= count; });
    }
    bool waitForCancellation() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return cancellations_ > 0; });
    }
    std::vector<std::uint64_t> data() {
        std::lock_guard guard(mutex_);
        return data_;
    }
    int cancellations() {
        std::lock_guard guard(mutex_);
        return cancellations_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint64_t> data_;
    int cancellations_ = 0;
};

using Pipe = testing::TestPipe;

TEST(EventSource, ReadSourceReportsTheBytesWaitingAndOnlyWhileResumed) {
    Pipe pipe;
    auto source = EventSource::make(EventSourceKind::read, static_cast<std::uintptr_t>(pipe.read), 0).value();
    Deliveries deliveries(source);
    ASSERT_EQ(::write(pipe.write, "hello", 5), 5);
    source->suspend();
    source->resume();  // still suspended once, as made
    EXPECT_TRUE(deliveries.data().empty());
    // This takes the place of the handler that Deliveries installed. It also empties the pipe,
    // which would otherwise stay readable after the delivery.
    source->setEventHandler([&, raw = source.get()] {
        char buffer[16];
        deliveries.add(raw->data());
        (void)!::read(pipe.read, buffer, sizeof buffer);
    });
    source->resume();
    ASSERT_TRUE(deliveries.waitFor(1));
    EXPECT_EQ(deliveries.data()[0], 5U);
    source->cancel();
    ASSERT_TRUE(deliveries.waitForCancellation());
    EXPECT_THROW(source->resume(), Exception);
}

TEST(EventSource, WriteSourceReportsRoomInAPipe) {
    Pipe pipe;
    auto source = EventSource::make(EventSourceKind::write, static_cast<std::uintptr_t>(pipe.write), 0).value();
    Deliveries deliveries(source);
    source->resume();
    ASSERT_TRUE(deliveries.waitFor(1));
    // Nothing has been written, so the whole capacity of the pipe is free.
    EXPECT_GE(deliveries.data()[0], 4096U);
    source->cancel();
    ASSERT_TRUE(deliveries.waitForCancellation());
}

TEST(EventSource, TimersFollowTheClockAndGatherFiringsWhileSuspended) {
    auto clock = std::make_shared<ManualClock>();
    ScopedClock scoped(clock);
    auto source = EventSource::make(EventSourceKind::timer, 0, 0).value();
    Deliveries deliveries(source);
    // The first firing is due at 10s and the next ones every 10s, by the manual clock, so the test
    // need not wait in real time.
    source->setTimer(clock->now() + 10s, 10s);
    source->resume();
    clock->advance(10s);
    ASSERT_TRUE(deliveries.waitFor(1));
    source->suspend();
    // Moves the clock from 10s to 40s, past the due times 20s, 30s and 40s. They arrive after the
    // resume as one delivery whose data is 3.
    clock->advance(30s);
    source->resume();
    ASSERT_TRUE(deliveries.waitFor(2));
    EXPECT_EQ(deliveries.data(), (std::vector<std::uint64_t>{1, 3}));
    source->cancel();
    // Another firing would be due at 50s; the count of two below shows that a cancelled timer no
    // longer delivers.
    clock->advance(10s);
    ASSERT_TRUE(deliveries.waitForCancellation());
    EXPECT_EQ(deliveries.data().size(), 2U);
    EXPECT_EQ(deliveries.cancellations(), 1);
}

TEST(EventSource, SignalSourceCountsDeliveriesAndRestoresTheFormerAction) {
    struct sigaction before {};
    // A null new action makes sigaction report the present one without changing it.
    ASSERT_EQ(::sigaction(SIGUSR1, nullptr, &before), 0);
    auto source = EventSource::make(EventSourceKind::signal, SIGUSR1, 0).value();
    Deliveries deliveries(source);
    source->resume();
    ASSERT_EQ(::kill(::getpid(), SIGUSR1), 0);
    ASSERT_TRUE(deliveries.waitFor(1));
    EXPECT_EQ(deliveries.data()[0], 1U);
    source->cancel();
    ASSERT_TRUE(deliveries.waitForCancellation());
    source.reset();
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGUSR1, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    // The system lets no process catch SIGKILL, so making the source fails.
    EXPECT_FALSE(EventSource::make(EventSourceKind::signal, SIGKILL, 0));
}

TEST(EventSource, VnodeSourceReportsWritesGrowthAndDeletion) {
    const auto path = std::filesystem::temp_directory_path() / ("corvane-vnode-" + std::to_string(::getpid()));
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    auto source = EventSource::make(EventSourceKind::vnode, static_cast<std::uintptr_t>(fd), VnodeEvent::kAll).value();
    Deliveries deliveries(source);
    source->resume();
    ASSERT_EQ(::write(fd, "data", 4), 4);
    ASSERT_TRUE(deliveries.waitFor(1));
    // Writing 4 bytes to an empty file both changes and lengthens it. The mask ignores other event
    // bits that may come with these two.
    EXPECT_EQ(deliveries.data()[0] & (VnodeEvent::kWrite | VnodeEvent::kExtend),
              VnodeEvent::kWrite | VnodeEvent::kExtend);
    // The descriptor is still open and keeps the file's contents alive, yet removing its name must
    // be reported as a deletion.
    std::filesystem::remove(path);
    ASSERT_TRUE(deliveries.waitFor(2));
    EXPECT_TRUE(deliveries.data()[1] & VnodeEvent::kDelete);
    source->cancel();
    ASSERT_TRUE(deliveries.waitForCancellation());
    ::close(fd);
    EXPECT_FALSE(EventSource::make(EventSourceKind::vnode, 9999, VnodeEvent::kAll));
}

}  // namespace
}  // namespace corvane
