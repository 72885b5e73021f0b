#pragma once

#include <CorvaneFoundation/Logging/CVLogger.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Format.h>

#include <string>
#include <string_view>

namespace corvane {

/// The entry of the logging macros: logs `message` at `level` through `logger`, or the shared logger
/// when it is null, with the last component of `sourcePath` (which may be null) as the file name and
/// `line` as its decimal text. Thread-safe.
CORVANE_EXPORT void CVLoggerLogMessage(CVLogger* logger, int level, const char* sourcePath, int line,
                                       std::string_view message);

/// The same with a printf-style format (Platform/Format.h); a null format logs an empty message.
template <class... Args>
void CVLoggerLog(CVLogger* logger, int level, const char* sourcePath, int line, const char* fmt, const Args&... args) {
    CVLoggerLogMessage(logger, level, sourcePath, line, fmt ? format(fmt, args...) : std::string());
}

}  // namespace corvane

/// Logs a formatted message at `level` through the shared logger, with the caller's file and line:
/// `CV_LOG(3, "Cannot read %@", path)`.
#define CV_LOG(level, ...) ::corvane::CVLoggerLog(nullptr, (level), __FILE__, __LINE__, __VA_ARGS__)
