#pragma once

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/RunLoop.h>

#include <chrono>
#include <functional>

namespace corvane::test {

/// Runs the main run loop in short turns until `done` holds, for at most `limit` of real time; false
/// when it did not come to hold. `done` is asked after every turn, since some conditions change on
/// other threads without giving the main loop work. Under a manual clock a turn lasts until the loop
/// has work, so `done` must then change on the main thread.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        RunLoop::main().runOnce(kDefaultRunLoopMode, currentClock().now() + std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace corvane::test
