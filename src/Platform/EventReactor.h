#pragma once

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Error.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane {

/// What the reactor tells when something it watches happened. Called on the reactor's thread, never
/// with the reactor's lock held; it must not block.
class EventSink {
public:
    virtual ~EventSink() = default;
    /// A watched descriptor became ready (`data` 1; it is disarmed until `rearmDescriptor`), a timer
    /// fired `data` times, or a signal arrived `data` times.
    virtual void gather(std::uint64_t data) = 0;
};

/// The one thread that waits for every event source of the process: descriptors through epoll (one-shot,
/// so each readiness is told once until rearmed), timers on `currentClock()`, and signals through a
/// self-pipe written by a catching handler. Made, with its thread, on first use and never destroyed.
/// Registrations are keyed by the caller's identifier and hold their sink weakly. Thread-safe.
class EventReactor final {
public:
    static EventReactor& shared();
    /// A fresh identifier for a registration.
    static std::uint64_t nextId();

    /// Watches `fd` for `events` (EPOLLIN or EPOLLOUT), armed at once.
    Result<void> addDescriptor(std::uint64_t id, int fd, std::uint32_t events, std::weak_ptr<EventSink> sink);
    void rearmDescriptor(std::uint64_t id, int fd, std::uint32_t events);
    void removeDescriptor(std::uint64_t id, int fd);

    /// (Re)schedules timer `id`: first at `start`, then every `interval` (once, when zero).
    void setTimer(std::uint64_t id, Clock::TimePoint start, Clock::Duration interval, std::weak_ptr<EventSink> sink);
    void removeTimer(std::uint64_t id);

    /// Catches `signo` while it has a registration; fails for a signal that cannot be caught.
    Result<void> addSignal(std::uint64_t id, int signo, std::weak_ptr<EventSink> sink);
    void removeSignal(std::uint64_t id, int signo);

private:
    struct Timer {
        Clock::TimePoint deadline;
        Clock::Duration interval;
        std::weak_ptr<EventSink> sink;
    };
    using Firing = std::pair<std::shared_ptr<EventSink>, std::uint64_t>;

    EventReactor();
    void run();
    void wake();
    int waitMilliseconds();
    void collectDueTimers(std::vector<Firing>& firings);
    void collectSignals(std::vector<Firing>& firings);

    int epoll_ = -1;
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::weak_ptr<EventSink>> descriptors_;
    std::unordered_map<std::uint64_t, Timer> timers_;
    std::set<std::pair<Clock::TimePoint, std::uint64_t>> deadlines_;
    std::map<int, std::map<std::uint64_t, std::weak_ptr<EventSink>>> signals_;
    std::shared_ptr<void> clockListening_;
};

}  // namespace corvane
