#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane {

/// The one source of time: timers, sleeps, time-outs and "now" all ask it, so that tests can drive a
/// two-minute limit in milliseconds. All members are thread-safe.
class CORVANE_EXPORT Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~Clock();

    /// Monotonic time.
    virtual TimePoint now() const = 0;
    /// Wall-clock time.
    virtual std::chrono::system_clock::time_point wallNow() const = 0;

    /// Waits on `cv`, whose mutex `lock` holds, until it is notified or `deadline` has passed on this
    /// clock. Like the standard wait, it may wake early; callers check their own condition.
    virtual std::cv_status waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                     TimePoint deadline) = 0;

    /// Blocks the calling thread until `deadline` on this clock.
    void sleepUntil(TimePoint deadline);
    void sleepFor(Duration duration) { sleepUntil(now() + duration); }

    using AdvanceListener = std::function<void()>;
    /// Registers `listener` to hear whenever this clock jumps forward (only a test clock does); it is
    /// called on the thread that advanced the clock. The registration ends with the returned token.
    [[nodiscard]] std::shared_ptr<void> onAdvance(AdvanceListener listener);

protected:
    void notifyAdvanced();

private:
    std::mutex listenersMutex_;
    std::vector<std::weak_ptr<AdvanceListener>> listeners_;
};

/// The clock in force: the system's, unless a test installed another.
CORVANE_EXPORT Clock& currentClock();

/// Installs `clock` for the rest of this token's life; for tests. Not to be nested across threads.
class CORVANE_EXPORT ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<Clock> clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::shared_ptr<Clock> previous_;
};

/// A clock that moves only when told to. Its wall time starts at the system's time of creation.
class CORVANE_EXPORT ManualClock final : public Clock {
public:
    ManualClock();

    TimePoint now() const override;
    std::chrono::system_clock::time_point wallNow() const override;
    std::cv_status waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             TimePoint deadline) override;

    /// Moves time forward and wakes every waiter, which then sees the new time.
    void advance(Duration duration);

private:
    struct Waiter {
        std::condition_variable* cv;
        std::mutex* mutex;
        int busy = 0;
    };

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    TimePoint now_;
    std::chrono::system_clock::time_point wallStart_;
    TimePoint start_;
    std::vector<Waiter*> waiters_;
};

}  // namespace corvane
