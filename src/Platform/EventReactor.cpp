/*
 * Runs one detached thread that waits in epoll for descriptors, a wake-up eventfd and the signal
 * pipe, and uses the wait's timeout for timers. Other threads change the registration maps under
 * mutex_ and, for a new timer, wake the thread so that it computes its timeout again. Each round
 * turns what happened into a list of sinks with counts, then calls the sinks with the mutex
 * released, because their code may come back into the reactor. The maps hold sinks weakly, so a
 * sink that has ended is skipped.
 */
#include "Platform/EventReactor.h"

#include "Platform/SignalCatcher.h"

#include <CorvaneFoundation/Platform/Console.h>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

namespace corvane {
namespace {

/// Identifiers of the reactor's own descriptors; registrations get larger ones.
constexpr std::uint64_t kWakeId = 1;
constexpr std::uint64_t kSignalPipeId = 2;
constexpr std::uint64_t kFirstRegistrationId = 16;

/// The longest single wait: the clock is asked again at least this often.
constexpr auto kLongestWait = std::chrono::hours(1);

}  // namespace

EventReactor& EventReactor::shared() {
    static auto* reactor = new EventReactor;  // never destroyed: its thread outlives static teardown
    return *reactor;
}

// Numbers are handed out once and not used again, so an event already fetched for a removed
// registration cannot reach a newer one.
std::uint64_t EventReactor::nextId() {
    static std::atomic<std::uint64_t> next{kFirstRegistrationId};
    return next.fetch_add(1);
}

EventReactor::EventReactor() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wakeFd_ < 0) {
        consoleLogFormat("Cannot make the event reactor: %@", errorFromErrno(errno, "epoll").localizedDescription());
        return;
    }
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kWakeId;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &wake);
    if (const int signals = SignalCatcher::pipeReadEnd(); signals >= 0) {
        epoll_event signal{};
        signal.events = EPOLLIN;
        signal.data.u64 = kSignalPipeId;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, signals, &signal);
    }
    try {
        std::thread([this] { run(); }).detach();
    } catch (const std::system_error& e) {
        consoleLogFormat("Cannot start the event reactor thread: %@", e.what());
    }
}

Result<void> EventReactor::addDescriptor(std::uint64_t id, int fd, std::uint32_t events,
                                         std::weak_ptr<EventSink> sink) {
    if (epoll_ < 0) return fail(errorFromErrno(EMFILE, "Cannot watch descriptor"));
    {
        // The sink is entered before epoll knows the descriptor: an event may arrive at once, and
        // without an entry run() would drop it and leave the one-shot watch disarmed.
        std::lock_guard guard(mutex_);
        descriptors_[id] = std::move(sink);
    }
    epoll_event event{};
    event.events = events | EPOLLONESHOT;
    event.data.u64 = id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
        const int error = errno;
        std::lock_guard guard(mutex_);
        descriptors_.erase(id);
        return fail(errorFromErrno(error, "Cannot watch descriptor"));
    }
    return {};
}

void EventReactor::rearmDescriptor(std::uint64_t id, int fd, std::uint32_t events) {
    epoll_event event{};
    event.events = events | EPOLLONESHOT;
    event.data.u64 = id;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
}

void EventReactor::removeDescriptor(std::uint64_t id, int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    std::lock_guard guard(mutex_);
    descriptors_.erase(id);
}

void EventReactor::setTimer(std::uint64_t id, Clock::TimePoint start, Clock::Duration interval,
                            std::weak_ptr<EventSink> sink) {
    {
        std::lock_guard guard(mutex_);
        // deadlines_ is keyed by deadline and id, so the old pair must go while the old deadline
        // is still known; otherwise it would stay behind and fire the timer at the wrong time.
        if (auto at = timers_.find(id); at != timers_.end()) deadlines_.erase({at->second.deadline, id});
        timers_[id] = Timer{start, std::max(interval, Clock::Duration::zero()), std::move(sink)};
        deadlines_.emplace(start, id);
    }
    wake();
}

// No wake-up is needed: at worst the thread wakes for the old deadline, finds nothing due and
// computes a new wait.
void EventReactor::removeTimer(std::uint64_t id) {
    std::lock_guard guard(mutex_);
    auto at = timers_.find(id);
    if (at == timers_.end()) return;
    deadlines_.erase({at->second.deadline, id});
    timers_.erase(at);
}

