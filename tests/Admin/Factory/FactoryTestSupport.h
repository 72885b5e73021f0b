#pragma once

// What the catalogue's tests against the stand-in daemon share: a daemon that answers from a script,
// the requests it saw as "plugin command" lines, and a loop that runs a queue on the test clock.

#include <CorvaneFoundation/Admin/Actions/CVStatusCheckingAdminAction.h>
#include <CorvaneFoundation/CVActions/CVActionQueue.h>

#include "Admin/Integration/AdminIntegrationSupport.h"

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvane::integration {

using Lines = std::vector<std::string>;
/// "plugin command" to the reply.
using Script = std::map<std::string, Dictionary>;

inline const Dictionary kRefused{{"error", "UNEXPECTED_COMMAND"}};

inline std::string lineOf(const test::StandInRequest& request) {
    const auto command = request.request.find("command");
    const bool named = command != request.request.end() && command->second.isString();
    return request.plugin + " " + (named ? *command->second.string() : "?");
}

inline Lines linesOf(const test::StandInDaemon& daemon) {
    Lines lines;
    for (const auto& request : daemon.requests()) lines.push_back(lineOf(request));
    return lines;
}

/// Makes `plugins` of `daemon` answer from `script`, and {} for the rest.
inline void answerFromScript(test::StandInDaemon& daemon, Script script, std::initializer_list<const char*> plugins) {
    for (const char* plugin : plugins)
        daemon.setHandler(plugin, [script](const test::StandInRequest& request) {
            const auto it = script.find(lineOf(request));
            return test::StandInReply::of(it == script.end() ? Dictionary{} : it->second);
        });
}

/// A manual clock that knows whether a thread sleeps on it, so that a test can move time only for a
/// sleeper that is waiting for it. Moving it for a pause that has not begun or has already ended would
/// let test time run on by as much as the test loop spins meanwhile, which is seconds for each real
/// millisecond.
class SleepAwareClock final : public Clock {
public:
    TimePoint now() const override { return clock_.now(); }
    std::chrono::system_clock::time_point wallNow() const override { return clock_.wallNow(); }
    std::cv_status waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             TimePoint deadline) override {
        std::multiset<TimePoint>::iterator entry;
        {
            std::lock_guard guard(mutex_);
            entry = deadlines_.insert(deadline);
        }
        const std::cv_status status = clock_.waitUntil(cv, lock, deadline);
        std::lock_guard guard(mutex_);
        deadlines_.erase(entry);
        return status;
    }

    /// Moves time forward, wakes every sleeper and every run loop that waits for a timer.
    void advance(Duration duration) {
        clock_.advance(duration);
        notifyAdvanced();
    }
    /// Whether a thread sleeps on the clock until a time that has not come yet.
    bool isAwaited() const {
        const TimePoint current = now();
        std::lock_guard guard(mutex_);
        return !deadlines_.empty() && *deadlines_.rbegin() > current;
    }

private:
    ManualClock clock_;
    mutable std::mutex mutex_;
    std::multiset<TimePoint> deadlines_;
};

/// Runs `queue` on the main loop under `clock`, which moves on (100 ms at a time) only while a step
/// waits on it: a polling step whose last request has been answered, or a thread that sleeps on it (a
/// pause, or a request's pause before it tries again).
inline bool runOnTestClock(CVActionQueue& queue, SleepAwareClock& clock) {
    using namespace std::chrono_literals;
    queue.start();
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (!(queue.isFinished() && !queue.isRunning())) {
        if (std::chrono::steady_clock::now() > limit) return false;
        RunLoop::main().runOnce(kDefaultRunLoopMode, currentClock().now());
        bool waits = clock.isAwaited();
        for (const auto& action : queue.actions()) {
            if (!action->isRunning()) continue;
            if (auto polling = std::dynamic_pointer_cast<CVStatusCheckingAdminAction>(action)) {
                const auto sent = polling->actions();
                waits = waits || (!sent.empty() && sent.back()->isFinished() && !sent.back()->isRunning());
            }
        }
        if (waits) clock.advance(100ms);
        std::this_thread::yield();
    }
    return true;
}

}  // namespace corvane::integration
