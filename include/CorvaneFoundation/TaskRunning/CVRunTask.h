#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct CVRunTaskOptions {
    /// Written to the child's standard input, which is then closed; none (or empty) gives end of file.
    std::optional<std::string> standardInput;
    /// Whether the outputs are handed back; they are read to the end either way.
    bool captureStandardOutput = true;
    bool captureStandardError = true;
    /// Empty: the child inherits the caller's environment. Otherwise exactly these variables, in key order.
    std::map<std::string, std::string> environment;
};

struct CVRunTaskResult {
    /// The exit code (0 to 255), the number of the signal that ended or stopped the child, or -1 when
    /// the path is no executable file or the run failed after the spawn.
    int status = -1;
    /// The child's outputs as UTF-8; null when not captured, not valid UTF-8, or the run failed.
    std::optional<std::string> standardOutput;
    std::optional<std::string> standardError;
};

/// Runs `path` with `arguments` (the path is also argument zero), feeds the input, collects both outputs,
/// and waits until the child has closed all three pipes. The child then has a short time to exit by
/// itself before whatever is left of its process group is killed and it is reaped.
///
/// The child starts a new session with default signal dispositions, an empty signal mask and no
/// descriptor of the caller's beyond the three pipes. Blocks the calling thread, with no time limit; any
/// number of threads may run tasks at once. A broken pipe never raises SIGPIPE in the caller.
///
/// Raises Exception "NSInternalInconsistencyException" with "couldn't spawn task: path = %@, errno %d"
/// when the pipes cannot be made (their errno) or the program cannot be started (errno -1).
CORVANE_EXPORT CVRunTaskResult CVRunTask(const std::string& path, const std::vector<std::string>& arguments,
                                         const CVRunTaskOptions& options = {});

}  // namespace corvane
