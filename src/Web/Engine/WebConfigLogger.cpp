/*
 * Keeps the one process-wide logger and the table that ties numeric levels to system log
 * priorities and names. initWithLevel chooses the level; messages then reach logString, which
 * drops those above it and passes the rest on.
 */
#include "Web/Engine/WebConfigLogger.h"

#include <CorvaneFoundation/Platform/Console.h>

#include <utility>

namespace corvane::web {
namespace {

struct LevelName {
    std::int64_t level;
    LogPriority priority;
    std::string_view name;
};

constexpr LevelName kLevels[] = {
    {WebConfigLogger::kError, LogPriority::Error, "LOG_ERR"},
    {WebConfigLogger::kWarning, LogPriority::Warning, "LOG_WARNING"},
    {WebConfigLogger::kInfo, LogPriority::Info, "LOG_INFO"},
    {WebConfigLogger::kDebug, LogPriority::Debug, "LOG_DEBUG"},
};

const LevelName* findLevel(std::int64_t level) {
    for (const auto& entry : kLevels) {
        if (entry.level == level) return &entry;
    }
    return nullptr;
}

}  // namespace

WebConfigLogger& WebConfigLogger::defaultLogger() {
    // Never destroyed, so that work still running at exit can log.
    static WebConfigLogger* const logger = new WebConfigLogger();
    return *logger;
}

WebConfigLogger& WebConfigLogger::initWithLevel(std::int64_t level) {
    WebConfigLogger& logger = defaultLogger();
    const LevelName* known = findLevel(level);
    // Level 5, for example, has no row and becomes 3. This second lookup always succeeds, which
    // the dereference below relies on.
    if (!known) known = findLevel(kError);
    logger.setLevel(known->level);
    logger.logDebug("WebConfigLogger level = %i (%@)", known->level, known->name);
    return logger;
}

void WebConfigLogger::logString(std::int64_t level, std::string_view lineFormat, std::string_view message) {
    if (!accepts(level)) return;
    // An accepted level without a row, such as 5 under debug, is written with error priority.
    const LevelName* known = findLevel(level);
    systemLog(known ? known->priority : LogPriority::Error, format(lineFormat, message));
}

}  // namespace corvane::web
