/*
 * Runs delayed work by giving the shared timers a due time and a shared pointer to this queue.
 */
#include <CorvaneFoundation/Platform/DispatchQueue.h>

#include "Platform/QueueTimers.h"

namespace corvane {

DispatchQueue::~DispatchQueue() = default;

void DispatchQueue::after(Clock::Duration delay, std::function<void()> work) {
    QueueTimers::shared().schedule(currentClock().now() + delay, shared_from_this(), std::move(work));
}

}  // namespace corvane
