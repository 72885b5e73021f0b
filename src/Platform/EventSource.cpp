/*
 * Turns reactor events into handler calls on a dispatch queue. The reactor's thread calls gather,
 * which records readiness, counts or file events under the source's mutex; deliverIfDue then
 * queues a call unless one is outstanding or the source is suspended, and deliver publishes the
 * data and runs the handler with the mutex released. What arrives meanwhile is gathered and leads
 * to the next delivery. Cancelling ends the registration at once, while the cancel handler goes
 * through the same queue after any outstanding delivery. The lock order is the source's mutex,
 * then the reactor's.
 */
#include <CorvaneFoundation/Platform/EventSource.h>

#include "Platform/EventReactor.h"

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Exception.h>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <linux/sockios.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace corvane {
namespace {

bool watchesDescriptor(EventSourceKind kind) {
    return kind == EventSourceKind::read || kind == EventSourceKind::write;
}

std::uint32_t inotifyMask(std::uint64_t mask) {
    std::uint32_t watch = 0;
    if (mask & (VnodeEvent::kWrite | VnodeEvent::kExtend)) watch |= IN_MODIFY;
    // kDelete needs IN_ATTRIB as well: while a descriptor keeps an unlinked file alive, the unlink
    // shows only as a changed link count, and IN_DELETE_SELF comes when the file itself is freed.
    if (mask & (VnodeEvent::kAttrib | VnodeEvent::kLink | VnodeEvent::kDelete)) watch |= IN_ATTRIB;
    if (mask & VnodeEvent::kDelete) watch |= IN_DELETE_SELF;
    if (mask & VnodeEvent::kRename) watch |= IN_MOVE_SELF;
    return watch;
}

/// The bytes waiting to be read from `fd`.
std::uint64_t readableBytes(int fd) {
    // A failed query counts as 0, and so does the end of the data, where a descriptor is readable
    // with nothing waiting.
    int bytes = 0;
    return ::ioctl(fd, FIONREAD, &bytes) == 0 && bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
}

/// The room for writing to `fd`: exact for pipes and sockets, 1 for anything else that is writable.
std::uint64_t writableRoom(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return 1;
    int capacity = 0;
    int queued = 0;
    if (S_ISFIFO(status.st_mode)) {
        capacity = ::fcntl(fd, F_GETPIPE_SZ);
        if (::ioctl(fd, FIONREAD, &queued) != 0) queued = 0;
    } else if (S_ISSOCK(status.st_mode)) {
        socklen_t length = sizeof capacity;
        if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &capacity, &length) != 0) capacity = 0;
        if (::ioctl(fd, SIOCOUTQ, &queued) != 0) queued = 0;
    }
    // With a capacity of 65536 and 4096 queued the room is 61440. A full buffer or a failed
    // capacity query gives 1, so a writable descriptor is not reported with 0.
    return capacity > queued ? static_cast<std::uint64_t>(capacity - queued) : 1;
}

class Source final : public EventSource, public EventSink, public std::enable_shared_from_this<Source> {
public:
    Source(EventSourceKind kind, std::uintptr_t handle, std::uint64_t mask, std::shared_ptr<DispatchQueue> queue)
        : kind_(kind), handle_(handle), mask_(mask), queue_(std::move(queue)) {}

    ~Source() override {
        std::lock_guard guard(mutex_);
        if (!cancelled_) unregister();
    }

    Result<void> start();

    EventSourceKind kind() const override { return kind_; }
    std::uintptr_t handle() const override { return handle_; }
    std::uint64_t mask() const override { return mask_; }

    void setEventHandler(std::function<void()> handler) override {
        // Declared before the guard, so the replaced handler is destroyed after the mutex is
        // released; what it captured may call back into this source when it ends.
        std::function<void()> old;
        std::lock_guard guard(mutex_);
        if (cancelled_) return;
        old = std::exchange(eventHandler_, std::move(handler));
    }

