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
    /// Makes `loop` the calling thread's loop; it ends when the thread exits.
    static void adopt(std::shared_ptr<RunLoop> loop);
    /// Ends `loop`, whose thread never started.
    static void end(RunLoop& loop);
    /// Waits until `loop`'s thread has ended or `deadline` has passed; true when it ended.
    static bool waitUntilEnded(RunLoop& loop, std::optional<Clock::TimePoint> deadline);
};

}  // namespace corvane
