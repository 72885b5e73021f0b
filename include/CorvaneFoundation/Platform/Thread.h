#pragma once

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/RunLoop.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

/// Names a thread that has a run loop. A plain value: copies name the same thread, and a handle stays
/// safe to use after its thread has ended (its loop then takes no more work). Thread-safe.
class CORVANE_EXPORT Thread {
public:
    /// The calling thread.
    static Thread current();
    /// The main thread: the process's initial thread.
    static Thread main();
    /// Runs `body` (which may run the thread's own loop) on a detached thread of its own, which then
    /// ends. Work can be performed on it at once. An exception that leaves `body` is written to the
    /// console and ends the thread. `name` (its first 15 bytes) names the thread for debuggers. The
    /// system thread may be one whose earlier body has ended, kept a few seconds for the next one:
    /// what a body leaves in `thread_local` storage can outlive it.
    static Result<Thread> detach(std::function<void()> body, std::string name = {});

    RunLoop& runLoop() const { return *loop_; }
    bool isCurrent() const { return loop_->isCurrent(); }
    bool isMain() const;
    bool hasEnded() const { return loop_->hasEnded(); }
    /// Waits until the thread has ended or `deadline` (on the clock) has passed; true when it ended.
    bool waitUntilEnded(std::optional<Clock::TimePoint> deadline = {}) const;

    friend bool operator==(const Thread& a, const Thread& b) { return a.loop_ == b.loop_; }

private:
    explicit Thread(std::shared_ptr<RunLoop> loop) : loop_(std::move(loop)) {}
    std::shared_ptr<RunLoop> loop_;
};

}  // namespace corvane
