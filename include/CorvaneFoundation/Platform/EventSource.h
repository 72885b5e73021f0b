#pragma once

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/DispatchQueue.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace corvane {

/// What an event source watches, and what its handle names.
enum class EventSourceKind {
    read,    ///< a descriptor with data to read; data: the bytes available
    write,   ///< a descriptor with room to write; data: the room, as far as it can be known (else 1)
    timer,   ///< the clock (handle and mask unused); data: the firings since the last delivery
    signal,  ///< a signal number; data: its deliveries since the last delivery
    vnode,   ///< a descriptor's file; data: the mask of the file events that occurred
};

/// File events of a vnode source, as a mask.
namespace VnodeEvent {
inline constexpr std::uint64_t kDelete = 0x1;  ///< the file's last link was removed
inline constexpr std::uint64_t kWrite = 0x2;   ///< its contents changed
inline constexpr std::uint64_t kExtend = 0x4;  ///< it grew
inline constexpr std::uint64_t kAttrib = 0x8;  ///< its attributes changed
inline constexpr std::uint64_t kLink = 0x10;   ///< its link count changed
inline constexpr std::uint64_t kRename = 0x20;
inline constexpr std::uint64_t kRevoke = 0x40;  ///< its file system was unmounted
inline constexpr std::uint64_t kAll = 0x7f;
}  // namespace VnodeEvent

/// Watches one descriptor, timer, signal or file and runs its event handler on its queue when
/// something happened: never two handler calls of one source at a time, and events that arrive while a
/// call runs, or while the source is suspended, are gathered into the next call's `data`.
///
/// A source is made suspended: `resume` starts it, and suspensions count, each `suspend` needing its
/// own `resume`. `cancel` stops it for good: no event handler starts afterwards, and the cancel handler
/// runs once on the queue, as soon as the source is not suspended and no handler call is running.
/// After that both handlers are dropped, so that a handler may hold its own source without a leak.
///
/// A signal source catches its signal for as long as some signal source of that number lives; the
/// signal's former action is restored afterwards, unless someone changed it meanwhile. Timers follow
/// `currentClock()`. The watching is done by one process-wide thread, started by the first source.
///
/// Thread-safe. The source keeps itself alive while a handler call is queued or running; dropping
/// the last reference otherwise stops it without running the cancel handler.
class CORVANE_EXPORT EventSource {
public:
    /// A suspended source of `kind` whose handlers run on `queue` (the global queue by default).
    /// Fails when the descriptor cannot be watched or the signal cannot be caught.
    static Result<std::shared_ptr<EventSource>> make(EventSourceKind kind, std::uintptr_t handle, std::uint64_t mask,
                                                     std::shared_ptr<DispatchQueue> queue = {});

    virtual ~EventSource();

    virtual EventSourceKind kind() const = 0;
    virtual std::uintptr_t handle() const = 0;
    virtual std::uint64_t mask() const = 0;

    virtual void setEventHandler(std::function<void()> handler) = 0;
    virtual void setCancelHandler(std::function<void()> handler) = 0;
    /// The data of the event whose handler is running (see EventSourceKind).
    virtual std::uint64_t data() const = 0;

    /// For a timer: first fires at `start`, then every `interval`; a zero interval fires once. The
    /// leeway is accepted for the interface's sake: timers fire as close to their time as they can.
    virtual void setTimer(Clock::TimePoint start, Clock::Duration interval, Clock::Duration leeway = {}) = 0;

    virtual void suspend() = 0;
    /// Raises `corvane::Exception` when the source is not suspended.
    virtual void resume() = 0;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

}  // namespace corvane
