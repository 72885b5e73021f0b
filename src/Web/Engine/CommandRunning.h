#pragma once

#include <CorvaneFoundation/Platform/Clock.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::web {

/// Everything the web engine runs outside its own process goes through here, over the process runner
/// (CVRunTask). Every call blocks the calling thread until the program ends, with no time limit; any
/// thread may call. Paths are used as given: callers resolve the product's fixed paths under the root.

/// What one program left behind.
struct TaskOutcome {
    int status = -1;                    ///< 0 for a clean exit; -1 when it could not be started
    std::optional<std::string> output;  ///< standard output, none when there was none or not UTF-8
    std::optional<std::string> error;   ///< standard error, likewise
};

/// Runs `path` with `args`, feeding `input`, with exactly `environment` (empty: the caller's). The one
/// place where the engine starts a program. When the runner raises, the run is tried once more; an
/// exception of that second try propagates. Logs the command at debug level and its time at info level.
TaskOutcome launchTaskPath(const std::string& path, const std::vector<std::string>& args = {},
                           const std::optional<std::string>& input = std::nullopt,
                           const std::map<std::string, std::string>& environment = {});

struct RunCmdOptions {
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;  ///< empty: the caller's environment
    bool wantErrors = false;                         ///< append the error output to the answer
};

struct RunCmdResult {
    /// Standard output ("" when there was none); with wantErrors and some error output, that
    /// followed by a line feed and the error output.
    std::string output;
    int status = -1;
};

/// launchTaskPath without input, answering the output as one text.
RunCmdResult runCmd(const std::string& path, const RunCmdOptions& options = {});

/// launchd's listing of the job `label` ("launchctl list LABEL" under the root) when it knows the job
/// and says something about it; none otherwise, and none without running anything for an empty label.
std::optional<std::string> FindLaunchJob(std::string_view label);

/// The seconds from `start` to `end` as a decimal number text of the current locale, at most three
/// fraction digits.
std::string elapsedTime(Clock::TimePoint start, Clock::TimePoint end);

}  // namespace corvane::web
