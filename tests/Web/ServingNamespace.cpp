/*
 * Keeps a separate network and process namespace alive through one child process and runs tools
 * and HTTP requests inside it. The process id of the namespace's first process is found once and
 * then used by nsenter to get in. A server started inside can use its ports without meeting those
 * of the host, and is reached by requests that enter the same network.
 */
#include "Web/ServingNamespace.h"

#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace corvane::testing {

namespace fs = std::filesystem;

// The loopback device of a new network namespace starts out down, so it is brought up before
// "ready" is printed. The shell then becomes the sleep through exec and keeps its process id.
ServingNamespace::ServingNamespace()
    : holder_("/usr/bin/unshare", {"-n", "-p", "-f", "--kill-child", "--mount-proc", "/bin/sh", "-c",
                                   "ip link set lo up && echo ready && exec sleep 3600"}) {}

// Looks the id up on the first call and keeps it. A negative pid_ means not looked up yet, and 0
// means that it failed, which is kept too, so later calls don't wait again.
pid_t ServingNamespace::pid() {
    if (pid_ >= 0) return pid_;
    pid_ = 0;
    if (!holder_.waitForOutput("ready")) return pid_;
    // The shell that became the namespace's first process is the holder's only child.
    const std::string holder = std::to_string(holder_.pid());
    std::ifstream("/proc/" + holder + "/task/" + holder + "/children") >> pid_;
    return pid_;
}

bool ServingNamespace::runToolInside(const fs::path& tool) {
    if (pid() <= 0) return false;
    const fs::path real = tool.string() + ".outside";
    std::error_code error;
    fs::rename(tool, real, error);
    if (error) return false;
    // The script takes the tool's old path, so callers start it unchanged and "$@" hands on their
    // arguments. The temporary stream closes at the end of the statement, before the permissions
    // are set.
    std::ofstream(tool) << "#!/bin/sh\nexec /usr/bin/nsenter -t " << pid_ << " -n -p -- '" << real.string()
                        << "' \"$@\"\n";
    fs::permissions(tool, fs::perms::owner_all, error);
    return !error;
}

int ServingNamespace::fetch(std::string_view url, const std::vector<std::string>& curlArgs) {
    if (pid() <= 0) return 0;
    // The body goes to /dev/null, so the output is the status code alone. curl prints 000 when it
    // gets no response, which becomes 0.
    std::vector<std::string> args{"-t", std::to_string(pid_), "-n", "--",          "/usr/bin/curl", "-s",
                                  "-o", "/dev/null",          "-w", "%{http_code}"};
    args.insert(args.end(), curlArgs.begin(), curlArgs.end());
    args.emplace_back(url);
    const auto fetched = CVRunTask("/usr/bin/nsenter", args);
    return std::atoi(fetched.standardOutput.value_or("0").c_str());
}

std::string ServingNamespace::fetchBody(std::string_view url, const std::vector<std::string>& curlArgs) {
    if (pid() <= 0) return {};
    std::vector<std::string> args{"-t", std::to_string(pid_), "-n", "--", "/usr/bin/curl", "-s"};
    args.insert(args.end(), curlArgs.begin(), curlArgs.end());
    args.emplace_back(url);
    return CVRunTask("/usr/bin/nsenter", args).standardOutput.value_or("");
}

int ServingNamespace::fetchWhenServing(std::string_view url, const std::vector<std::string>& curlArgs) {
    // Any status other than 0 ends the wait, even an error such as 404, since it proves that a
    // server answers. With 100 pauses of 100 ms it waits at least ten seconds before giving up
    // with 0.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (const int status = fetch(url, curlArgs); status != 0) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

}  // namespace corvane::testing
