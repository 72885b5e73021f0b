// Figures log-window-vs-lnav and log-window-growth: loading the newest 2,000 entries of a 100 MB
// syslog-format log into a log message set, against lnav showing the same window (`lnav -n -c
// ':goto -2000'`), and against the same load of a 1 MB log. Reading from the end only as far as the
// window needs gives a growth near 1. The logs are made in a temporary folder at the first use and
// removed at exit.

#include <CorvaneFoundation/Logging/CVLogFileParser.h>
#include <CorvaneFoundation/Logging/CVLogMessageSet.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace corvane {
namespace {

constexpr std::uint64_t kWindow = 2000;

/// A scratch folder holding both logs, removed when the program exits.
class Logs {
public:
    Logs() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-log-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        write(large(), 100u << 20);
        write(small(), 1u << 20);
    }
    ~Logs() { std::filesystem::remove_all(folder_); }

    std::string large() const { return (folder_ / "large.log").string(); }
    std::string small() const { return (folder_ / "small.log").string(); }
    const std::filesystem::path& folder() const { return folder_; }

private:
    /// Entries ten to a second, the newest an hour before now, about 110 bytes each.
    static void write(const std::string& path, std::size_t bytes) {
        std::ofstream out(path, std::ios::binary);
        auto count = bytes / 110;
        auto newest = std::time(nullptr) - 3600;
        std::string line;
        for (std::size_t i = 0; i < count; ++i) {
            std::time_t when = newest - static_cast<std::time_t>((count - 1 - i) / 10);
            std::tm parts{};
            localtime_r(&when, &parts);
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &parts);
            line = stamp;
            line += " server com.corvane.daemon[" + std::to_string(1000 + i % 500) + "]: request " + std::to_string(i) +
                    " served from the cache in 12 ms, status 200 OK";
            line.resize(std::max<std::size_t>(line.size(), 109), ' ');
            out << line << '\n';
        }
    }

    std::filesystem::path folder_;
};

const Logs& logs() {
    static const Logs instance;
    return instance;
}

void load(benchmark::State& state, bool large) {
    const auto& file = large ? logs().large() : logs().small();
    ConsoleRedirection quiet([](std::string_view) {});
    for (auto _ : state) {
        CVLogMessageSet set(file, std::make_unique<CVLogFileParser>());
        if (set.numberOfMessages() != kWindow) state.SkipWithError("the window is not full");
    }
}

void lnav(benchmark::State& state) {
    const auto& file = logs().large();
    CVRunTaskOptions options{
        .captureStandardOutput = false,
        .captureStandardError = false,
        .environment = {{"HOME", logs().folder().string()}, {"PATH", "/usr/bin:/bin"}, {"TERM", "dumb"}}};
    for (auto _ : state) {
        auto result = CVRunTask("/usr/bin/lnav", {"-n", "-c", ":goto -2000", file}, options);
        if (result.status != 0) state.SkipWithError("lnav failed");
    }
}

BENCHMARK_CAPTURE(load, large, true)->Name("BM_log-window-vs-lnav/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(lnav)->Name("BM_log-window-vs-lnav/peer")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(load, large, true)->Name("BM_log-window-growth/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load, small, false)->Name("BM_log-window-growth/peer")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
