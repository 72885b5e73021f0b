/*
 * Gives each thread a loop that runs work posted from any thread, in chosen modes and at chosen
 * times. Posting stores the work in Impl under its mutex and then nudges the Asio context;
 * runOnce, on the owning thread, takes one piece at a time, runs it unlocked, and otherwise waits
 * in the context. Ending a loop refuses new work, releases callers waiting on dropped work, and
 * only then marks the loop drained. RunLoopAccess ties loops to threads: a thread-local holder
 * ends its loop at thread exit, while the main loop is never destroyed.
 */
#include <CorvaneFoundation/Platform/RunLoop.h>

#include "Platform/RunLoopAccess.h"
#include "Platform/ThreadIdentity.h"

// Asio's reactor uses fences that the thread sanitizer does not model; GCC would refuse to build it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace corvane {
namespace {

/// The longest single wait; a longer one is taken in steps, so that no duration overflows.
constexpr Clock::Duration kLongestWait = std::chrono::hours(1);

// Names are compared exactly, so work with an empty mode list never matches.
bool inMode(const RunLoopModes& modes, std::string_view mode) {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

/// Where a waiting performer learns what became of its work.
class Completion final {
public:
    void finish(bool ran, std::exception_ptr error) {
        std::lock_guard guard(mutex_);
        done_ = true;
        ran_ = ran;
        error_ = std::move(error);
        cv_.notify_all();
    }

    // Blocks until finish is called. An exception from the work is rethrown here, on the waiting
    // thread; false means the work was dropped without running.
    bool wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return done_; });
        if (error_) std::rethrow_exception(error_);
        return ran_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    bool ran_ = false;
    std::exception_ptr error_;
};

struct Input {
    RunLoopModes modes;
    std::function<void()> work;
    std::shared_ptr<Completion> completion;  // present when someone waits for the work
};

struct Delayed {
    Clock::TimePoint fireAt;
    std::uint64_t id;
    RunLoopPerformOptions options;
    std::function<void()> work;
};

/// Holds the calling thread's loop, and ends it when the thread exits.
struct ThreadLoop {
    std::shared_ptr<RunLoop> loop;
    ~ThreadLoop();
};

ThreadLoop& threadLoop() {
    thread_local ThreadLoop holder;
    return holder;
}

}  // namespace

/// Asio's context is the loop's means of waiting and waking; the work itself, its modes and its
/// deadlines are kept here, because Asio's timers follow the system's clock and not the library's.
class RunLoop::Impl {
public:
    // May take a while, as it destroys the dropped work; must be called without the mutex held.
    void end();
    // Needs the mutex held, as does nextDeadline.
    Input takeInput(std::string_view mode, Clock::TimePoint now);
    std::optional<Clock::TimePoint> nextDeadline(std::string_view mode) const;

    mutable std::mutex mutex;
    std::condition_variable endedCv;
    std::deque<Input> inputs;
    std::vector<Delayed> delayed;  // sorted by deadline, then by arrival
    std::uint64_t nextId = 1;
    bool ended = false;
    bool drained = false;  // ended, and the work it dropped is gone
    // Zero until a thread owns the loop, so isCurrent is false everywhere before that.
    std::atomic<pid_t> ownerTid{0};
    std::atomic<bool> wakeRequested{false};
    std::atomic<bool> nudgePending{false};
    asio::io_context context{1};
    // Without outstanding work the context would stop, and run_one would return at once instead of
    // waiting.
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning = asio::make_work_guard(context);
};

void RunLoop::Impl::end() {
    std::deque<Input> dropped;
    std::vector<Delayed> droppedDelayed;
    {
        std::lock_guard guard(mutex);
        // Set in the same locked step that empties the lists, so no later perform can add work
        // that nobody would run.
        ended = true;
        dropped.swap(inputs);
        droppedDelayed.swap(delayed);
    }
    for (Input& input : dropped)
        if (input.completion) input.completion->finish(false, nullptr);
    // Destroyed with the mutex free, because captured objects may call back into this loop as they
    // go.
    dropped.clear();
    droppedDelayed.clear();
    std::lock_guard guard(mutex);
    // Set last, so that waitUntilEnded returns only after the dropped work has been destroyed.
    drained = true;
    endedCv.notify_all();
}

Input RunLoop::Impl::takeInput(std::string_view mode, Clock::TimePoint now) {
    // Posted work goes before due delayed work, in order of arrival among pieces that fit the
    // mode. With A posted for mode x and B for mode y, a run in y takes B and leaves A in place.
    for (auto it = inputs.begin(); it != inputs.end(); ++it) {
        if (!inMode(it->modes, mode)) continue;
        Input input = std::move(*it);
        inputs.erase(it);
        return input;
    }
    // The list is sorted by deadline, so the scan can stop at the first entry that is not yet due.
    for (auto it = delayed.begin(); it != delayed.end() && it->fireAt <= now; ++it) {
        if (!inMode(it->options.modes, mode)) continue;
        Input input{{}, std::move(it->work), nullptr};
        delayed.erase(it);
        return input;
    }
    // An input without work tells the caller that nothing is ready.
    return {};
}

