#pragma once

// A manual clock that a thread moves on quickly: 50 ms of the clock for each real millisecond, so that
// the time limits and pauses of the code under test pass at once.

#include <CorvaneFoundation/Platform/Clock.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace corvane::test {

/// In force from construction to destruction.
class FastClock {
public:
    FastClock() = default;
    ~FastClock() {
        stop_ = true;
        driver_.join();
    }
    Clock::TimePoint now() const { return clock_->now(); }

private:
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    ScopedClock scoped_{clock_};
    std::atomic<bool> stop_ = false;
    std::thread driver_{[this] {
        while (!stop_) {
            clock_->advance(std::chrono::milliseconds(50));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // drives time; waits for nothing
        }
    }};
};

}  // namespace corvane::test
