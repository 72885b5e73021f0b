#pragma once

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The mode in which a run loop usually runs, and in which work is scheduled unless told otherwise.
inline constexpr std::string_view kDefaultRunLoopMode = "default";

/// The modes a piece of work is scheduled for: it runs only while its loop runs in one of them.
using RunLoopModes = std::vector<std::string>;

/// How a delayed perform is scheduled and how it can be withdrawn as a group.
struct RunLoopPerformOptions {
    RunLoopModes modes{std::string(kDefaultRunLoopMode)};
    /// Identifies the requester, for `RunLoop::cancelPerforms`: typically the target object.
    const void* owner = nullptr;
    /// Names the request among the owner's: typically the operation to perform.
    std::string tag;
};

class RunLoop;

/// A delayed perform that can be withdrawn. A plain handle: dropping it withdraws nothing.
class CORVANE_EXPORT DelayedPerform {
public:
    DelayedPerform() = default;
    /// Withdraws the perform if it has not started yet; true when it was withdrawn. Any thread.
    bool cancel() const;

private:
    friend class RunLoop;
    DelayedPerform(std::weak_ptr<RunLoop> loop, std::uint64_t id) : loop_(std::move(loop)), id_(id) {}
    std::weak_ptr<RunLoop> loop_;
    std::uint64_t id_ = 0;
};

/// The event loop of one thread, made on first use. Work reaches it from any thread (`perform`,
/// `performAndWait`, `performAfter`) and runs on the loop's own thread while that thread runs the loop
/// in a mode the work was scheduled for, one piece per input, in the order it arrived (delayed work
/// in the order of its deadlines). Every deadline is read on `currentClock()`, so a test clock drives
/// the timers without real waiting.
///
/// Thread safety: `perform*`, `cancelPerforms`, `wake` and `hasEnded` may be called from any thread;
/// `runOnce` and `runUntil` only on the loop's own thread. Once its thread has ended a loop takes no
/// more work: performs return false, and work still pending is dropped without running.
class CORVANE_EXPORT RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    enum class RunResult {
        handledInput,  ///< one piece of work ran
        timedOut,      ///< the deadline passed first
        woken,         ///< `wake` was called
    };

    /// The calling thread's loop.
    static RunLoop& current();
    /// The main thread's loop (the process's initial thread), from any thread.
    static RunLoop& main();

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    /// Runs the loop in `mode` until one piece of work has run or `deadline` has passed (never, when
    /// absent). An exception thrown by the work propagates to the caller.
    RunResult runOnce(std::string_view mode = kDefaultRunLoopMode, std::optional<Clock::TimePoint> deadline = {});
    /// Runs the loop in `mode` until `done` answers true (asked before each run) or `deadline` has passed;
    /// true when `done` held.
    bool runUntil(const std::function<bool()>& done, std::string_view mode = kDefaultRunLoopMode,
                  std::optional<Clock::TimePoint> deadline = {});

    /// Queues `work` without waiting. False, and `work` is dropped, when the loop's thread has ended.
    bool perform(std::function<void()> work, RunLoopModes modes = {std::string(kDefaultRunLoopMode)});
    /// Runs `work` on the loop's thread and waits for it: at once when the caller is that thread. False
    /// when the thread ended before running it. An exception thrown by `work` is rethrown to the caller.
    /// Two threads that wait on each other deadlock; callers must not.
    bool performAndWait(std::function<void()> work, RunLoopModes modes = {std::string(kDefaultRunLoopMode)});
    /// Queues `work` to run once `delay` has passed on the clock.
    DelayedPerform performAfter(Clock::Duration delay, std::function<void()> work, RunLoopPerformOptions options = {});
    /// Withdraws the delayed performs of `owner` that have not started; with a tag, only those with
    /// that tag. Returns how many were withdrawn.
    std::size_t cancelPerforms(const void* owner, std::string_view tag = {});

    /// Makes the current `runOnce`, or the next one, return `woken`: so that a thread running its loop
    /// until a condition holds notices a change made elsewhere. Harmless at any time.
    void wake();
    /// True once the loop's thread has ended.
    bool hasEnded() const;
    /// True when the caller runs on this loop's thread.
    bool isCurrent() const;

    class Impl;

private:
    friend class DelayedPerform;
    friend struct RunLoopAccess;
    RunLoop();
    bool cancelDelayed(std::uint64_t id);
    void nudge();

    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
