#include "Platform/PipeSignalGuard.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace corvane {
namespace {

bool pipeSignalPending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

// A write to a socket whose peer has gone fails with EPIPE inside the guard; the signal it raised is
// taken back, so the default action never ends the process once the mask is restored.
TEST(PipeSignalGuard, AWriteToAClosedPeerGivesEpipeAndLeavesNoSignal) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    close(ends[1]);
    {
        const PipeSignalGuard guard;
        errno = 0;
        EXPECT_EQ(::write(ends[0], "x", 1), -1);
        EXPECT_EQ(errno, EPIPE);
        EXPECT_TRUE(pipeSignalPending());
    }
    EXPECT_FALSE(pipeSignalPending());
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_EQ(sigismember(&mask, SIGPIPE), 0) << "the thread's mask is restored";
    close(ends[0]);
}

}  // namespace
}  // namespace corvane
