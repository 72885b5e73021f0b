#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Format.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The console log: the library's diagnostics. By default each line goes to standard error as
/// "<program>[<pid>] <line>" in one write. Thread-safe.
CORVANE_EXPORT void consoleLog(std::string_view line);

template <class... Args>
void consoleLogFormat(std::string_view fmt, const Args&... args) {
    consoleLog(format(fmt, args...));
}

/// Priorities of the system log, as syslog numbers them.
enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

/// Writes `line` to the system log (syslog, without touching the program's openlog settings). While a
/// ConsoleRedirection is in place the line goes to its sink as well, so tests can see it.
CORVANE_EXPORT void systemLog(LogPriority priority, std::string_view line);

using ConsoleSink = std::function<void(std::string_view line)>;

/// Sends console lines to `sink` instead, for as long as the token lives. Tokens nest: the newest one
/// wins, and destroying it restores the sink that was in place when it was made.
class CORVANE_EXPORT ConsoleRedirection {
public:
    explicit ConsoleRedirection(ConsoleSink sink);
    ~ConsoleRedirection();
    ConsoleRedirection(const ConsoleRedirection&) = delete;
    ConsoleRedirection& operator=(const ConsoleRedirection&) = delete;

private:
    ConsoleSink previous_;
};

/// Collects console lines while it lives; for tests.
class CORVANE_EXPORT ConsoleCapture {
public:
    ConsoleCapture();
    std::vector<std::string> lines() const;
    /// True when some line contains `text`.
    bool contains(std::string_view text) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    ConsoleRedirection redirection_;
};

}  // namespace corvane
