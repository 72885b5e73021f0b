#pragma once

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/DispatchQueue.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

/// Counts outstanding work: `enter` adds one, `leave` takes one away, and the group is empty at zero.
/// Work waits for it to empty by `wait` or by `notify`. Thread-safe; work queued by `async` keeps the
/// group's state alive, so the group itself may be destroyed while that work is outstanding.
class CORVANE_EXPORT DispatchGroup {
public:
    DispatchGroup();
    ~DispatchGroup();
    DispatchGroup(const DispatchGroup&) = delete;
    DispatchGroup& operator=(const DispatchGroup&) = delete;

    void enter();
    /// Throws `std::logic_error` when it is not matched by an earlier `enter`.
    void leave();

    /// Enters, runs `work` on `queue`, then leaves.
    void async(DispatchQueue& queue, std::function<void()> work);
    /// Queues `work` on `queue` the next time the group is empty: at once when it is empty now.
    void notify(std::shared_ptr<DispatchQueue> queue, std::function<void()> work);
    /// Waits until the group is empty or `deadline` has passed on the clock; true when it is empty.
    bool wait(std::optional<Clock::TimePoint> deadline = {});

    class State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace corvane