    void setCancelHandler(std::function<void()> handler) override {
        std::function<void()> old;
        std::lock_guard guard(mutex_);
        // A cancel handler can still be set after cancel(), for instance while the source is
        // suspended, until its delivery has been queued.
        if (cancelDelivered_) return;
        old = std::exchange(cancelHandler_, std::move(handler));
    }

    std::uint64_t data() const override { return data_.load(); }

    void setTimer(Clock::TimePoint start, Clock::Duration interval, Clock::Duration /*leeway*/) override {
        if (kind_ != EventSourceKind::timer)
            throw Exception(std::string(kInvalidArgumentException), "setTimer on an event source that is no timer");
        std::lock_guard guard(mutex_);
        if (cancelled_) return;
        // Firings of the previous schedule that were not delivered yet are dropped.
        pending_ = 0;
        EventReactor::shared().setTimer(id_, start, interval, weak_from_this());
    }

    void suspend() override {
        std::lock_guard guard(mutex_);
        ++suspensions_;
    }

    void resume() override {
        std::lock_guard guard(mutex_);
        // Calls must balance. A new source starts at 1, so after one suspend it needs two resumes
        // before anything is delivered.
        if (suspensions_ == 0)
            throw Exception(std::string(kInternalInconsistencyException), "EventSource::resume without a suspend");
        if (--suspensions_ == 0) deliverIfDue();
    }

    void cancel() override {
        std::lock_guard guard(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        unregister();
        // On a suspended source this queues nothing; the cancel handler then waits for the last
        // resume.
        deliverIfDue();
    }

    bool isCancelled() const override {
        std::lock_guard guard(mutex_);
        return cancelled_;
    }

    void gather(std::uint64_t data) override;

private:
    // For a signal source the handle is the signal number, and this returns that number.
    int descriptor() const { return static_cast<int>(handle_); }
    std::uint32_t epollEvents() const { return kind_ == EventSourceKind::write ? EPOLLOUT : EPOLLIN; }
    bool stillReady() const {
        // A zero timeout makes this a query that does not block. Errors and hang-ups are reported
        // in revents unasked, so they count as ready too.
        pollfd poll{watchFd_, static_cast<short>(kind_ == EventSourceKind::write ? POLLOUT : POLLIN), 0};
        return ::poll(&poll, 1, 0) > 0 && poll.revents != 0;
    }
    Result<void> watchFileEvents();
    std::uint64_t readFileEvents();
    void unregister();
    void deliverIfDue();
    void deliver();
    void deliverCancellation();

    const EventSourceKind kind_;
    const std::uintptr_t handle_;
    const std::uint64_t mask_;
    const std::shared_ptr<DispatchQueue> queue_;
    const std::uint64_t id_ = EventReactor::nextId();

    mutable std::mutex mutex_;
    std::function<void()> eventHandler_;
    std::function<void()> cancelHandler_;
    // Starts suspended, so handlers can be set before the first delivery.
    std::size_t suspensions_ = 1;
    bool ready_ = false;         // a watched descriptor is ready
    std::uint64_t pending_ = 0;  // gathered firings, signals or file events
    bool delivering_ = false;    // a handler call is queued or running
    bool cancelled_ = false;
    // Set when the cancellation is queued, not when its handler has run.
    bool cancelDelivered_ = false;
    // Atomic because data() reads it without the mutex.
    std::atomic<std::uint64_t> data_{0};

    int watchFd_ = -1;  // our duplicate of a watched descriptor, or the inotify instance
    // Read on the reactor's thread only, to tell growth and link changes apart.
    off_t lastSize_ = 0;
    nlink_t lastLinks_ = 0;
};

Result<void> Source::start() {
    std::lock_guard guard(mutex_);
    switch (kind_) {
        case EventSourceKind::read:
        case EventSourceKind::write:
            // A duplicate of our own, so that two sources may watch one descriptor and closing theirs
            // cannot end our watch behind our back.
            watchFd_ = ::fcntl(descriptor(), F_DUPFD_CLOEXEC, 0);
            if (watchFd_ < 0) return fail(errorFromErrno(errno, "Cannot watch descriptor"));
            return EventReactor::shared().addDescriptor(id_, watchFd_, epollEvents(), weak_from_this());
        case EventSourceKind::vnode:
            return watchFileEvents();
        case EventSourceKind::signal:
            return EventReactor::shared().addSignal(id_, descriptor(), weak_from_this());
        case EventSourceKind::timer:
            return {};
    }
    return {};
}

Result<void> Source::watchFileEvents() {
    struct stat status {};
    if (::fstat(descriptor(), &status) != 0) return fail(errorFromErrno(errno, "Cannot watch file"));
    lastSize_ = status.st_size;
    lastLinks_ = status.st_nlink;
    watchFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd_ < 0) return fail(errorFromErrno(errno, "Cannot watch file"));
    // This path leads to the open file itself, so the watch is right even if the file was renamed
    // after it was opened.
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor());
    if (::inotify_add_watch(watchFd_, path.c_str(), inotifyMask(mask_)) < 0)
        return fail(errorFromErrno(errno, "Cannot watch file"));
    return EventReactor::shared().addDescriptor(id_, watchFd_, EPOLLIN, weak_from_this());
}