Result<void> EventReactor::addSignal(std::uint64_t id, int signo, std::weak_ptr<EventSink> sink) {
    if (auto caught = SignalCatcher::acquire(signo); !caught) return caught;
    std::lock_guard guard(mutex_);
    signals_[signo][id] = std::move(sink);
    return {};
}

void EventReactor::removeSignal(std::uint64_t id, int signo) {
    {
        std::lock_guard guard(mutex_);
        auto at = signals_.find(signo);
        // Only a registration that was entered gives its acquire back, so removing an id whose
        // addSignal failed releases nothing.
        if (at == signals_.end() || at->second.erase(id) == 0) return;
        if (at->second.empty()) signals_.erase(at);
    }
    SignalCatcher::release(signo);
}

void EventReactor::wake() {
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

int EventReactor::waitMilliseconds() {
    std::lock_guard guard(mutex_);
    if (deadlines_.empty()) {
        clockListening_.reset();
        return -1;
    }
    // Listen afresh on every wait: the clock in force may have changed since the last one.
    Clock& clock = currentClock();
    clockListening_ = clock.onAdvance([this] { wake(); });
    const Clock::Duration left = deadlines_.begin()->first - clock.now();
    if (left <= Clock::Duration::zero()) return 0;
    // Rounding up keeps the thread from waking just before the deadline and spinning: with 0.4 ms
    // left it waits 1 ms, not 0. The one-hour cap keeps the count well inside an int.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::Duration>(left, kLongestWait));
    return static_cast<int>(wait.count());
}

void EventReactor::collectDueTimers(std::vector<Firing>& firings) {
    std::lock_guard guard(mutex_);
    if (deadlines_.empty()) return;  // the clock is asked only while a timer lives on it
    const Clock::TimePoint now = currentClock().now();
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
        const std::uint64_t id = deadlines_.begin()->second;
        deadlines_.erase(deadlines_.begin());
        Timer& timer = timers_.at(id);
        auto sink = timer.sink.lock();
        std::uint64_t fired = 1;
        if (sink && timer.interval > Clock::Duration::zero()) {
            // Missed periods are told as one firing with a count. With a deadline at 100 ms, an
            // interval of 10 ms and now at 135 ms, fired is 1 + 3 = 4 and the next deadline is 140
            // ms, which lies after now, so this loop does not meet the timer again.
            fired += static_cast<std::uint64_t>((now - timer.deadline) / timer.interval);
            timer.deadline += timer.interval * static_cast<Clock::Duration::rep>(fired);
            deadlines_.emplace(timer.deadline, id);
        } else {
            timers_.erase(id);
        }
        if (sink) firings.emplace_back(std::move(sink), fired);
    }
}

void EventReactor::collectSignals(std::vector<Firing>& firings) {
    // The pipe is emptied before the counts are taken: a byte written after the drain stays in it
    // and brings the thread back here.
    SignalCatcher::drainPipe();
    std::lock_guard guard(mutex_);
    for (auto& [signo, sinks] : signals_) {
        const std::uint64_t count = SignalCatcher::takeCount(signo);
        if (count == 0) continue;
        for (auto& [id, weak] : sinks)
            if (auto sink = weak.lock()) firings.emplace_back(std::move(sink), count);
    }
}

void EventReactor::run() {
    std::array<epoll_event, 64> events;
    std::vector<Firing> firings;
    for (;;) {
        // A wake() between computing the timeout and entering epoll_wait is not lost, as the
        // eventfd stays readable until it is read.
        const int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), waitMilliseconds());
        if (ready < 0 && errno != EINTR) {
            consoleLogFormat("The event reactor stopped: %@",
                             errorFromErrno(errno, "epoll_wait").localizedDescription());
            return;
        }
        for (int i = 0; i < ready; ++i) {
            const std::uint64_t id = events[static_cast<std::size_t>(i)].data.u64;
            if (id == kWakeId) {
                std::uint64_t count;
                (void)!::read(wakeFd_, &count, sizeof count);
            } else if (id == kSignalPipeId) {
                collectSignals(firings);
            } else {
                std::lock_guard guard(mutex_);
                if (auto at = descriptors_.find(id); at != descriptors_.end())
                    if (auto sink = at->second.lock()) firings.emplace_back(std::move(sink), 1);
            }
        }
        collectDueTimers(firings);
        // Source locks its own mutex first and mutex_ second, so calling gather with mutex_ held
        // could deadlock.
        for (auto& [sink, data] : firings) sink->gather(data);
        firings.clear();  // a sink may end here, outside every lock
    }
}

}  // namespace corvane
