/*
 * Provides the current clock, which is the system's unless a ScopedClock installs another, and a
 * ManualClock whose time moves when advance is called. A thread waiting on a ManualClock registers
 * itself; advance wakes it and then runs the listeners added with onAdvance. gCurrent mirrors the
 * installed shared pointer, so currentClock reads it without the mutex.
 */
#include <CorvaneFoundation/Platform/Clock.h>

#include <algorithm>
#include <atomic>

namespace corvane {
namespace {

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wallNow() const override { return std::chrono::system_clock::now(); }
    std::cv_status waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             TimePoint deadline) override {
        return cv.wait_until(lock, deadline);
    }
};

SystemClock& systemClock() {
    static SystemClock* clock = new SystemClock;  // never destroyed: threads may outlive static teardown
    return *clock;
}

std::mutex& installedMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<Clock>& installedClock() {
    static auto* clock = new std::shared_ptr<Clock>;
    return *clock;
}

std::atomic<Clock*> gCurrent{nullptr};

}  // namespace

Clock::~Clock() = default;

// A wait may end early, so the time is checked again after each.
void Clock::sleepUntil(TimePoint deadline) {
    std::mutex mutex;
    std::condition_variable cv;
    std::unique_lock lock(mutex);
    while (now() < deadline) waitUntil(cv, lock, deadline);
}

// The list holds weak references: a listener lives as long as the returned token, and dropping the
// token ends it.
std::shared_ptr<void> Clock::onAdvance(AdvanceListener listener) {
    auto shared = std::make_shared<AdvanceListener>(std::move(listener));
    std::lock_guard guard(listenersMutex_);
    std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
    listeners_.push_back(shared);
    return shared;
}

void Clock::notifyAdvanced() {
    std::vector<std::shared_ptr<AdvanceListener>> live;
    {
        std::lock_guard guard(listenersMutex_);
        for (const auto& weak : listeners_)
            if (auto listener = weak.lock()) live.push_back(std::move(listener));
    }
    // Called without the mutex, so a listener may itself call onAdvance; the shared pointers keep
    // each one alive until it returns.
    for (const auto& listener : live) (*listener)();
}

Clock& currentClock() {
    Clock* clock = gCurrent.load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

ScopedClock::ScopedClock(std::shared_ptr<Clock> clock) {
    std::lock_guard guard(installedMutex());
    previous_ = installedClock();
    installedClock() = std::move(clock);
    gCurrent.store(installedClock().get(), std::memory_order_release);
}

// Nested scopes must end in reverse order, since each puts back the clock it found.
ScopedClock::~ScopedClock() {
    std::lock_guard guard(installedMutex());
    installedClock() = std::move(previous_);
    gCurrent.store(installedClock().get(), std::memory_order_release);
}

ManualClock::ManualClock()
    : now_(std::chrono::steady_clock::now()), wallStart_(std::chrono::system_clock::now()), start_(now_) {}

Clock::TimePoint ManualClock::now() const {
    std::lock_guard guard(mutex_);
    return now_;
}

std::chrono::system_clock::time_point ManualClock::wallNow() const {
    std::lock_guard guard(mutex_);
    return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(now_ - start_);
}

std::cv_status ManualClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                      TimePoint deadline) {
    // The waiter stays registered until no advance is notifying it, so an advance never touches a
    // condition variable that its owner has already destroyed.
    Waiter waiter{&cv, lock.mutex()};
    {
        std::lock_guard guard(mutex_);
        if (now_ >= deadline) return std::cv_status::timeout;
        // The caller still holds its lock, and advance takes that mutex before notifying, so no
        // wake-up can fall between this registration and the wait.
        waiters_.push_back(&waiter);
    }
    cv.wait(lock);
    // An advance needs this mutex to finish notifying; keeping it while waiting for busy to reach
    // zero would deadlock.
    lock.unlock();
    bool timedOut;
    {
        std::unique_lock guard(mutex_);
        idle_.wait(guard, [&] { return waiter.busy == 0; });
        std::erase(waiters_, &waiter);
        timedOut = now_ >= deadline;
    }
    lock.lock();
    return timedOut ? std::cv_status::timeout : std::cv_status::no_timeout;
}

void ManualClock::advance(Duration duration) {
    std::vector<Waiter*> snapshot;
    {
        std::lock_guard guard(mutex_);
        now_ += duration;
        snapshot = waiters_;
        for (Waiter* waiter : snapshot) ++waiter->busy;
    }
    // The clock's own mutex is released by now: waitUntil takes it while holding the waiter's
    // mutex, so nesting the two in the other order here could deadlock. For a similar reason, do
    // not call advance with a waiter's mutex held.
    for (Waiter* waiter : snapshot) {
        std::lock_guard guard(*waiter->mutex);
        waiter->cv->notify_all();
    }
    {
        std::lock_guard guard(mutex_);
        for (Waiter* waiter : snapshot) --waiter->busy;
    }
    idle_.notify_all();
    notifyAdvanced();
}

}  // namespace corvane
