/*
 * Identifies the process at the other end of a local socket and the program it runs. The peer is
 * held by a pidfd, which stays bound to one process, whereas a numeric id can pass to another. The
 * id is therefore looked up afresh from the pidfd for each use under /proc, and the pidfd is
 * tested again after the /proc folder is opened and after the executable has been hashed. Failures
 * of the lookup come back as errors, with ESRCH for a peer that has ended. The peer's groups are
 * read from the socket itself and need no pidfd.
 */
#include <CorvaneFoundation/Platform/PeerIdentity.h>

#include "Platform/Descriptor.h"

extern "C" {
#include <sys/pidfd.h>
}
#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>

#ifndef SO_PEERPIDFD
// Used only when the system headers do not define the option.
#define SO_PEERPIDFD 77
#endif
#ifndef SO_PEERGROUPS
#define SO_PEERGROUPS 59
#endif

namespace corvane {
namespace {

/// The id the process of `pidfd` has, from the pidfd's own description; -1 once it has been reaped.
pid_t pidOfPidfd(int pidfd) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", pidfd);
    std::ifstream info(path);
    std::string line;
    while (std::getline(info, line)) {
        constexpr std::string_view kKey = "Pid:";
        if (line.rfind(kKey, 0) != 0) continue;
        std::string_view rest = std::string_view(line).substr(kKey.size());
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        pid_t pid = -1;
        if (std::from_chars(rest.data(), rest.data() + rest.size(), pid).ec != std::errc()) return -1;
        return pid;
    }
    return -1;
}

/// The SHA-256 of what `fd` reads, taken as it streams by.
Result<Bytes> digestOfDescriptor(int fd) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return fail(errorFromErrno(ENOMEM, "SHA-256"));
    // The file is hashed in pieces of 64 KiB, so its size does not affect the memory used.
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errorFromErrno(errno, "read executable"));
        if (n == 0) break;
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n)) != 1)
            return fail(errorFromErrno(EIO, "SHA-256"));
    }
    // Sized for the largest digest OpenSSL has, then cut to the length it reports, 32 bytes for
    // SHA-256.
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return fail(errorFromErrno(EIO, "SHA-256"));
    digest.resize(length);
    return digest;
}

}  // namespace

// Takes ownership of the descriptor, which the destructor closes. A negative one is accepted and
// counts as a process that is not running.
PeerProcess::PeerProcess(int pidfd) : pidfd_(pidfd) {}

PeerProcess::~PeerProcess() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

std::shared_ptr<const PeerProcess> PeerProcess::ofSocketPeer(int socketFd) {
    int pidfd = -1;
    socklen_t length = sizeof pidfd;
    // Null stands for every failure, including a kernel that does not know the option.
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) != 0 || pidfd < 0) return nullptr;
    // The kernel hands the descriptor over without close-on-exec.
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    return std::make_shared<const PeerProcess>(pidfd);
}

bool PeerProcess::isRunning() const {
    // Signal 0 delivers nothing and only runs the kernel's checks, so a peer that this process may
    // not signal also gives false. The id must be positive as well, since a reaped process shows
    // -1.
    return pidfd_ >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd_, 0, nullptr, 0) == 0 && pidOfPidfd(pidfd_) > 0;
}

Result<PeerExecutable> PeerProcess::executable(bool withDigest) const {
    const pid_t pid = pidOfPidfd(pidfd_);
    if (pid <= 0) return fail(errorFromErrno(ESRCH, "peer process"));
    char folderPath[64];
    std::snprintf(folderPath, sizeof folderPath, "/proc/%d", static_cast<int>(pid));
    // O_PATH is enough, because the folder serves only as the starting point for the two lookups
    // of "exe" below.
    const Descriptor folder(::open(folderPath, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return fail(errorFromErrno(errno == ENOENT ? ESRCH : errno, "peer process"));
    // The folder was opened for the id the pidfd named. If that process still runs now, the id has
    // not passed to another, so the folder is the peer's; once it ends, reads through it fail.
    if (!isRunning()) return fail(errorFromErrno(ESRCH, "peer process"));
    PeerExecutable found;
    std::array<char, 4096> target{};
    const ssize_t length = ::readlinkat(folder.get(), "exe", target.data(), target.size() - 1);
    if (length < 0) return fail(errorFromErrno(errno, "peer executable"));
    // readlinkat writes no terminating null, so the length it returns sets the end of the path.
    found.path.assign(target.data(), static_cast<std::size_t>(length));
    if (!withDigest) return found;
    // Opens through the link in /proc, which leads to the running file itself even if its path has
    // since been removed or now names another file.
    const Descriptor exe(::openat(folder.get(), "exe", O_RDONLY | O_CLOEXEC));
    if (!exe) return fail(errorFromErrno(errno, "peer executable"));
    auto digest = digestOfDescriptor(exe.get());
    if (!digest) return fail(digest.error());
    // Hashing can take long, so a digest is handed out only if the peer is still there afterwards.
    if (!isRunning()) return fail(errorFromErrno(ESRCH, "peer process"));
    found.sha256 = std::move(*digest);
    return found;
}

std::vector<gid_t> socketPeerGroups(int socketFd) {
    std::vector<gid_t> groups(64);
    for (;;) {
        socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
            groups.resize(length / sizeof(gid_t));
            return groups;
        }
        // On ERANGE the kernel puts the needed size in bytes into length: for 100 groups the first
        // call offers 256 bytes, learns of 400, and the second call has room for all. A size that
        // is no larger than the one offered would repeat the same call for ever, so it ends the
        // loop. An empty result can thus mean a failure or a peer without groups.
        if (errno != ERANGE || length <= groups.size() * sizeof(gid_t)) return {};
        groups.resize(length / sizeof(gid_t));
    }
}

}  // namespace corvane
