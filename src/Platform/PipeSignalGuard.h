#pragma once

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>

namespace corvane {

/// Keeps SIGPIPE away from the calling thread while it lives: a write in its scope to a pipe or socket
/// whose reader is gone fails with EPIPE instead of ending the process, and the signal that write raised
/// is taken back before the thread's mask is restored. Process-wide signal handling is never touched,
/// so libraries that write without MSG_NOSIGNAL (libldap, OpenSSL) can be called safely in its scope.
class PipeSignalGuard {
public:
    PipeSignalGuard() {
        sigemptyset(&pipeSignal_);
        sigaddset(&pipeSignal_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previous_);
        wasPending_ = isPending();
    }

    ~PipeSignalGuard() {
        const int savedErrno = errno;
        if (!wasPending_ && isPending()) {
            const timespec zero{};
            while (sigtimedwait(&pipeSignal_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = savedErrno;
    }

    PipeSignalGuard(const PipeSignalGuard&) = delete;
    PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

private:
    static bool isPending() {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }

    sigset_t pipeSignal_{};
    sigset_t previous_{};
    bool wasPending_ = false;
};

}  // namespace corvane
