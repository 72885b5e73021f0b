/*
 * Finds the installed web server, fetches Debian's configuration for it and runs it to completion,
 * reporting anything that cannot be had as an empty result for the caller to handle.
 */
#include "Web/ApachePeer.h"

#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <unistd.h>

#include <mutex>

namespace fs = std::filesystem;

namespace corvane::testing {

std::optional<fs::path> apacheBinary() {
    const fs::path binary = "/usr/sbin/apache2";
    if (::access(binary.c_str(), X_OK) != 0) return std::nullopt;
    return binary;
}

std::optional<fs::path> debianApacheTree() {
    static std::once_flag fetched;
    static std::optional<fs::path> tree;
    // One attempt per process: a failed fetch is remembered as none and not repeated. The main
    // file is checked as well as the script's status.
    std::call_once(fetched, [] {
        const fs::path folder = fs::path(CORVANE_BINARY_DIR) / "peers" / "apache2";
        const fs::path script = fs::path(CORVANE_SOURCE_DIR) / "scripts" / "fetch-apache2-package";
        const auto result = CVRunTask("/bin/bash", {script.string(), folder.string()});
        if (result.status == 0 && fs::exists(folder / "etc/apache2/apache2.conf")) tree = folder;
    });
    return tree;
}

ApacheRun runApache(const std::vector<std::string>& args) {
    const auto binary = apacheBinary();
    // Without the server the result keeps its default status of -1, and both texts are empty.
    if (!binary) return {};
    const auto result = CVRunTask(binary->string(), args);
    return ApacheRun{result.status, result.standardOutput.value_or(""), result.standardError.value_or("")};
}

std::vector<std::string> debianServerArguments(const fs::path& serverRoot, const fs::path& scratch) {
    const std::string run = (scratch / "run").string();
    // The process id file and the logs are placed here, so the folder must exist before the server
    // starts.
    fs::create_directories(run);
    // Directives given with -C are processed before the configuration files, so the variables are
    // defined by the time the main file uses them.
    return {"-d", serverRoot.string(),
            "-f", (serverRoot / "apache2.conf").string(),
            "-C", "Define APACHE_RUN_DIR " + run,
            "-C", "Define APACHE_PID_FILE " + run + "/apache2.pid",
            "-C", "Define APACHE_RUN_USER nobody",
            "-C", "Define APACHE_RUN_GROUP nogroup",
            "-C", "Define APACHE_LOG_DIR " + run,
            "-C", "Define APACHE_LOCK_DIR " + run};
}

}  // namespace corvane::testing
