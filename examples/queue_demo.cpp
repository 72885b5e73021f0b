// Runs programs one after another as a queue of actions: each step runs one program through the
// process runner and fails when the program does. The step after a failure runs only when it was
// queued as non-fatal. Prints each step as it ends, then the queue's outcome: it fails, naming every
// step that failed, also one it went on past.
//
//     corvane-queue-demo

#include <CorvaneFoundation/CVActions/CVActionQueue.h>
#include <CorvaneFoundation/Platform/RunLoop.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace corvane;

namespace {

/// An action that runs `path` with `arguments` on a thread of its own, and fails with the program's
/// standard error when it exits with a status other than 0.
std::shared_ptr<CVAction> step(std::string path, std::vector<std::string> arguments) {
    auto action = CVAction::actionWithExecutionBlock([=](CVAction&) -> std::optional<Error> {
        const CVRunTaskResult run = CVRunTask(path, arguments);
        std::string output = run.standardOutput.value_or("");
        if (!output.empty() && output.back() == '\n') output.pop_back();
        std::printf("  %-12s status %d  %s\n", path.c_str(), run.status, output.c_str());
        if (run.status == 0) return std::nullopt;
        return Error::withDescription("Demo", run.status, run.standardError.value_or(path + " failed"));
    });
    action->setDescription(path);
    return action;
}

}  // namespace

int main() {
    auto queue = CVActionQueue::queue();
    queue->queueAction(step("/bin/uname", {"-s"}));
    queue->queueNonFatalAction(step("/bin/false", {}));  // fails, and the queue goes on
    queue->queueAction(step("/bin/echo", {"still running"}));

    // Actions report on the thread that started them, here the main one, which runs its loop.
    queue->start();
    RunLoop::main().runUntil([&] { return queue->isFinished() && !queue->isRunning(); });
    if (auto error = queue->error()) {
        std::printf("queue failed: %s\n", error->localizedDescription().c_str());
        for (const auto& failed : CVAction::erroredActionsContainedInAction(queue))
            std::printf("  %s\n", failed->description().value_or("?").c_str());
    }
    return 0;
}
