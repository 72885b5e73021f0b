#pragma once

#include <CorvaneFoundation/Platform/Format.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::web {

/// The web engine's logger: one process-wide object that writes lines to the system log, each
/// prefixed with its level ("CVWebConfig:ERROR: " and so on). A message whose level is numerically
/// greater than the logger's is dropped before its text is made. Levels are the system log's
/// severities: 3 error, 4 warning, 6 information, 7 debug. Thread-safe.
class WebConfigLogger {
public:
    static constexpr std::int64_t kError = 3;
    static constexpr std::int64_t kWarning = 4;
    static constexpr std::int64_t kInfo = 6;
    static constexpr std::int64_t kDebug = 7;

    /// The process-wide logger, made on first use at level 3. Never destroyed.
    static WebConfigLogger& defaultLogger();

    /// Sets the default logger's level to `level` when it is 3, 4, 6 or 7, else to 3, and writes a
    /// debug line naming the level ("WebConfigLogger level = 7 (LOG_DEBUG)"). Returns the logger.
    static WebConfigLogger& initWithLevel(std::int64_t level);

    std::int64_t level() const { return level_.load(std::memory_order_relaxed); }
    void setLevel(std::int64_t level) { level_.store(level, std::memory_order_relaxed); }

    /// Whether a message of `level` would be written.
    bool accepts(std::int64_t level) const { return level <= this->level(); }

    /// `fmt` filled with `args` (format, Format.h), written at the named level.
    template <class... Args>
    void logError(std::string_view fmt, const Args&... args) {
        logFormatted(kError, "CVWebConfig:ERROR: %s", fmt, args...);
    }
    template <class... Args>
    void logWarning(std::string_view fmt, const Args&... args) {
        logFormatted(kWarning, "CVWebConfig:WARNING: %s", fmt, args...);
    }
    template <class... Args>
    void logInfo(std::string_view fmt, const Args&... args) {
        logFormatted(kInfo, "CVWebConfig:INFO: %s", fmt, args...);
    }
    template <class... Args>
    void logDebug(std::string_view fmt, const Args&... args) {
        logFormatted(kDebug, "CVWebConfig:DEBUG: %s", fmt, args...);
    }
    /// A debug line that is switched off: writes nothing.
    template <class... Args>
    void logDebugOff(std::string_view, const Args&...) {}

    /// Writes `lineFormat` filled with `message` when `level` is accepted.
    void logString(std::int64_t level, std::string_view lineFormat, std::string_view message);

private:
    WebConfigLogger() = default;

    template <class... Args>
    void logFormatted(std::int64_t level, std::string_view lineFormat, std::string_view fmt, const Args&... args) {
        if (accepts(level)) logString(level, lineFormat, format(fmt, args...));
    }

    std::atomic<std::int64_t> level_{kError};
};

/// Shorthands for the default logger's four levels.
template <class... Args>
void webLogError(std::string_view fmt, const Args&... args) {
    WebConfigLogger::defaultLogger().logError(fmt, args...);
}
template <class... Args>
void webLogWarning(std::string_view fmt, const Args&... args) {
    WebConfigLogger::defaultLogger().logWarning(fmt, args...);
}
template <class... Args>
void webLogInfo(std::string_view fmt, const Args&... args) {
    WebConfigLogger::defaultLogger().logInfo(fmt, args...);
}
template <class... Args>
void webLogDebug(std::string_view fmt, const Args&... args) {
    WebConfigLogger::defaultLogger().logDebug(fmt, args...);
}

}  // namespace corvane::web
