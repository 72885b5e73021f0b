#pragma once

#include <CorvaneFoundation/Platform/Error.h>

#include <string>

namespace corvane::web {

/// Starts the program at `path` without arguments and without waiting for it: the web apps' start
/// and stop commands, which may run for as long as they like.
///
/// The program runs as a grandchild in a session of its own, with the caller's environment, default
/// signal dispositions, an empty signal mask, "/dev/null" as its three standard descriptors and no
/// other descriptor of the caller. The intermediate child is reaped before this returns, and the
/// program itself is never the caller's child, so no zombie is left behind however long either runs.
///
/// Succeeds once the program has been executed; fails, with the reason, when it cannot be (a missing
/// or not executable file, no process left to fork). Blocks only until the exec; any thread may call.
[[nodiscard]] Result<void> startDetached(const std::string& path);

}  // namespace corvane::web
