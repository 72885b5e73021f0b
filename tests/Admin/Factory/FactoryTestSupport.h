#pragma once

// What the catalogue's tests against the stand-in daemon share: a daemon that answers from a script,
// the requests it saw as "plugin command" lines, and a loop that runs a queue on the test clock.

#include <CorvaneFoundation/Admin/Actions/CVStatusCheckingAdminAction.h>
#include <CorvaneFoundation/CVActions/CVActionQueue.h>

#include "Admin/Integration/AdminIntegrationSupport.h"

#include <chrono>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace corvane::integration {

using Lines = std::vector<std::string>;
/// "plugin command" to the reply.
using Script = std::map<std::string, Dictionary>;

inline const Dictionary kRefused{{"error", "UNEXPECTED_COMMAND"}};

inline std::string lineOf(const test::StandInRequest& request) {
    const auto command = request.request.find("command");
    const bool named = command != request.request.end() && command->second.isString();
    return request.plugin + " " + (named ? *command->second.string() : "?");
}

inline Lines linesOf(const test::StandInDaemon& daemon) {
    Lines lines;
    for (const auto& request : daemon.requests()) lines.push_back(lineOf(request));
    return lines;
}

/// Makes `plugins` of `daemon` answer from `script`, and {} for the rest.
inline void answerFromScript(test::StandInDaemon& daemon, Script script, std::initializer_list<const char*> plugins) {
    for (const char* plugin : plugins)
        daemon.setHandler(plugin, [script](const test::StandInRequest& request) {
            const auto it = script.find(lineOf(request));
            return test::StandInReply::of(it == script.end() ? Dictionary{} : it->second);
        });
}

/// Runs `queue` on the main loop under the manual `clock`, which moves on (100 ms at a time) only while
/// a step waits on it: a polling step whose last request has been answered, or a plain action (a pause).
inline bool runOnTestClock(CVActionQueue& queue, ManualClock& clock) {
    using namespace std::chrono_literals;
    queue.start();
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (!(queue.isFinished() && !queue.isRunning())) {
        if (std::chrono::steady_clock::now() > limit) return false;
        RunLoop::main().runOnce(kDefaultRunLoopMode, currentClock().now());
        for (const auto& action : queue.actions()) {
            if (!action->isRunning()) continue;
            if (auto polling = std::dynamic_pointer_cast<CVStatusCheckingAdminAction>(action)) {
                const auto sent = polling->actions();
                if (!sent.empty() && sent.back()->isFinished() && !sent.back()->isRunning()) clock.advance(100ms);
            } else if (action->className() == "CVAction") {
                clock.advance(100ms);
            }
        }
        std::this_thread::yield();
    }
    return true;
}

}  // namespace corvane::integration