std::uint64_t Source::readFileEvents() {
    alignas(inotify_event) char buffer[4096];
    std::uint32_t seen = 0;
    // Reads until the non-blocking descriptor has nothing left, merging the masks of all records;
    // each record is followed by len bytes of name, which the step must include.
    for (;;) {
        const ssize_t got = ::read(watchFd_, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            seen |= event->mask;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    std::uint64_t events = 0;
    struct stat status {};
    const bool known = ::fstat(descriptor(), &status) == 0;
    if (seen & IN_MODIFY) {
        events |= VnodeEvent::kWrite;
        // If the size was 100 and is now 140, the change is both kWrite and kExtend; overwriting
        // bytes in place is kWrite alone.
        if (known && status.st_size > lastSize_) events |= VnodeEvent::kExtend;
    }
    if (seen & IN_ATTRIB) {
        events |= VnodeEvent::kAttrib;
        if (known && status.st_nlink != lastLinks_) events |= VnodeEvent::kLink;
        // Our own descriptor keeps the file alive, so its last unlink shows as a link count of zero.
        if (known && status.st_nlink == 0) events |= VnodeEvent::kDelete;
    }
    if (seen & IN_DELETE_SELF) events |= VnodeEvent::kDelete;
    if (seen & IN_MOVE_SELF) events |= VnodeEvent::kRename;
    if (seen & IN_UNMOUNT) events |= VnodeEvent::kRevoke;
    if (known) {
        lastSize_ = status.st_size;
        lastLinks_ = status.st_nlink;
    }
    // Changes that were not asked for are removed here. If nothing remains, pending_ gains no bits
    // and this round causes no delivery by itself.
    return events & mask_;
}

void Source::gather(std::uint64_t data) {
    const std::uint64_t fileEvents = kind_ == EventSourceKind::vnode ? readFileEvents() : 0;
    std::lock_guard guard(mutex_);
    if (cancelled_) return;
    switch (kind_) {
        case EventSourceKind::read:
        case EventSourceKind::write:
            ready_ = true;  // disarmed until the delivery has run
            break;
        case EventSourceKind::vnode:
            // File events are flags and are merged, while timer and signal counts are added up.
            // The inotify queue has just been read, so its watch is armed again at once and does
            // not wait for the handler.
            pending_ |= fileEvents;
            EventReactor::shared().rearmDescriptor(id_, watchFd_, EPOLLIN);
            break;
        case EventSourceKind::timer:
        case EventSourceKind::signal:
            pending_ += data;
            break;
    }
    deliverIfDue();
}

// Called with the mutex held.
void Source::unregister() {
    EventReactor& reactor = EventReactor::shared();
    switch (kind_) {
        case EventSourceKind::read:
        case EventSourceKind::write:
        case EventSourceKind::vnode:
            if (watchFd_ >= 0) {
                // The descriptor leaves epoll before it is closed: once closed, its number could
                // belong to another file opened by another thread.
                reactor.removeDescriptor(id_, watchFd_);
                ::close(watchFd_);
                watchFd_ = -1;
            }
            break;
        case EventSourceKind::timer:
            reactor.removeTimer(id_);
            break;
        case EventSourceKind::signal:
            reactor.removeSignal(id_, descriptor());
            break;
    }
}

// Called with the mutex held.
void Source::deliverIfDue() {
    if (delivering_ || suspensions_ > 0) return;
    if (cancelled_) {
        if (cancelDelivered_) return;
        cancelDelivered_ = delivering_ = true;
        queue_->async([self = shared_from_this()] { self->deliverCancellation(); });
        return;
    }
    if (!(watchesDescriptor(kind_) ? ready_ : pending_ != 0)) return;
    delivering_ = true;
    queue_->async([self = shared_from_this()] { self->deliver(); });
}

void Source::deliver() {
    std::function<void()> handler;
    {
        std::lock_guard guard(mutex_);
        // Cleared first, since deliverIfDue does nothing while it is set. If the source was
        // suspended after queueing, the gathered state stays and resume() delivers it.
        delivering_ = false;
        if (cancelled_ || suspensions_ > 0) {
            deliverIfDue();
            return;
        }
        if (watchesDescriptor(kind_)) {
            ready_ = false;
            // Readiness seen while suspended may be stale: whoever owned the source then may have
            // read the data since. Only a descriptor that is ready now is reported.
            if (!stillReady()) {
                EventReactor::shared().rearmDescriptor(id_, watchFd_, epollEvents());
                return;
            }
            data_ = kind_ == EventSourceKind::read ? readableBytes(watchFd_) : writableRoom(watchFd_);
        } else {
            // Firings that piled up arrive as one call: 2 and then 3 while suspended give 5.
            data_ = std::exchange(pending_, 0);
        }
        // A copy is called with the mutex released, so the handler may itself suspend, cancel or
        // replace the handlers of this source.
        handler = eventHandler_;
        delivering_ = true;
    }
    if (handler) {
        try {
            handler();
        } catch (const std::exception& e) {
            consoleLogFormat("Uncaught exception in an event handler: %@", e.what());
        }
    }
    // The copy may be the last one after a replacement, so it is released before the mutex is
    // taken again.
    handler = nullptr;
    std::lock_guard guard(mutex_);
    delivering_ = false;
    // Armed again only after the handler had its chance to read or write; earlier, the same
    // readiness would be told again. After a cancel, watchFd_ is already closed.
    if (watchesDescriptor(kind_) && !cancelled_) EventReactor::shared().rearmDescriptor(id_, watchFd_, epollEvents());
    deliverIfDue();
}

void Source::deliverCancellation() {
    std::function<void()> handler;
    std::function<void()> dropped;
    {
        std::lock_guard guard(mutex_);
        // Both handlers leave the source, which breaks the cycle when one of them captured the
        // source itself. They are released outside the mutex, the event handler before the cancel
        // handler runs. delivering_ stays true, so nothing is delivered afterwards.
        handler = std::move(cancelHandler_);
        dropped = std::move(eventHandler_);
        cancelHandler_ = nullptr;
        eventHandler_ = nullptr;
    }
    dropped = nullptr;
    if (!handler) return;
    try {
        handler();
    } catch (const std::exception& e) {
        consoleLogFormat("Uncaught exception in a cancel handler: %@", e.what());
    }
}

}  // namespace

EventSource::~EventSource() = default;

Result<std::shared_ptr<EventSource>> EventSource::make(EventSourceKind kind, std::uintptr_t handle, std::uint64_t mask,
                                                       std::shared_ptr<DispatchQueue> queue) {
    auto source = std::make_shared<Source>(kind, handle, mask, queue ? std::move(queue) : globalQueue());
    // When starting fails, the source ends here and its destructor closes whatever descriptor was
    // already opened.
    if (auto started = source->start(); !started) return fail(started.error());
    return source;
}

}  // namespace corvane
