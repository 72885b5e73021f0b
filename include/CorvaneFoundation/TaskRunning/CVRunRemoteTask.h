#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// Runs `command` with `arguments` on `server` as `userName` through /usr/bin/ssh, and blocks until it
/// has ended (CVRunTask, with no time limit).
///
/// The remote command line is the command as shell text, then each argument quoted so that it reaches
/// the command exactly as given. ssh logs in with keyboard-interactive first and asks once for the
/// password, which the library's askpass tool hands over; a server whose host key is not in the
/// system's or the user's known-hosts files is refused. A wrong password or an unknown host key thus
/// ends the run promptly with status 255.
///
/// `options` means what it means for CVRunTask; the askpass entries are added to a copy of its
/// environment, and ssh gets exactly those entries. The standard-error text comes back trimmed of white
/// space at both ends, null when that leaves nothing.
///
/// Status -500 (after a console line) when the user name or password is null; -1 when the askpass
/// set-up fails (its error is written to the console) or the user name or server could be read by ssh
/// as an option or a second destination. Nothing is run then. Thread-safe.
CORVANE_EXPORT CVRunTaskResult CVRunRemoteTask(const std::string& server, const std::optional<std::string>& userName,
                                               const std::optional<std::string>& password, const std::string& command,
                                               const std::vector<std::string>& arguments,
                                               const CVRunTaskOptions& options = {});

}  // namespace corvane
