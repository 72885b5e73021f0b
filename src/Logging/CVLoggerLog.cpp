#include <CorvaneFoundation/Logging/CVLoggerLog.h>

#include <memory>
#include <optional>

namespace corvane {

void CVLoggerLogMessage(CVLogger* logger, int level, const char* sourcePath, int line, std::string_view message) {
    std::shared_ptr<CVLogger> shared;
    if (!logger) {
        shared = CVLogger::sharedLogger();
        logger = shared.get();
        if (!logger) return;
    }
    std::optional<std::string_view> filename;
    if (sourcePath) {
        const std::string_view path = sourcePath;
        const std::size_t slash = path.rfind('/');
        filename = slash == std::string_view::npos ? path : path.substr(slash + 1);
    }
    const std::string lineNumber = std::to_string(line);
    logger->logAtLevel(level, message, filename, lineNumber);
}

}  // namespace corvane
