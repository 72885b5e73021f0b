// Figures run-task-vs-posix-spawn and run-task-large-parent-vs-posix-spawn: running /bin/echo with its
// output collected through CVRunTask, against a bare posix_spawn, pipe, read and waitpid doing the same;
// the second with 1 GiB resident (touched) in the parent.

#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

// Declared outside the namespace so that it names the C library's variable. The peer passes it to
// posix_spawn, which gives the child this process's environment.
extern char** environ;

namespace corvane {
namespace {

/// 1 GiB, every page touched, held for the rest of the run.
void holdLargeResidentMemory() {
    // The lambda runs on the first call only, and the block is never freed. From then on every
    // benchmark in this process runs with the large parent.
    static const auto* block = [] {
        constexpr std::size_t kSize = std::size_t{1} << 30;
        auto* bytes = new char[kSize];
        // Memory fresh from new may have no physical pages behind it yet; writing to each byte
        // makes the kernel supply them.
        std::memset(bytes, 1, kSize);
        return bytes;
    }();
    benchmark::DoNotOptimize(block);
}

void ours(benchmark::State& state, bool largeParent) {
    if (largeParent) holdLargeResidentMemory();
    for (auto _ : state) {
        auto result = CVRunTask("/bin/echo", {"hello"});
        if (result.status != 0 || result.standardOutput != "hello\n") state.SkipWithError("echo failed");
    }
}

void peer(benchmark::State& state, bool largeParent) {
    if (largeParent) holdLargeResidentMemory();
    for (auto _ : state) {
        int out[2];
        // O_CLOEXEC closes both pipe ends in the child at exec. The copy that dup2 puts on
        // standard output does not carry the flag, so it is the only end echo keeps.
        if (pipe2(out, O_CLOEXEC) != 0) state.SkipWithError("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        char arg0[] = "/bin/echo", arg1[] = "hello";
        char* argv[] = {arg0, arg1, nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, "/bin/echo", &actions, nullptr, argv, environ) != 0) state.SkipWithError("spawn failed");
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own write end before reading: while any write end is open, read
        // waits for more instead of returning 0 at the end.
        close(out[1]);
        std::string collected;
        char buffer[4096];
        // Drains the pipe before waiting for the child. In the opposite order, a child with more
        // output than the pipe holds would block on its write and never exit.
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            collected.append(buffer, static_cast<std::size_t>(n));
        close(out[0]);
        int status = 0;
        // Reaps the child; otherwise each iteration would leave a zombie process behind.
        waitpid(pid, &status, 0);
        if (collected != "hello\n") state.SkipWithError("echo failed");
    }
}

// The small pair is registered before the large one and by default runs first, since the 1 GiB
// block stays once it has been touched.
BENCHMARK_CAPTURE(ours, small, false)->Name("BM_run-task-vs-posix-spawn/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(peer, small, false)->Name("BM_run-task-vs-posix-spawn/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, large, true)
    ->Name("BM_run-task-large-parent-vs-posix-spawn/ours")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(peer, large, true)
    ->Name("BM_run-task-large-parent-vs-posix-spawn/peer")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvane
