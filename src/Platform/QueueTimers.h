#pragma once

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/DispatchQueue.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace corvane {

/// Hands delayed work to its queue once its deadline has passed on the clock. One thread, started by
/// the first delayed piece of work, serves the whole process. Thread-safe.
class QueueTimers final {
public:
    static QueueTimers& shared();

    void schedule(Clock::TimePoint fireAt, std::shared_ptr<DispatchQueue> queue, std::function<void()> work);

private:
    struct Entry {
        std::shared_ptr<DispatchQueue> queue;
        std::function<void()> work;
    };

    QueueTimers() = default;
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<Clock::TimePoint, Entry> entries_;  // equal deadlines keep their order of arrival
    bool started_ = false;
};

}  // namespace corvane
