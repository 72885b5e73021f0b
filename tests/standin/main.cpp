// corvane-standin USER PASSWORD [--http]: the stand-in management daemon, for the example and the
// demo: HTTPS (or HTTP) on 127.0.0.1 and the local service, both under a scratch product root that it
// makes and removes. It prints "ready PORT AUTHORITY ROOT" once it listens (AUTHORITY: the certificate
// file that a remote client must trust, "-" over HTTP; ROOT: the product root for its clients), and
// stops on SIGTERM or when its standard input closes.

#include <CorvaneFoundation/Platform/Root.h>

#include "support/StandInHttps.h"
#include "support/StandInLocal.h"
#include "support/TestCertificates.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

using namespace corvane;
using namespace corvane::test;

namespace {

/// A polled job: each status request reports more of it done.
class DemoJob {
public:
    StandInReply answer(const StandInRequest& request) {
        const Value* command = request.request.count("command") ? &request.request.at("command") : nullptr;
        const std::string name = command && command->string() ? *command->string() : "";
        std::lock_guard guard(mutex_);
        if (name == "startJob") {
            percent_ = 0;
            return StandInReply::of({{"status", 0}, {"percentComplete", 0}});
        }
        if (name == "getJobStatus") {
            percent_ = std::min(100, percent_ + 20);
            return StandInReply::of({{"status", 0}, {"percentComplete", percent_}, {"isComplete", percent_ >= 100}});
        }
        return StandInReply::of({{"error", "UNEXPECTED_COMMAND"}});
    }

private:
    std::mutex mutex_;
    int percent_ = 0;
};

/// SIGTERM and SIGINT, blocked in every thread (the mask is inherited by the threads made later), so
/// that they end the daemon through waitForTheEnd and it can remove its scratch root.
void blockEndingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

/// Waits until SIGTERM or SIGINT is pending or standard input closes.
void waitForTheEnd() {
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, 100);
        if (ready > 0) {
            char buffer[256];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) return;
        }
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGTERM) || sigismember(&pending, SIGINT)) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    blockEndingSignals();
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s USER PASSWORD [--http]\n", argv[0]);
        return 2;
    }
    const bool plain = argc > 3 && std::string(argv[3]) == "--http";
    StandInDaemon daemon;
    daemon.addUser(argv[1], {.password = argv[2]});
    daemon.setSessionID("standin-session");
    daemon.setSupportsBinaryPlist(true);
    daemon.setHandler("corvanemgr_info", [](const StandInRequest& request) {
        const Value* command = request.request.count("command") ? &request.request.at("command") : nullptr;
        if (command && command->string() && *command->string() == "getState")
            return StandInReply::of({{"state", "RUNNING"}, {"status", 0}});
        return StandInReply::of({{"error", "UNEXPECTED_COMMAND"}});
    });
    for (const char* plugin : {"corvanemgr_web", "corvanemgr_dns", "corvanemgr_afp"})
        daemon.setHandler(plugin, [](const StandInRequest& request) {
            Dictionary reply{{"status", 0}, {"state", "RUNNING"}};
            if (const auto command = request.request.find("command"); command != request.request.end())
                reply["command"] = command->second;
            return StandInReply::of(std::move(reply));
        });
    DemoJob job;
    daemon.setHandler("corvanemgr_job", [&job](const StandInRequest& request) { return job.answer(request); });

    // The scratch product root: the local service's socket and, over TLS, the certificates live there.
    std::string scratch = (std::filesystem::temp_directory_path() / "corvane-standin-XXXXXX").string();
    if (!mkdtemp(scratch.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    setProductRoot(scratch);
    int status = 0;
    {
        StandInLocal local(daemon);
        StandInHttpsOptions options;
        std::filesystem::path authority = "-";
        if (!plain) {
            const TestCertificates certificates = TestCertificates::make(scratch);
            options.certificate = certificates.server.certificate;
            options.privateKey = certificates.server.privateKey;
            authority = certificates.authority;
        }
        StandInHttps server(daemon, options);
        if (auto started = local.start(); !started) {
            std::fprintf(stderr, "cannot listen locally: %s\n", started.error().description().c_str());
            status = 1;
        } else if (!server.listening()) {
            std::fprintf(stderr, "cannot listen\n");
            status = 1;
        } else {
            std::printf("ready %u %s %s\n", static_cast<unsigned>(server.port()), authority.c_str(), scratch.c_str());
            std::fflush(stdout);
            waitForTheEnd();
        }
    }
    std::filesystem::remove_all(scratch);
    return status;
}
