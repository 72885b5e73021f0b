#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

/// 127.0.0.1:`port`.
sockaddr_in loopbackAddress(int port);
/// A socket connected to 127.0.0.1:`port` (close-on-exec), or -1.
int connectToLoopback(int port);
/// A loopback port that nothing listens on now.
int freeLoopbackPort();

/// Starts a program for a test in a session of its own (some servers signal their whole group when
/// they stop), a name without a slash looked up in PATH, with no input and its output and errors
/// added to `log`; its id, or -1.
pid_t spawnLogged(const std::vector<std::string>& argv, const std::filesystem::path& log);
/// Waits for a child to end; its exit status, or -1 when it did not exit by itself.
int exitStatusOf(pid_t pid);

/// A process started for a test by spawnLogged; ended by its id when destroyed.
class SpawnedPeer {
public:
    SpawnedPeer(const std::vector<std::string>& argv, const std::filesystem::path& log);
    ~SpawnedPeer();
    SpawnedPeer(const SpawnedPeer&) = delete;
    SpawnedPeer& operator=(const SpawnedPeer&) = delete;
    bool started() const { return pid_ > 0; }
    /// Waits until `port` on 127.0.0.1 accepts, for up to ten seconds; false when the process ended.
    bool waitForPort(int port);

private:
    pid_t pid_ = -1;
};

/// Runs a program to its end; answers its exit status (-1 when it could not run) and its output.
int runTool(const std::vector<std::string>& argv, std::string* output = nullptr);

/// The PAM module that checks passwords against a file of its own (libpam-wrapper), when installed.
std::optional<std::filesystem::path> pamMatrixModule();

}  // namespace corvane::testing
