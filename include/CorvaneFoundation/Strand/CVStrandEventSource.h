#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/EventSource.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Strand/CVStrand.h>
#include <CorvaneFoundation/Strand/CVStrandBouncer.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace corvane {

/// Waits for the events of one event source as strands. Each wait is a request strand, a child of the
/// source's main strand, that hands the next event (or every event) to its handler and can be
/// cancelled on its own; a bouncer of capacity 1 lets one request at a time own the source, the others
/// waiting in the order they came. A cancelled request reports the cancellation error (POSIX domain,
/// ECANCELED) once: in next-event mode only if its event was not delivered, in every-event mode always.
///
/// Ownership: the event source holds its platform source; the source, through its cancel handler,
/// keeps the main strand's completion held back until the source has delivered its cancellation, so
/// the completion blocks run after `cancel`, every request's end and the source's end. Requests keep
/// themselves alive until they complete. Thread-safe.
class CORVANE_EXPORT CVStrandEventSource {
public:
    /// The data of the event (see EventSourceKind) and no error, or 0 and the cancellation error.
    using EventHandler = std::function<void(std::uint64_t data, const std::optional<Error>& error)>;
    /// Request flags: bit 0 set handles every event instead of the next one only.
    static constexpr std::int64_t kEveryEvent = 1;

    /// Wraps `source`, which must be suspended once (as made) and not yet have a cancel handler.
    static std::shared_ptr<CVStrandEventSource> make(std::shared_ptr<EventSource> source);
    /// A platform source of `kind` on the global queue.
    static Result<std::shared_ptr<CVStrandEventSource>> make(EventSourceKind kind, std::uintptr_t handle,
                                                             std::uint64_t mask);
    /// A timer: first at `start`, then every `interval` nanoseconds (once, when 0).
    static std::shared_ptr<CVStrandEventSource> makeTimer(Clock::TimePoint start, std::uint64_t interval,
                                                          std::uint64_t leeway);

    static Result<std::shared_ptr<CVStrandEventSource>> readEventSource(int fd);
    static Result<std::shared_ptr<CVStrandEventSource>> writeEventSource(int fd);
    /// A repeating timer, first firing one interval from now. Raises `corvane::Exception` for a
    /// negative or not-a-number interval.
    static std::shared_ptr<CVStrandEventSource> timerEventSource(double seconds);
    /// File events (VnodeEvent) of the file that `fd` refers to; the caller keeps `fd` open.
    static Result<std::shared_ptr<CVStrandEventSource>> vnodeEventSource(int fd, std::uint64_t mask);
    /// Opens `path` for watching only and watches it; the descriptor closes when the event source
    /// has completed. Fails when the path cannot be opened or watched.
    static Result<std::shared_ptr<CVStrandEventSource>> vnodeEventSource(const std::string& path, std::uint64_t mask);
    static Result<std::shared_ptr<CVStrandEventSource>> signalEventSource(int signo);

    /// Starts a request; `flags` as kEveryEvent. Returns the request strand, already started.
    std::shared_ptr<CVStrand> asyncHandleEvent(std::int64_t flags, EventHandler handler);
    std::shared_ptr<CVStrand> asyncHandleNextEvent(EventHandler handler) {
        return asyncHandleEvent(0, std::move(handler));
    }
    std::shared_ptr<CVStrand> asyncHandleEveryEvent(EventHandler handler) {
        return asyncHandleEvent(kEveryEvent, std::move(handler));
    }

    /// Cancels the main strand, and so every request and then the source.
    void cancel() { strand_->cancel(); }
    void addCompletionBlock(CVStrand::Block block) { strand_->addCompletionBlock(std::move(block)); }
    void cancelWithCompletionBlock(CVStrand::Block block) { strand_->cancelWithCompletionBlock(std::move(block)); }

    /// Calls `handler` (not null) once, after `seconds`, then cancels its event source; returns the
    /// request strand, whose cancellation calls `handler` with the cancellation error instead.
    static std::shared_ptr<CVStrand> asyncDelay(double seconds, EventHandler handler);
    /// Catches the next SIGINT: puts back its default action, calls `handler` (if any), then ends the
    /// process by that signal. When the request is cancelled instead, the handler gets the
    /// cancellation error and the process goes on.
    static std::shared_ptr<CVStrand> asyncHandleInterruptSignalAndExit(EventHandler handler);

    const std::shared_ptr<CVStrand>& strand() const { return strand_; }
    const std::shared_ptr<CVStrandBouncer>& bouncer() const { return bouncer_; }
    const std::shared_ptr<EventSource>& source() const { return source_; }

    /// The error a cancelled request reports.
    static Error cancellationError();

    explicit CVStrandEventSource(std::shared_ptr<EventSource> source);

private:
    std::shared_ptr<CVStrand> strand_;
    std::shared_ptr<CVStrandBouncer> bouncer_;
    std::shared_ptr<EventSource> source_;
};

}  // namespace corvane
