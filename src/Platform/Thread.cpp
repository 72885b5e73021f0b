#include <CorvaneFoundation/Platform/Thread.h>

#include <CorvaneFoundation/Platform/Console.h>

#include "Platform/RunLoopAccess.h"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <thread>

namespace corvane {

Thread Thread::current() {
    return Thread(RunLoopAccess::current());
}

Thread Thread::main() {
    return Thread(RunLoopAccess::main());
}

Result<Thread> Thread::detach(std::function<void()> body, std::string name) {
    auto loop = RunLoopAccess::makeForNewThread();
    try {
        std::thread([loop, body = std::move(body), name = std::move(name)]() mutable {
            if (!name.empty()) ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
            RunLoopAccess::adopt(std::move(loop));
            try {
                body();
            } catch (const std::exception& e) {
                consoleLogFormat("Uncaught exception on thread %@: %@", name, e.what());
            } catch (...) {
                consoleLogFormat("Uncaught exception on thread %@", name);
            }
        }).detach();
    } catch (const std::system_error& e) {
        RunLoopAccess::end(*loop);
        return fail(errorFromErrno(e.code().value(), "Cannot start a thread"));
    }
    return Thread(std::move(loop));
}

bool Thread::isMain() const {
    return loop_ == RunLoopAccess::main();
}

bool Thread::waitUntilEnded(std::optional<Clock::TimePoint> deadline) const {
    return RunLoopAccess::waitUntilEnded(*loop_, deadline);
}

}  // namespace corvane
