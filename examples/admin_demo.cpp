// Logs in to a management daemon, asks three of its plug-ins for their state at once, and runs a
// long job that it polls until the daemon reports it done, printing the progress of each step.
//
//     corvane-admin-demo SERVER USER PASSWORD

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/Admin/Actions/CVAdminAuthenticationAction.h>
#include <CorvaneFoundation/Admin/Actions/CVStatusCheckingAdminAction.h>
#include <CorvaneFoundation/Admin/Session/CVServerPluginNames.h>
#include <CorvaneFoundation/CVActions/CVActionPool.h>
#include <CorvaneFoundation/Platform/RunLoop.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace corvane;

namespace {

/// Starts `action` and runs this (the main) thread's loop until it has ended: admin actions hear
/// their replies on the main thread.
bool run(const std::shared_ptr<CVAction>& action) {
    action->start();
    RunLoop::main().runUntil([&] { return action->isFinished() && !action->isRunning(); });
    if (auto error = action->error()) {
        std::printf("  failed: %s\n", error->localizedDescription().c_str());
        return false;
    }
    return true;
}

/// Prints the action's progress each time it changes.
Registration showProgress(const std::shared_ptr<CVAction>& action, std::string what) {
    return action->observe({"percentComplete"}, [what = std::move(what)](std::string_view, CVAction& changed) {
        std::printf("  %-10s %3.0f%%\n", what.c_str(), changed.percentComplete());
    });
}

std::string stateIn(const std::optional<Dictionary>& reply) {
    if (!reply) return "(no reply)";
    auto state = reply->find("state");
    return state == reply->end() ? "(no state)" : state->second.description();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SERVER USER PASSWORD\n", argv[0]);
        return 2;
    }
    const std::string server = argv[1];

    std::printf("Logging in to %s as %s\n", server.c_str(), argv[2]);
    auto login = CVAdminAuthenticationAction::actionWithServer(server, argv[2], argv[3]);
    if (!run(login)) return 1;
    const std::shared_ptr<CVAdminSession> session = login->session();
    std::printf("  logged in\n");

    // The pool sends the three requests of one session together, as one batch, and each member
    // hears its own reply.
    std::printf("Asking three services for their state at once\n");
    auto pool = std::make_shared<CVActionPool>();
    for (auto plugin : {CVServerPluginNameWeb, CVServerPluginNameDNS, CVServerPluginNameAFP}) {
        auto question =
            CVAdminAction::actionWithRequest(Dictionary{{"command", "getState"}}, std::string(plugin), session);
        question->addFinishHandler([](CVAction& answered) {
            auto& admin = static_cast<CVAdminAction&>(answered);
            std::printf("  %-22s %s\n", admin.plugin().c_str(), stateIn(admin.results()).c_str());
        });
        pool->addAction(question);
    }
    if (!run(pool)) return 1;

    std::printf("Running a job and polling it until it is done\n");
    auto job =
        std::make_shared<CVStatusCheckingAdminAction>(Dictionary{{"command", "startJob"}}, "corvanemgr_job", session);
    job->setStatusCheckRequest(Dictionary{{"command", "getJobStatus"}});
    job->setStatusCheckFrequency(1);
    auto jobProgress = showProgress(job, "job");
    if (!run(job)) return 1;
    std::printf("Done\n");
    return 0;
}
