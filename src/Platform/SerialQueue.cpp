/*
 * Runs pieces of work in order, one at a time, on top of another queue. async adds to pending_ and
 * puts a drain on the target unless one is outstanding or the queue is suspended; drain moves a
 * batch out, runs it unlocked, and schedules itself again if more remains. scheduled_ is true from
 * that decision until drain gives up its turn, so at most one drain is outstanding even when the
 * target is concurrent.
 */
#include <CorvaneFoundation/Platform/SerialQueue.h>

#include <CorvaneFoundation/Platform/Console.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <stdexcept>
#include <vector>

namespace corvane {
namespace {

/// A turn on the target runs at most this many pieces, so that queues sharing a target take turns.
constexpr int kPiecesPerTurn = 256;

/// The serial queues whose work the calling thread is running, innermost last.
std::vector<const SerialQueue*>& runningQueues() {
    thread_local std::vector<const SerialQueue*> queues;
    return queues;
}

class RunningQueue final {
public:
    explicit RunningQueue(const SerialQueue* queue) { runningQueues().push_back(queue); }
    ~RunningQueue() { runningQueues().pop_back(); }
    RunningQueue(const RunningQueue&) = delete;
    RunningQueue& operator=(const RunningQueue&) = delete;
};

}  // namespace

std::shared_ptr<SerialQueue> SerialQueue::make(std::string label, std::shared_ptr<DispatchQueue> target) {
    return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(label), std::move(target)));
}

// Without a target, the queue runs on the global queue.
SerialQueue::SerialQueue(std::string label, std::shared_ptr<DispatchQueue> target)
    : label_(std::move(label)), target_(target ? std::move(target) : globalQueue()) {}

void SerialQueue::async(std::function<void()> work) {
    async(std::move(work), nullptr);
}

void SerialQueue::async(std::function<void()> work, std::shared_ptr<const void> owner) {
    {
        std::lock_guard guard(mutex_);
        pending_.push_back({.owner = std::move(owner), .work = std::move(work)});
        // While suspended, work only collects; the last resume schedules it.
        if (scheduled_ || suspensions_ > 0) return;
        scheduled_ = true;
    }
    schedule();
}

void SerialQueue::sync(std::function<void()> work) {
    // Waiting here would block the very turn that has to run the work, so it runs inline, ahead of
    // anything pending.
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
    // Capturing locals by reference works because sync does not return until done is set.
    async([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // The notification stays under the lock: otherwise the waiter could see done, return, and
        // destroy cv while it is still in use.
        std::lock_guard guard(mutex);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
    if (error) std::rethrow_exception(error);
}

// Does not interrupt a running piece; drain notices between pieces. Calls nest, so two suspends
// need two resumes.
void SerialQueue::suspend() {
    std::lock_guard guard(mutex_);
    ++suspensions_;
}

void SerialQueue::resume() {
    {
        std::lock_guard guard(mutex_);
        if (suspensions_ == 0) throw std::logic_error("SerialQueue::resume without a matching suspend");
        // If a turn is outstanding it carries on by itself, and a second one would break the
        // serial order.
        if (--suspensions_ > 0 || scheduled_ || pending_.empty()) return;
        scheduled_ = true;
    }
    schedule();
}

// Looks through the whole stack, because a queue targeting another serial queue runs inside that
// queue's turn, and both count as current.
bool SerialQueue::isCurrent() const {
    const auto& running = runningQueues();
    return std::find(running.begin(), running.end(), this) != running.end();
}

std::optional<std::string> SerialQueue::currentLabel() {
    const auto& running = runningQueues();
    if (running.empty()) return std::nullopt;
    return running.back()->label();
}

void SerialQueue::schedule() {
    // The strong reference keeps the queue alive until the turn is over.
    target_->async([self = std::static_pointer_cast<SerialQueue>(shared_from_this())] { self->drain(); });
}

void SerialQueue::drain() {
    RunningQueue running(this);
    // A turn takes its pieces under one lock, so that threads queueing more work seldom wait for it.
    std::deque<Piece> turn;
    {
        std::lock_guard guard(mutex_);
        if (pending_.empty() || suspensions_ > 0) {
            scheduled_ = false;
            return;
        }
        // With 600 pieces pending, the turns take 256, 256 and 88.
        const auto end = pending_.begin() + std::min<std::ptrdiff_t>(std::ssize(pending_), kPiecesPerTurn);
        turn.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(end));
        pending_.erase(pending_.begin(), end);
    }
    while (!turn.empty()) {
        run(turn.front());
        turn.pop_front();
        // A check without the lock keeps the usual case cheap. It is repeated under the lock,
        // because a resume in between would have left the work to this turn.
        if (turn.empty() || suspensions_.load(std::memory_order_acquire) == 0) continue;
        std::lock_guard guard(mutex_);
        if (suspensions_ > 0) {
            // Suspended by a piece of this turn: the rest waits, ahead of what was queued since.
            pending_.insert(pending_.begin(), std::make_move_iterator(turn.begin()),
                            std::make_move_iterator(turn.end()));
            scheduled_ = false;
            return;
        }
    }
    {
        // Testing for work and clearing scheduled_ under one lock means a piece added at the same
        // moment is either seen here or schedules its own turn.
        std::lock_guard guard(mutex_);
        if (pending_.empty() || suspensions_ > 0) {
            scheduled_ = false;
            return;
        }
    }
    schedule();  // more is pending: give the target's other work a turn first
}

// Exceptions stop here, so that one failing piece does not end the turn with scheduled_ still set
// and later pieces stuck.
void SerialQueue::run(Piece& piece) const {
    try {
        piece.work();
    } catch (const std::exception& e) {
        consoleLogFormat("Uncaught exception on queue %@: %@", label_, e.what());
    } catch (...) {
        consoleLogFormat("Uncaught exception on queue %@", label_);
    }
}

}  // namespace corvane
