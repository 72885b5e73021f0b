#pragma once

#include <CorvaneFoundation/Platform/Clock.h>

#include <memory>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::testing {

/// Bounds a wait that should end, so that a fault fails the test instead of hanging it. Real time,
/// so that tests which drive a manual clock still give up.
inline std::chrono::steady_clock::time_point failureBound() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(60);
}

/// A manual clock that is never destroyed: the event reactor may still be reading it when a test
/// ends, while a source that the test let go of is winding down.
inline std::shared_ptr<ManualClock> lastingManualClock() {
    static auto* kept = new std::vector<std::shared_ptr<ManualClock>>;  // one test thread
    return kept->emplace_back(std::make_shared<ManualClock>());
}

/// A log of what happened, in order, that tests can wait on. Thread-safe.
class EventLog {
public:
    void add(std::string entry) {
        std::lock_guard guard(mutex_);
        entries_.push_back(std::move(entry));
        changed_.notify_all();
    }

    /// Waits until `count` entries are there; false when the bound passed first.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, failureBound(), [&] { return entries_.size() >= count; });
    }

    std::vector<std::string> entries() const {
        std::lock_guard guard(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

}  // namespace corvane::testing
