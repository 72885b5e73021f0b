#include <CorvaneFoundation/Platform/Thread.h>

#include <CorvaneFoundation/Platform/Console.h>

#include "Platform/RunLoopAccess.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace corvane {
namespace {

/// One body to run on a detached thread, with the loop that is to be that thread's.
struct Job {
    std::shared_ptr<RunLoop> loop;
    std::function<void()> body;
    std::string name;
};

/// Starting a thread costs far more than waking one: on a busy machine a new thread is scheduled
/// behind every runnable one, a woken thread at once. So a thread whose body has returned ends that
/// body's loop, exactly as its exit would, and then waits a few seconds for another body before it
/// exits. Each body still runs alone on its thread, with a loop of its own; no body ever waits for
/// one, since a body that finds no thread waiting gets a new one.
class ThreadCache {
public:
    /// Never destroyed: waiting threads outlive the exit of `main`.
    static ThreadCache& shared() {
        static auto* const cache = new ThreadCache;
        return *cache;
    }

    /// Gives `job` to a waiting thread and returns true, or leaves it as it is when none waits.
    bool handOff(Job& job) {
        std::lock_guard guard(mutex_);
        if (waiting_.empty()) return false;
        Waiting* taker = waiting_.back();  // the thread that waited least, its stack still warm
        waiting_.pop_back();
        taker->job = std::move(job);
        taker->wake.notify_one();
        return true;
    }

    /// Runs `job`, then whatever is handed to this thread, until nothing comes for a while.
    void serve(Job job) {
        char startName[16] = {};
        ::pthread_getname_np(::pthread_self(), startName, sizeof startName);
        for (;;) {
            run(std::move(job), startName);
            Waiting self;
            std::unique_lock lock(mutex_);
            if (waiting_.size() >= kMostWaiting) return;
            waiting_.push_back(&self);
            if (!self.wake.wait_for(lock, kWaitForWork, [&] { return self.job.has_value(); })) {
                waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &self));
                return;
            }
            job = std::move(*self.job);
        }
    }

private:
    static constexpr std::size_t kMostWaiting = 32;
    static constexpr std::chrono::seconds kWaitForWork{5};

    struct Waiting {
        std::condition_variable wake;
        std::optional<Job> job;
    };

    static void run(Job job, const char* startName) {
        ::pthread_setname_np(::pthread_self(), job.name.empty() ? startName : job.name.substr(0, 15).c_str());
        RunLoopAccess::adopt(std::move(job.loop));
        try {
            job.body();
        } catch (const std::exception& e) {
            consoleLogFormat("Uncaught exception on thread %@: %@", job.name, e.what());
        } catch (...) {
            consoleLogFormat("Uncaught exception on thread %@", job.name);
        }
        job.body = nullptr;  // what the body holds goes before its loop is seen to end
        RunLoopAccess::endCurrent();
    }

    std::mutex mutex_;
    std::vector<Waiting*> waiting_;
};

}  // namespace

Thread Thread::current() {
    return Thread(RunLoopAccess::current());
}

Thread Thread::main() {
    return Thread(RunLoopAccess::main());
}

Result<Thread> Thread::detach(std::function<void()> body, std::string name) {
    auto loop = RunLoopAccess::makeForNewThread();
    Job job{loop, std::move(body), std::move(name)};
    if (ThreadCache::shared().handOff(job)) return Thread(std::move(loop));
    try {
        std::thread([job = std::move(job)]() mutable { ThreadCache::shared().serve(std::move(job)); }).detach();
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
