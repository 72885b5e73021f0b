#pragma once

// What the admin action tests share: the fake session, and waiting on the main run loop.

#include <CorvaneFoundation/CVActions/CVAction.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/RunLoop.h>
#include <CorvaneFoundation/Platform/Value.h>

#include "support/FakeAdminSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::adminactions {

/// Spins the main run loop until `done` holds, for at most a few real seconds.
inline bool spinUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        RunLoop::main().runOnce(kDefaultRunLoopMode, currentClock().now() + std::chrono::milliseconds(20));
    }
    return true;
}

/// Spins until `action` has announced its outcome.
inline bool spinUntilFinished(const CVAction& action) {
    return spinUntil([&] { return action.isFinished() && !action.isRunning(); });
}

/// Records which outcome lists of an action ran, in order.
struct OutcomeLog {
    std::vector<std::string> seen;
    void attach(CVAction& action) {
        action.addCancelHandler([this](CVAction&) { seen.push_back("cancel"); });
        action.addErrorHandler([this](CVAction&) { seen.push_back("error"); });
        action.addFinishHandler([this](CVAction&) { seen.push_back("finish"); });
    }
};

}  // namespace corvane::adminactions
