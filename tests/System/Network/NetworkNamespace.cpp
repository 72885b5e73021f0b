/*
 * Gives a test its own network by running the test binary a second time. The first call forks,
 * moves the child into new namespaces and executes the same binary, filtered to the current test
 * and marked by an environment variable; the second call sees the mark, prepares the namespace and
 * lets the test body run. The parent only turns the child's exit status into a pass, failure or
 * skip. The peer class keeps one more namespace alive through a child blocked on a pipe.
 */
#include "NetworkNamespace.h"

#include "support/PeerLaunch.h"

#include <CorvaneFoundation/Platform/NetworkLinks.h>
#include <CorvaneFoundation/Platform/Root.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

extern char** environ;

namespace corvane::testing {
namespace {

// Only the presence of this variable is tested, not its value.
constexpr const char* kInsideVariable = "CORVANE_TEST_NETWORK_NAMESPACE";
constexpr int kNoNamespace = 77;

// Returns the raw wait status, which callers must decode with WIFEXITED and WEXITSTATUS. A signal
// that interrupts the wait restarts it.
int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

/// Inside the child: loopback up and a scratch root, made once per process.
void prepareInside() {
    const auto loopback = listLinks();
    ASSERT_TRUE(loopback) << loopback.error().description();
    for (const LinkInfo& link : *loopback)
        if (link.kind == LinkKind::Loopback) {
            ASSERT_TRUE(setLinkUp(link.index, true));
        }
    // Static, so that the exit handler can reach it without a capture. mkdtemp overwrites the X
    // characters in place, so a second call in one process would fail.
    static char scratch[] = "/tmp/corvane-network-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    setProductRoot(scratch);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    });
}

}  // namespace

bool inPrivateNetworkNamespace() {
    if (std::getenv(kInsideVariable)) {
        prepareInside();
        // A failed ASSERT leaves only prepareInside, so the failure has to be looked up here to
        // keep the test body from running.
        return !::testing::Test::HasFatalFailure();
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<std::string> environment{std::string(kInsideVariable) + "=1"};
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    // These pointers refer into the strings of environment, which must not change before the exec.
    // All of this is built before the fork because allocating in the child could deadlock.
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>("test_System"), const_cast<char*>(filter.c_str()), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe after forking a threaded process, up to the exec. The mount namespace
        // is made private before anything is mounted in it.
        if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) _exit(kNoNamespace);
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(1);
        execve("/proc/self/exe", argv, envp.data());
        _exit(1);
    }
    EXPECT_GT(pid, 0);
    const int status = waitFor(pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") {
            ADD_FAILURE() << "network namespaces need root";
        } else {
            // GTEST_SKIP returns without a value, which this bool function cannot do, hence the
            // void lambda.
            [] { GTEST_SKIP() << "network namespaces need root"; }();
        }
        return false;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test failed in its namespace";
    return false;
}

bool run(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runTool(argv) == 0;
}

PeerNamespace::PeerNamespace() {
    int ready[2], release[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        close(release[1]);
        const char ok = unshare(CLONE_NEWNET) == 0 ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        char byte;
        // Blocks until the parent closes its write end. The child closed its own copy above, as
        // otherwise the end of file would never come.
        while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    // With this copy closed, the read below ends even if the child dies before it reports.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char ok = 0;
    if (read(ready[0], &ok, 1) != 1 || !ok) ADD_FAILURE() << "no peer namespace";
    close(ready[0]);
}

PeerNamespace::~PeerNamespace() {
    // Closing the pipe releases the child, so it must come before the wait.
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitFor(pid_);
}

bool PeerNamespace::ip(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all{"-t", std::to_string(pid_), "-n", "/usr/sbin/ip"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run("/usr/bin/nsenter", all);
}

void bindFileOver(const std::filesystem::path& target, const std::string& contents) {
    const auto source = productRoot() / target.filename();
    // The temporary stream is closed at the end of this statement, so the contents are written
    // before the mount.
    std::ofstream(source) << contents;
    ASSERT_EQ(mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr), 0) << target;
}

}  // namespace corvane::testing
