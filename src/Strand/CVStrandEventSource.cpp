#include <CorvaneFoundation/Strand/CVStrandEventSource.h>

#include <CorvaneFoundation/Platform/Exception.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <utility>

namespace corvane {
namespace {

using Flag = std::atomic<std::int64_t>;

/// Takes a once-only flag from 1 to 0; true for the one caller that took it.
bool take(Flag& flag) {
    std::int64_t expected = 1;
    return flag.compare_exchange_strong(expected, 0);
}

std::shared_ptr<EventSource> timerSource(Clock::TimePoint start, std::uint64_t interval) {
    auto made = EventSource::make(EventSourceKind::timer, 0, 0);
    if (!made) throw Exception(std::string(kInternalInconsistencyException), made.error().description());
    auto source = std::move(*made);
    source->setTimer(start, std::chrono::duration_cast<Clock::Duration>(std::chrono::nanoseconds(interval)));
    return source;
}

/// Seconds as whole nanoseconds, saturating; a negative or not-a-number count is a programming error.
std::uint64_t nanoseconds(double seconds) {
    if (!(seconds >= 0)) throw Exception(std::string(kInvalidArgumentException), "a time interval cannot be negative");
    const double count = seconds * 1e9;
    constexpr auto kMost = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    return count >= kMost ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                          : static_cast<std::uint64_t>(count);
}

}  // namespace

Error CVStrandEventSource::cancellationError() {
    return Error(std::string(kPosixErrorDomain), ECANCELED);
}

CVStrandEventSource::CVStrandEventSource(std::shared_ptr<EventSource> source)
    : strand_(CVStrand::strand()), bouncer_(CVStrandBouncer::strandBouncer(1)), source_(std::move(source)) {
    // Ending the main strand ends the source; the source's own end, once delivered, releases the
    // completion blocks.
    strand_->addCleanupBlock([source = source_] {
        source->cancel();
        source->resume();
    });
    strand_->suspendCompletion();
    source_->setCancelHandler([strand = strand_] { strand->resumeCompletion(); });
}

std::shared_ptr<CVStrandEventSource> CVStrandEventSource::make(std::shared_ptr<EventSource> source) {
    return std::make_shared<CVStrandEventSource>(std::move(source));
}

Result<std::shared_ptr<CVStrandEventSource>> CVStrandEventSource::make(EventSourceKind kind, std::uintptr_t handle,
                                                                       std::uint64_t mask) {
    auto source = EventSource::make(kind, handle, mask);
    if (!source) return fail(source.error());
    return make(std::move(*source));
}

std::shared_ptr<CVStrandEventSource> CVStrandEventSource::makeTimer(Clock::TimePoint start, std::uint64_t interval,
                                                                    std::uint64_t /*leeway*/) {
    return make(timerSource(start, interval));
}

Result<std::shared_ptr<CVStrandEventSource>> CVStrandEventSource::readEventSource(int fd) {
    return make(EventSourceKind::read, static_cast<std::uintptr_t>(fd), 0);
}

Result<std::shared_ptr<CVStrandEventSource>> CVStrandEventSource::writeEventSource(int fd) {
    return make(EventSourceKind::write, static_cast<std::uintptr_t>(fd), 0);
}

std::shared_ptr<CVStrandEventSource> CVStrandEventSource::timerEventSource(double seconds) {
    const std::uint64_t interval = nanoseconds(seconds);
    return makeTimer(
        currentClock().now() + std::chrono::duration_cast<Clock::Duration>(std::chrono::nanoseconds(interval)),
        interval, 0);
}

Result<std::shared_ptr<CVStrandEventSource>> CVStrandEventSource::vnodeEventSource(int fd, std::uint64_t mask) {
    return make(EventSourceKind::vnode, static_cast<std::uintptr_t>(fd), mask);
}

Result<std::shared_ptr<CVStrandEventSource>> CVStrandEventSource::vnodeEventSource(const std::string& path,
                                                                                   std::uint64_t mask) {
    // A path descriptor: enough to watch the file, and it neither reads it nor keeps it busy.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return fail(errorFromErrno(errno, "Cannot open " + path));
    auto made = vnodeEventSource(fd, mask);
    if (!made) {
        ::close(fd);
        return made;
    }
    (*made)->addCompletionBlock([fd] { ::close(fd); });
    return made;
}

Result<std::shared_ptr<CVStrandEventSource>> CVStrandEventSource::signalEventSource(int signo) {
    return make(EventSourceKind::signal, static_cast<std::uintptr_t>(signo), 0);
}

std::shared_ptr<CVStrand> CVStrandEventSource::asyncHandleEvent(std::int64_t flags, EventHandler handler) {
    const bool everyEvent = (flags & kEveryEvent) != 0;
    auto request = CVStrand::strand();
    auto delivery = std::make_shared<Flag>(1);

    request->addCancelBlock([everyEvent, delivery, handler] {
        if (!everyEvent && !take(*delivery)) return;
        if (handler) handler(0, cancellationError());
    });
    strand_->addChild(request);

    auto admitted = [request, bouncer = bouncer_, source = source_, everyEvent, delivery,
                     handler = std::move(handler)] {
        // The cleanup holds the source for as long as the request owns it.
        request->addCleanupBlock([bouncer, source] { bouncer->leave(); });
        auto armed = std::make_shared<Flag>(0);
        request->addCancelBlock([armed, source] {
            if (take(*armed)) source->suspend();  // left suspended as the request found it
        });
        // The handlers hold the request and the source weakly: the source holds its handlers.
        auto onEvent = [weakRequest = std::weak_ptr(request), weakSource = std::weak_ptr(source), armed, everyEvent,
                        delivery, handler] {
            auto owner = weakSource.lock();
            if (!owner) return;
            // Suspended before the flag is taken, so that nobody who sees the flag taken can find
            // the source still running; when the cancellation took it first, that is undone.
            owner->suspend();
            if (!take(*armed)) {
                owner->resume();
                return;
            }
            const std::uint64_t data = owner->data();
            auto waiting = weakRequest.lock();
            if (!waiting) return;
            waiting->continueWithBlock([request = waiting.get(), everyEvent, delivery, handler, data] {
                if (!everyEvent && !take(*delivery)) {
                    request->finish();
                    return;
                }
                if (handler) handler(data, std::nullopt);
                if (everyEvent) {
                    request->restart();
                } else {
                    request->finish();
                }
            });
        };
        request->startWithBlock([weakSource = std::weak_ptr(source), armed, onEvent] {
            auto owner = weakSource.lock();
            if (!owner) return;
            owner->setEventHandler(onEvent);
            armed->store(1);
            owner->resume();
        });
    };
    // Entered here, not from the request's queue, so that requests own the source in the order they
    // were made. A request ended meanwhile passes through: its cleanup leaves at once.
    bouncer_->enterWithBlock(std::move(admitted));
    return request;
}

}  // namespace corvane