std::optional<Clock::TimePoint> RunLoop::Impl::nextDeadline(std::string_view mode) const {
    // The first entry that fits the mode is the earliest one, thanks to the sorting.
    for (const Delayed& entry : delayed)
        if (inMode(entry.options.modes, mode)) return entry.fireAt;
    return std::nullopt;
}

ThreadLoop::~ThreadLoop() {
    if (loop) RunLoopAccess::end(*loop);
}

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {}

RunLoop::~RunLoop() = default;

RunLoop& RunLoop::current() {
    if (isMainThread()) return main();
    ThreadLoop& holder = threadLoop();
    if (!holder.loop) {
        holder.loop = RunLoopAccess::makeForNewThread();
        holder.loop->impl_->ownerTid = currentThreadId();
    }
    return *holder.loop;
}

RunLoop& RunLoop::main() {
    return *RunLoopAccess::main();
}

// Handles at most one input, then returns. Ready work is looked for before the wake flag and the
// deadline, so a deadline already past still lets one ready piece run. Work posted with perform
// may throw out of here; work with a waiting caller passes its exception to that caller instead.
RunLoop::RunResult RunLoop::runOnce(std::string_view mode, std::optional<Clock::TimePoint> deadline) {
    if (!isCurrent()) throw std::logic_error("A run loop runs only on its own thread");
    std::shared_ptr<void> listening;
    const Clock* listened = nullptr;
    for (;;) {
        Clock& clock = currentClock();
        const Clock::TimePoint now = clock.now();
        std::optional<Clock::TimePoint> wakeAt = deadline;
        Input input;
        {
            std::lock_guard guard(impl_->mutex);
            input = impl_->takeInput(mode, now);
            if (!input.work) {
                // Waiting ends at the caller's deadline or the next delayed piece, whichever comes
                // first. With a deadline in 10 s and a piece due in 3 s, it wakes after 3 s.
                if (auto next = impl_->nextDeadline(mode)) wakeAt = wakeAt ? std::min(*wakeAt, *next) : *next;
            }
        }
        if (input.work) {
            if (!input.completion) {
                input.work();
                return RunResult::handledInput;
            }
            try {
                input.work();
                input.completion->finish(true, nullptr);
            } catch (...) {
                input.completion->finish(true, std::current_exception());
            }
            return RunResult::handledInput;
        }
        // The request is used up here. Several wakes before this point give a single woken result,
        // and one that arrives while input is ready stays set for a later call.
        if (impl_->wakeRequested.exchange(false)) return RunResult::woken;
        if (deadline && now >= *deadline) return RunResult::timedOut;
        if (wakeAt && listened != &clock) {
            // A clock that jumps (a test's) wakes the loop; look again now that no jump can be missed.
            listened = &clock;
            // The callback holds the loop weakly, so listening does not keep it alive. Replacing
            // the registration when the current clock changes moves the listening to the new
            // clock.
            listening = clock.onAdvance([weak = weak_from_this()] {
                if (auto loop = weak.lock()) loop->nudge();
            });
            continue;
        }
        // Returning early does no harm, as each pass looks at everything again: a wait of two and
        // a half hours is taken as 1 h, 1 h and 30 min.
        if (wakeAt)
            impl_->context.run_one_for(std::min(*wakeAt - now, kLongestWait));
        else
            impl_->context.run_one();
    }
}

bool RunLoop::runUntil(const std::function<bool()>& done, std::string_view mode,
                       std::optional<Clock::TimePoint> deadline) {
    // The condition is tested before the first run and after each one, so a wake with no work also
    // causes a new test.
    while (!done()) {
        // A last test after the timeout catches a condition that became true just before it.
        if (runOnce(mode, deadline) == RunResult::timedOut) return done();
    }
    return true;
}

// Returns false, without keeping the work, once the loop has ended.
bool RunLoop::perform(std::function<void()> work, RunLoopModes modes) {
    {
        std::lock_guard guard(impl_->mutex);
        if (impl_->ended) return false;
        impl_->inputs.push_back({std::move(modes), std::move(work), nullptr});
    }
    nudge();
    return true;
}

bool RunLoop::performAndWait(std::function<void()> work, RunLoopModes modes) {
    // Waiting for its own thread would never finish, so the work runs at once, whatever its modes.
    if (isCurrent()) {
        work();
        return true;
    }
    auto completion = std::make_shared<Completion>();
    {
        std::lock_guard guard(impl_->mutex);
        if (impl_->ended) return false;
        impl_->inputs.push_back({std::move(modes), std::move(work), completion});
    }
    nudge();
    // Returns when the loop has run the work in a fitting mode, or false when the loop ended
    // first.
    return completion->wait();
}

