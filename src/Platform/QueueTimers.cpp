#include "Platform/QueueTimers.h"

#include <CorvaneFoundation/Platform/Console.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace corvane {

QueueTimers& QueueTimers::shared() {
    static auto* timers = new QueueTimers;  // never destroyed: its thread outlives static teardown
    return *timers;
}

void QueueTimers::schedule(Clock::TimePoint fireAt, std::shared_ptr<DispatchQueue> queue, std::function<void()> work) {
    std::lock_guard guard(mutex_);
    entries_.emplace(fireAt, Entry{std::move(queue), std::move(work)});
    if (!started_) {
        try {
            std::thread([this] { run(); }).detach();
            started_ = true;
        } catch (const std::system_error& e) {
            consoleLogFormat("Cannot start the queue timer thread: %@", e.what());
        }
    }
    changed_.notify_all();
}

void QueueTimers::run() {
    // The wait is real time, bounded by what remains on the library's clock; a clock that jumps (a
    // test's) wakes the thread through its advance listener, so no jump is missed.
    constexpr Clock::Duration kLongestWait = std::chrono::hours(1);
    std::shared_ptr<void> listening;
    bool listeningNow = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (entries_.empty()) {
            listeningNow = false;
            changed_.wait(lock);
            continue;
        }
        Clock& clock = currentClock();
        const Clock::TimePoint now = clock.now();
        auto first = entries_.begin();
        if (first->first <= now) {
            listeningNow = false;
            Entry entry = std::move(first->second);
            entries_.erase(first);
            lock.unlock();
            entry.queue->async(std::move(entry.work));
            entry = {};
            lock.lock();
            continue;
        }
        // Listen anew before each wait, then look at the time once more: a clock installed where a
        // destroyed one lay would otherwise pass for the clock already heard.
        if (!listeningNow) {
            listeningNow = true;
            listening = clock.onAdvance([this] {
                std::lock_guard guard(mutex_);
                changed_.notify_all();
            });
            continue;
        }
        listeningNow = false;
        changed_.wait_for(lock, std::min(first->first - now, kLongestWait));
    }
}

}  // namespace corvane
