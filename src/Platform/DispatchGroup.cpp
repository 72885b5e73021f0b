/*
 * Counts outstanding work and lets callers block until the count is zero or queue work for that
 * moment. The count, its lock and the waiters sit in one shared state, which the closures queued
 * by async also hold, so the group object may go away while work still runs. A manual enter needs
 * its own leave; async pairs them itself.
 */
#include <CorvaneFoundation/Platform/DispatchGroup.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace corvane {

class DispatchGroup::State {
public:
    void enter() {
        std::lock_guard guard(mutex_);
        ++count_;
    }

    void leave() {
        // Waiters are taken out under the lock but queued after its release, so work that calls
        // back into this group does not meet a held mutex.
        std::vector<Waiter> ready;
        {
            std::lock_guard guard(mutex_);
            if (count_ == 0) throw std::logic_error("DispatchGroup::leave without a matching enter");
            if (--count_ > 0) return;
            ready.swap(notified_);
            emptied_.notify_all();
        }
        for (Waiter& waiter : ready) waiter.queue->async(std::move(waiter.work));
    }

    void notify(std::shared_ptr<DispatchQueue> queue, std::function<void()> work) {
        {
            std::lock_guard guard(mutex_);
            if (count_ > 0) {
                notified_.push_back({std::move(queue), std::move(work)});
                return;
            }
        }
        queue->async(std::move(work));
    }

    bool wait(std::optional<Clock::TimePoint> deadline) {
        std::unique_lock lock(mutex_);
        while (count_ > 0) {
            if (!deadline) {
                emptied_.wait(lock);
            } else if (currentClock().waitUntil(emptied_, lock, *deadline) == std::cv_status::timeout) {
                // The last leave may coincide with the timeout, so the count decides the answer.
                return count_ == 0;
            }
        }
        return true;
    }

private:
    struct Waiter {
        std::shared_ptr<DispatchQueue> queue;
        std::function<void()> work;
    };

    std::mutex mutex_;
    std::condition_variable emptied_;
    std::size_t count_ = 0;
    std::vector<Waiter> notified_;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

DispatchGroup::~DispatchGroup() = default;

void DispatchGroup::enter() {
    state_->enter();
}

void DispatchGroup::leave() {
    state_->leave();
}

void DispatchGroup::async(DispatchQueue& queue, std::function<void()> work) {
    // Entered before queueing; otherwise a wait right after this call could see zero and return
    // early.
    state_->enter();
    queue.async([state = state_, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            state->leave();
            throw;
        }
        state->leave();
    });
}

void DispatchGroup::notify(std::shared_ptr<DispatchQueue> queue, std::function<void()> work) {
    state_->notify(std::move(queue), std::move(work));
}

bool DispatchGroup::wait(std::optional<Clock::TimePoint> deadline) {
    return state_->wait(deadline);
}

}  // namespace corvane
