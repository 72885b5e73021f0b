#include "Web/Engine/DetachedCommand.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace corvane::web {
namespace {

/// Closes a descriptor when it goes out of scope.
class OwnedDescriptor final {
public:
    explicit OwnedDescriptor(int fd = -1) : fd_(fd) {}
    ~OwnedDescriptor() { reset(); }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

/// Sends `errnum` to the parent and ends the forked process. Async-signal-safe.
[[noreturn]] void reportAndExit(int statusPipe, int errnum) {
    while (::write(statusPipe, &errnum, sizeof errnum) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

/// The grandchild, between fork and exec: only async-signal-safe calls, nothing allocated.
[[noreturn]] void execProgram(const char* path, char* const argv[], int devNull, int statusPipe) {
    ::setsid();
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
    sigset_t empty;
    ::sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target)
        if (::dup2(devNull, target) < 0) reportAndExit(statusPipe, errno);
    // Everything above the three standard descriptors closes at the exec, the status pipe with it.
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(path, argv, environ);
    reportAndExit(statusPipe, errno);
}

/// Waits for the intermediate child, which exits as soon as it has forked the grandchild.
void reapIntermediate(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

/// The errno that the grandchild reported, or 0 once its exec closed the pipe without a word.
int readExecOutcome(int statusPipe) {
    int errnum = 0;
    ssize_t got = 0;
    do {
        got = ::read(statusPipe, &errnum, sizeof errnum);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return 0;
    return got == static_cast<ssize_t>(sizeof errnum) ? errnum : EIO;
}

}  // namespace

Result<void> startDetached(const std::string& path) {
    OwnedDescriptor devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (devNull.get() < 0) return fail(errorFromErrno(errno, "open /dev/null"));
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return fail(errorFromErrno(errno, "pipe2"));
    OwnedDescriptor statusRead(pipeEnds[0]);
    OwnedDescriptor statusWrite(pipeEnds[1]);

    std::string argumentZero = path;
    char* const argv[] = {argumentZero.data(), nullptr};

    const pid_t child = ::fork();
    if (child < 0) return fail(errorFromErrno(errno, "fork"));
    if (child == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) execProgram(path.c_str(), argv, devNull.get(), statusWrite.get());
        if (grandchild < 0) reportAndExit(statusWrite.get(), errno);
        ::_exit(0);
    }
    statusWrite.reset();
    reapIntermediate(child);
    if (const int errnum = readExecOutcome(statusRead.get()); errnum != 0)
        return fail(errorFromErrno(errnum, "exec " + path));
    return {};
}

}  // namespace corvane::web
