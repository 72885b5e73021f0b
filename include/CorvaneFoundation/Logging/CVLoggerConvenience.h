#pragma once

#include <CorvaneFoundation/Logging/CVLogger.h>
#include <CorvaneFoundation/Platform/Format.h>

#include <string_view>

namespace corvane {

/// Formatted logging: `format`'s printf-style message (Platform/Format.h, so a mismatched argument is
/// converted, never misread) goes to `logger.logAtLevel(level, text)`. Thread-safe like the logger.

template <class... Args>
void logAtLevel(CVLogger& logger, int level, std::string_view fmt, const Args&... args) {
    logger.logAtLevel(level, format(fmt, args...));
}

/// One shortcut for each level, from 0 (emergency) to 7 (debug).
template <class... Args>
void logEmergency(CVLogger& logger, std::string_view fmt, const Args&... args) {
    logAtLevel(logger, 0, fmt, args...);
}
template <class... Args>
void logAlert(CVLogger& logger, std::string_view fmt, const Args&... args) {
    logAtLevel(logger, 1, fmt, args...);
}
template <class... Args>
void logCritical(CVLogger& logger, std::string_view fmt, const Args&... args) {
    logAtLevel(logger, 2, fmt, args...);
}
template <class... Args>
void logError(CVLogger& logger, std::string_view fmt, const Args&... args) {
    logAtLevel(logger, 3, fmt, args...);
}
template <class... Args>
void logWarning(CVLogger& logger, std::string_view fmt, const Args&... args) {
    logAtLevel(logger, 4, fmt, args...);
}
template <class... Args>
void logNotice(CVLogger& logger, std::string_view fmt, const Args&... args) {
    logAtLevel(logger, 5, fmt, args...);
}
template <class... Args>
void logInfo(CVLogger& logger, std::string_view fmt, const Args&... args) {
    logAtLevel(logger, 6, fmt, args...);
}
template <class... Args>
void logDebug(CVLogger& logger, std::string_view fmt, const Args&... args) {
    logAtLevel(logger, 7, fmt, args...);
}

}  // namespace corvane
