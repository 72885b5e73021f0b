#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace corvane {

/// The executable a process runs, read while the process is known to be the one meant.
struct PeerExecutable {
    std::string path;  ///< as the kernel names it; " (deleted)" when the file has been removed
    Bytes sha256;      ///< the digest of the file's content; empty when not asked for
};

/// A process held by a pidfd: it names the process it was taken from and no later process that gets
/// the same id. Closes its descriptor when destroyed. Thread-safe.
class CORVANE_EXPORT PeerProcess {
public:
    /// Takes over `pidfd`, a pidfd of a process (close-on-exec).
    explicit PeerProcess(int pidfd);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    /// The pidfd of the process at the other end of a connected Unix socket, taken by the kernel with
    /// the connection (SO_PEERPIDFD); none when the kernel cannot give one.
    static std::shared_ptr<const PeerProcess> ofSocketPeer(int socketFd);

    /// True while the process runs (a zombie counts as ended).
    bool isRunning() const;

    /// The executable the process runs now, with its digest when `withDigest`. Fails with ESRCH once
    /// the process has ended, so that a later process with the same id is never read in its place.
    [[nodiscard]] Result<PeerExecutable> executable(bool withDigest = true) const;

    int descriptor() const { return pidfd_; }

private:
    const int pidfd_;
};

/// The groups of the process at the other end of a connected Unix socket, as the kernel took them
/// with the connection (SO_PEERGROUPS): the supplementary groups; empty when there are none.
CORVANE_EXPORT std::vector<gid_t> socketPeerGroups(int socketFd);

}  // namespace corvane
