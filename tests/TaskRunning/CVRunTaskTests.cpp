#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <CorvaneFoundation/Platform/Exception.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace corvane {
namespace {

CVRunTaskResult shell(const std::string& script, CVRunTaskOptions options = {}) {
    return CVRunTask("/bin/sh", {"-c", script}, options);
}

/// True when `pid` has ended (gone, or a zombie waiting for its new parent).
bool hasEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const auto close = text.rfind(')');
    return close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z';
}

TEST(CVRunTask, ReturnsTheStatusAndBothOutputs) {
    struct Case {
        const char* script;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {"echo hello; echo oops >&2", 0, "hello\n", "oops\n"},
        {"exit 9", 9, "", ""},
        {"kill -9 $$", 9, "", ""},
        {"kill -TERM $$", SIGTERM, "", ""},
        {"exit 255", 255, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto result = shell(c.script);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.standardOutput, c.out);
        EXPECT_EQ(result.standardError, c.err);
    }
}

TEST(CVRunTask, FeedsStandardInput) {
    EXPECT_EQ(CVRunTask("/bin/cat", {}, {.standardInput = "abc"}).standardOutput, "abc");
    EXPECT_EQ(CVRunTask("/bin/cat", {}, {.standardInput = ""}).standardOutput, "");
    EXPECT_EQ(CVRunTask("/bin/cat", {}).standardOutput, "");

    const std::string big(64 << 20, 'x');
    const auto result = CVRunTask("/bin/cat", {}, {.standardInput = big});
    EXPECT_EQ(result.status, 0);
    ASSERT_TRUE(result.standardOutput);
    EXPECT_EQ(result.standardOutput->size(), big.size());
}

TEST(CVRunTask, SurvivesAChildThatClosesItsInputEarly) {
    const std::string big(8 << 20, 'y');
    const auto result = shell("exec 0<&-; echo done", {.standardInput = big});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardOutput, "done\n");
}

TEST(CVRunTask, LetsAChildThatClosedItsOutputExitByItself) {
    const auto result = shell("exec >&- 2>&-; sleep 0.05; exit 3");
    EXPECT_EQ(result.status, 3);
}

TEST(CVRunTask, KillsWhatTheChildLeftInItsGroup) {
    const auto result = shell("sleep 1000 >/dev/null 2>&1 & echo $!");
    ASSERT_EQ(result.status, 0);
    const pid_t background = std::stoi(*result.standardOutput);
    // SIGKILL has been sent; its delivery may take a moment on a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!hasEnded(background) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(hasEnded(background));
}

TEST(CVRunTask, StartsAFreshSessionWithDefaultSignalsAndNoInheritedDescriptors) {
    const int leaked = open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
    ASSERT_GE(leaked, 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR1, &ignore, &previous);
    sigset_t blocked, saved;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &blocked, &saved);

    const auto result = shell(
        "read pid x x x x sid rest < /proc/$$/stat; [ \"$pid\" = \"$sid\" ] && echo session;"
        // The shell reads its own status with builtins: while it waits for a child it blocks signals.
        "while read key value; do case $key in SigIgn:|SigBlk:) printf '%s\\t%s\\n' $key $value;; esac;"
        "done < /proc/$$/status; echo descriptors:; ls /proc/$$/fd");

    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    sigaction(SIGUSR1, &previous, nullptr);
    close(leaked);
    ASSERT_EQ(result.status, 0);
    const std::string& out = *result.standardOutput;
    EXPECT_NE(out.find("session\n"), std::string::npos) << out;
    const auto ignored = out.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos);
    EXPECT_EQ(std::stoull(out.substr(ignored + 8, 16), nullptr, 16) & 0x7fffffffu, 0u) << out;  // signals 1 to 31
    EXPECT_NE(out.find("SigBlk:\t0000000000000000"), std::string::npos) << out;
    const auto listed = out.find("descriptors:\n");
    ASSERT_NE(listed, std::string::npos) << out;
    EXPECT_EQ(out.substr(listed), "descriptors:\n0\n1\n2\n") << out;
}

TEST(CVRunTask, EnvironmentIsExactlyTheGivenOneOrInherited) {
    EXPECT_EQ(CVRunTask("/usr/bin/env", {}, {.environment = {{"ONLY", "one value"}}}).standardOutput,
              "ONLY=one value\n");
    EXPECT_NE(CVRunTask("/usr/bin/env", {}).standardOutput->find("PATH="), std::string::npos);
}

TEST(CVRunTask, OutputThatIsNotUtf8GivesNoText) {
    const auto result = shell("printf '\\377'; printf '\\377' >&2", {.captureStandardError = false});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.standardOutput);
    EXPECT_FALSE(result.standardError);

    // Output that is not handed back is still read to the end: the child never blocks on a full pipe.
    const auto discarded = shell("head -c 1048576 /dev/zero >&2; echo ok", {.captureStandardError = false});
    EXPECT_EQ(discarded.status, 0);
    EXPECT_EQ(discarded.standardOutput, "ok\n");
}

TEST(CVRunTask, RefusesWhatCannotRun) {
    const auto folder = std::filesystem::temp_directory_path() / ("run-task-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto plain = folder / "plain", garbage = folder / "garbage";
    std::ofstream(plain) << "#!/bin/sh\necho hi\n";
    std::ofstream(garbage) << "\x7f\x01\x02 not a program";
    std::filesystem::permissions(garbage, std::filesystem::perms::owner_all);

    EXPECT_EQ(CVRunTask(plain, {}).status, -1);
    EXPECT_EQ(CVRunTask("", {}).status, -1);
    EXPECT_EQ(CVRunTask(folder, {}).status, -1);
    try {
        (void)CVRunTask(garbage, {});
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
        EXPECT_EQ(e.reason(), "couldn't spawn task: path = " + garbage.string() + ", errno -1");
    }
    std::filesystem::remove_all(folder);
}

TEST(CVRunTask, WorksWithDescriptorsAbove1024) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 1200) GTEST_SKIP() << "descriptor limit too low";
    const rlimit saved = limit;
    limit.rlim_cur = 1200;
    setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> filler;
    for (int fd = open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0 && fd < 1100;
         fd = open("/dev/null", O_RDONLY | O_CLOEXEC))
        filler.push_back(fd);
    const auto result = CVRunTask("/bin/echo", {"high"});
    for (int fd : filler) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardOutput, "high\n");
}

TEST(CVRunTask, RunsFromManyThreadsAndLeavesNothingBehind) {
    const auto descriptorsBefore = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&good, t] {
            for (int i = 0; i < 10; ++i) {
                const auto result = CVRunTask("/bin/echo", {std::to_string(t)});
                if (result.status == 0 && result.standardOutput == std::to_string(t) + "\n") ++good;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good, 160);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}), descriptorsBefore);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child left to reap
}

}  // namespace
}  // namespace corvane
