#pragma once

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <functional>
#include <memory>

namespace corvane {

/// Where work runs off the caller's thread: the global concurrent queue, or a serial queue. Queues are
/// held by `std::shared_ptr`; queued work keeps its queue alive until it has run. All members are
/// thread-safe. An exception that leaves a piece of asynchronous work is written to the console.
class CORVANE_EXPORT DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    virtual ~DispatchQueue();

    /// Queues `work` and returns at once.
    virtual void async(std::function<void()> work) = 0;
    /// Runs `work` on the queue and waits for it; an exception that leaves `work` is rethrown here.
    virtual void sync(std::function<void()> work) = 0;
    /// Queues `work` once `delay` has passed on the clock.
    void after(Clock::Duration delay, std::function<void()> work);
};

/// The process's concurrent queue: a pool of threads, made on first use, that runs work in arrival
/// order as threads come free. Its size is bounded, yet work that blocks cannot starve it: when queued
/// work has waited a short while with every thread busy and none finishing, another thread joins (up
/// to a limit), and extra threads leave again once idle. `sync` runs the work on the calling thread.
CORVANE_EXPORT std::shared_ptr<DispatchQueue> globalQueue();

}  // namespace corvane
