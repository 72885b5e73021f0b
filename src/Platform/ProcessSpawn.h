#pragma once

#include <CorvaneFoundation/Platform/Error.h>

#include <sys/types.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace corvane {

/// What a new process takes from ours.
struct SpawnOptions {
    /// Its whole environment; null: ours.
    const std::map<std::string, std::string>* environment = nullptr;
    /// The descriptors that become its standard input, output and error; a negative one: ours.
    std::array<int, 3> streams{-1, -1, -1};
    /// Looks a program name without a slash up in PATH.
    bool searchPath = false;
};

/// Starts `path`, its `arguments` after its name, in a new session of its own (so that its whole group
/// can be signalled), with every signal at its default action, an empty signal mask, and no descriptor
/// of ours but the streams. A program that cannot be run fails here: posix_spawn reports a failed exec
/// itself.
Result<pid_t> spawnProcess(const std::string& path, const std::vector<std::string>& arguments,
                           const SpawnOptions& options = {});

}  // namespace corvane
