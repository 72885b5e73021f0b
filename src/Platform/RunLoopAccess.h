#pragma once

#include <CorvaneFoundation/Platform/RunLoop.h>

#include <memory>
#include <optional>

namespace corvane {

/// What threads need of run loops beyond their public interface.
struct RunLoopAccess {
    /// The calling thread's loop, made on first use.
    static std::shared_ptr<RunLoop> current();
    /// The main thread's loop, made on first use from any thread.
    static std::shared_ptr<RunLoop> main();
    /// A loop for a thread that is about to start; that thread then calls `adopt`.
    static std::shared_ptr<RunLoop> makeForNewThread();
    /// Makes `loop` the calling thread's loop; it ends when the thread exits, or at `endCurrent`.
    static void adopt(std::shared_ptr<RunLoop> loop);
    /// Ends the calling thread's loop as the thread's exit would; the thread's next use of a loop
    /// gets a new one.
    static void endCurrent();
    /// Ends `loop`, whose thread never started.
    static void end(RunLoop& loop);
    /// Waits until `loop`'s thread has ended or `deadline` has passed; true when it ended.
    static bool waitUntilEnded(RunLoop& loop, std::optional<Clock::TimePoint> deadline);
};

}  // namespace corvane
