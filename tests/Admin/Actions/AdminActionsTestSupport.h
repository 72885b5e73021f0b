#pragma once

// What the admin action tests share: the fake session, and waiting on the main run loop.

#include <CorvaneFoundation/CVActions/CVAction.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/RunLoop.h>
#include <CorvaneFoundation/Platform/Value.h>

#include "support/FakeAdminSession.h"
#include "support/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::adminactions {

using test::spinUntil;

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
