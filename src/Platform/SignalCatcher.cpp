/*
 * Counts caught signals and wakes a reader through a pipe. The first acquire of a signal installs
 * the shared handler, and the last release puts the previous action back. A reader waits on
 * pipeReadEnd, then calls drainPipe before takeCount: in the other order, a signal arriving in
 * between could lose its wake-up byte while its count stayed behind.
 */
#include "Platform/SignalCatcher.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

namespace corvane::SignalCatcher {
namespace {

// Constant-initialised, so that the handler may read them at any time.
std::atomic<int> pipeWriteEnd{-1};
std::array<std::atomic<std::uint64_t>, NSIG> counts{};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

extern "C" void countSignal(int signo) {
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    counts[static_cast<std::size_t>(signo)].fetch_add(1, std::memory_order_relaxed);
    const char byte = 0;
    const int fd = pipeWriteEnd.load(std::memory_order_relaxed);
    if (fd >= 0) (void)!::write(fd, &byte, 1);  // a full pipe already holds a wake-up
    errno = savedErrno;
}

struct Catching {
    int users = 0;
    struct sigaction previous {};
};

struct Catcher {
    std::mutex mutex;
    std::map<int, Catching> catching;
    int readEnd = -1;
};

Catcher& catcher() {
    static auto* instance = [] {
        auto* made = new Catcher;  // never destroyed: the handler may run during teardown
        int ends[2];
        // Non-blocking ends keep the handler from stalling on a full pipe and let drainPipe stop
        // at an empty one.
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            made->readEnd = ends[0];
            pipeWriteEnd.store(ends[1]);
        }
        return made;
    }();
    return *instance;
}

}  // namespace

int pipeReadEnd() {
    return catcher().readEnd;
}

Result<void> acquire(int signo) {
    if (signo <= 0 || signo >= NSIG) return fail(errorFromErrno(EINVAL, "Cannot watch signal"));
    Catcher& state = catcher();
    if (state.readEnd < 0) return fail(errorFromErrno(EMFILE, "Cannot make the signal pipe"));
    std::lock_guard guard(state.mutex);
    Catching& entry = state.catching[signo];
    if (entry.users == 0) {
        struct sigaction action {};
        action.sa_handler = countSignal;
        // Interrupted system calls that can be restarted go on instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (::sigaction(signo, &action, &entry.previous) != 0) {
            const int error = errno;
            // Looking up the signal created the entry; without this, one with no users would stay
            // behind.
            state.catching.erase(signo);
            return fail(errorFromErrno(error, "Cannot catch signal"));
        }
        counts[static_cast<std::size_t>(signo)].store(0);
    }
    ++entry.users;
    return {};
}

void release(int signo) {
    Catcher& state = catcher();
    std::lock_guard guard(state.mutex);
    auto at = state.catching.find(signo);
    if (at == state.catching.end() || --at->second.users > 0) return;
    struct sigaction current {};
    // Restores only when this handler is still installed, so one set later by other code is kept.
    // sa_handler is meaningful only without SA_SIGINFO.
    if (::sigaction(signo, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == countSignal)
        ::sigaction(signo, &at->second.previous, nullptr);
    state.catching.erase(at);
}

void drainPipe() {
    char buffer[256];
    while (::read(catcher().readEnd, buffer, sizeof buffer) > 0) {
    }
}

std::uint64_t takeCount(int signo) {
    if (signo <= 0 || signo >= NSIG) return 0;
    // Reads and clears in one step, so a signal arriving meanwhile is counted next time.
    return counts[static_cast<std::size_t>(signo)].exchange(0);
}

}  // namespace corvane::SignalCatcher