DelayedPerform RunLoop::performAfter(Clock::Duration delay, std::function<void()> work, RunLoopPerformOptions options) {
    const Clock::TimePoint fireAt = currentClock().now() + delay;
    std::uint64_t id;
    {
        std::lock_guard guard(impl_->mutex);
        if (impl_->ended) return {};
        id = impl_->nextId++;
        auto& delayed = impl_->delayed;
        // Inserts after equal deadlines, which keeps arrival order: with 5, 8, 8 and 12 in the
        // list, a new 8 goes just before 12.
        auto at = std::upper_bound(delayed.begin(), delayed.end(), fireAt,
                                   [](Clock::TimePoint t, const Delayed& entry) { return t < entry.fireAt; });
        delayed.insert(at, Delayed{fireAt, id, std::move(options), std::move(work)});
    }
    nudge();
    return DelayedPerform(weak_from_this(), id);
}

bool RunLoop::cancelDelayed(std::uint64_t id) {
    std::function<void()> withdrawn;  // destroyed outside the lock
    std::lock_guard guard(impl_->mutex);
    auto& delayed = impl_->delayed;
    auto it = std::find_if(delayed.begin(), delayed.end(), [id](const Delayed& entry) { return entry.id == id; });
    if (it == delayed.end()) return false;
    withdrawn = std::move(it->work);
    delayed.erase(it);
    return true;
}

std::size_t RunLoop::cancelPerforms(const void* owner, std::string_view tag) {
    // Declared before the guard, so the withdrawn work is destroyed after the mutex is released.
    std::vector<Delayed> withdrawn;
    std::lock_guard guard(impl_->mutex);
    auto& delayed = impl_->delayed;
    auto matches = [&](const Delayed& entry) {
        // An empty tag matches all of the owner's entries.
        return entry.options.owner == owner && (tag.empty() || entry.options.tag == tag);
    };
    for (auto it = delayed.begin(); it != delayed.end();) {
        if (matches(*it)) {
            withdrawn.push_back(std::move(*it));
            it = delayed.erase(it);
        } else {
            ++it;
        }
    }
    return withdrawn.size();
}

void RunLoop::wake() {
    // Must be set before the nudge, so that the pass it triggers finds the request.
    impl_->wakeRequested = true;
    nudge();
}

// Makes a waiting `runOnce` look at its work again. One wake-up handler at a time is enough: until it
// has run, the loop has not yet looked again.
void RunLoop::nudge() {
    if (impl_->nudgePending.exchange(true)) return;
    // The handler can use a plain pointer, since the context is part of Impl and discards unrun
    // handlers when destroyed.
    asio::post(impl_->context, [impl = impl_.get()] { impl->nudgePending = false; });
}

// True from the moment new work is refused, which may be before the dropped work is gone.
bool RunLoop::hasEnded() const {
    std::lock_guard guard(impl_->mutex);
    return impl_->ended;
}

bool RunLoop::isCurrent() const {
    return impl_->ownerTid.load() == currentThreadId();
}

// Returns false when the loop is gone, or when the work has already been taken or cancelled.
bool DelayedPerform::cancel() const {
    auto loop = loop_.lock();
    return loop && loop->cancelDelayed(id_);
}

std::shared_ptr<RunLoop> RunLoopAccess::current() {
    RunLoop& loop = RunLoop::current();
    return loop.shared_from_this();
}

std::shared_ptr<RunLoop> RunLoopAccess::main() {
    static auto* loop = [] {
        // On Linux the main thread's id equals the process id, so any thread may create this loop
        // and still name the right owner.
        auto* made = new std::shared_ptr<RunLoop>(new RunLoop);  // never destroyed: other threads may outlive exit
        (*made)->impl_->ownerTid = currentProcessId();
        return made;
    }();
    return *loop;
}

std::shared_ptr<RunLoop> RunLoopAccess::makeForNewThread() {
    return std::shared_ptr<RunLoop>(new RunLoop);
}

void RunLoopAccess::adopt(std::shared_ptr<RunLoop> loop) {
    loop->impl_->ownerTid = currentThreadId();
    threadLoop().loop = std::move(loop);
}

void RunLoopAccess::endCurrent() {
    // Moving the pointer out empties the holder, so the thread's exit does not end the same loop
    // again and the next use makes a new one.
    if (std::shared_ptr<RunLoop> loop = std::move(threadLoop().loop)) end(*loop);
}

void RunLoopAccess::end(RunLoop& loop) {
    loop.impl_->end();
}

bool RunLoopAccess::waitUntilEnded(RunLoop& loop, std::optional<Clock::TimePoint> deadline) {
    RunLoop::Impl& impl = *loop.impl_;
    std::unique_lock lock(impl.mutex);
    // Loops because a wait may wake without cause; after a timeout the flag is read once more.
    while (!impl.drained) {
        if (!deadline) {
            impl.endedCv.wait(lock);
        } else if (currentClock().waitUntil(impl.endedCv, lock, *deadline) == std::cv_status::timeout) {
            return impl.drained;
        }
    }
    return true;
}

}  // namespace corvane
