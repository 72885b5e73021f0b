/*
 * Runs work concurrently on detached threads that share one process-wide queue. async appends to
 * pending_ and then wakes an idle thread, starts a base thread, or alerts a watchdog, which adds
 * extra threads while all are blocked. The mutex guards pending_ and all counters; work itself
 * runs with it released. Base threads stay for good, extra ones leave after a spell without work.
 */
#include <CorvaneFoundation/Platform/DispatchQueue.h>

#include <CorvaneFoundation/Platform/Console.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace corvane {
namespace {

// The pool's housekeeping runs on real time, not on the library's clock: a test clock that stands
// still must not keep blocked work from getting a thread.
constexpr auto kStarvationGrace = std::chrono::milliseconds(20);
constexpr auto kExtraThreadIdleLife = std::chrono::seconds(5);

// An exception that left a thread's function would end the process, so it is logged and dropped
// here.
void runLogged(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        consoleLogFormat("Uncaught exception on the global queue: %@", e.what());
    } catch (...) {
        consoleLog("Uncaught exception on the global queue");
    }
}

class ConcurrentQueue final : public DispatchQueue {
public:
    // With 4 hardware threads the pool has 4 base threads and at most 64 in all; with 16, it has
    // 16 and 128. An unknown count is reported as 0 and becomes 2. maxThreads_ reads baseThreads_,
    // so that one must stay declared first.
    ConcurrentQueue()
        : baseThreads_(std::max(2U, std::thread::hardware_concurrency())),
          maxThreads_(std::max<std::size_t>(64, baseThreads_ * 8)) {}

    void async(std::function<void()> work) override {
        std::lock_guard guard(mutex_);
        pending_.push_back(std::move(work));
        // A woken thread stays in idle_ until it takes its item, so both numbers must be compared:
        // with one idle thread and two items pending, a second notification would reach nobody.
        if (pending_.size() <= idle_) {
            workAvailable_.notify_one();
        } else if (threads_ < baseThreads_) {
            spawn(false);
        } else {
            startWatchdog();
            starving_.notify_one();
        }
    }

    // Runs on the caller's thread, past the pool, so exceptions reach the caller.
    void sync(std::function<void()> work) override { work(); }

private:
    bool starved() const { return pending_.size() > idle_ && threads_ >= baseThreads_; }

    // Called with the mutex held.
    void spawn(bool extra) {
        try {
            // Counted only after the thread exists, so a failed start leaves threads_ right. The
            // new thread waits for the mutex the caller holds.
            std::thread([this, extra] { serve(extra); }).detach();
            ++threads_;
        } catch (const std::system_error& e) {
            consoleLogFormat("Cannot add a thread to the global queue: %@", e.what());
        }
    }

    void serve(bool extra) {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            auto hasWork = [this] { return !pending_.empty(); };
            if (extra) {
                // False means the time is up and the queue is still empty, so leaving abandons no
                // work.
                if (!workAvailable_.wait_for(lock, kExtraThreadIdleLife, hasWork)) {
                    --idle_;
                    --threads_;
                    return;
                }
            } else {
                workAvailable_.wait(lock, hasWork);
            }
            --idle_;
            std::function<void()> work = std::move(pending_.front());
            pending_.pop_front();
            ++started_;
            lock.unlock();
            runLogged(work);
            // Destroys the captured objects while the mutex is free, since a destructor among them
            // might call async.
            work = nullptr;
            lock.lock();
        }
    }

    // Called with the mutex held.
    void startWatchdog() {
        if (watching_) return;
        try {
            std::thread([this] { watch(); }).detach();
            watching_ = true;
        } catch (const std::system_error& e) {
            consoleLogFormat("Cannot watch the global queue: %@", e.what());
        }
    }

    void watch() {
        std::unique_lock lock(mutex_);
        for (;;) {
            starving_.wait(lock, [this] { return starved(); });
            const std::uint64_t seen = started_;
            const auto graceEnd = std::chrono::steady_clock::now() + kStarvationGrace;
            // Any item started within the grace period counts as progress. If none was, one thread
            // is added and the loop begins again, so a fully blocked pool grows by about one
            // thread every 20 ms up to maxThreads_.
            if (starving_.wait_until(lock, graceEnd, [&] { return !starved() || started_ != seen; })) continue;
            if (threads_ < maxThreads_) spawn(true);
        }
    }

    const std::size_t baseThreads_;
    const std::size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable starving_;
    std::deque<std::function<void()>> pending_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    std::uint64_t started_ = 0;
    bool watching_ = false;
};

}  // namespace

std::shared_ptr<DispatchQueue> globalQueue() {
    // Never destroyed: its threads outlive static teardown.
    static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<ConcurrentQueue>());
    return *queue;
}

}  // namespace corvane
