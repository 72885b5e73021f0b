/*
 * Records callers in and out by thread id, so that closing can wait for the calls of other
 * threads.
 */
#include "Platform/CallbackGate.h"

#include <algorithm>

namespace corvane {

bool CallbackGate::enter() {
    std::lock_guard guard(mutex_);
    if (!open_) return false;
    inside_.push_back(std::this_thread::get_id());
    return true;
}

void CallbackGate::exit() {
    std::lock_guard guard(mutex_);
    // A nested call lists its thread twice, and each exit removes one entry.
    inside_.erase(std::find(inside_.begin(), inside_.end(), std::this_thread::get_id()));
    left_.notify_all();
}

void CallbackGate::close() {
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    open_ = false;
    left_.wait(lock, [&] { return std::all_of(inside_.begin(), inside_.end(), [&](auto id) { return id == self; }); });
}

}  // namespace corvane
