// g++ 12 warns falsely inside <regex> when building with the address sanitizer.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <CorvaneFoundation/Logging/CVLogger.h>
#include <CorvaneFoundation/Logging/CVLoggerConvenience.h>
#include <CorvaneFoundation/Logging/CVLoggerLog.h>

#include "support/SyslogScratch.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <syslog.h>

#include <atomic>
#include <cstdarg>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

// The program's own syslog settings must stay the program's: these stand in for the C library's
// functions (calls from the library reach them first) and count every call while counting is on.
namespace {
std::atomic<bool> countingSyslogCalls{false};
std::atomic<int> syslogCalls{0};
}  // namespace

extern "C" void openlog(const char* ident, int option, int facility) {
    if (countingSyslogCalls) ++syslogCalls;
    using Real = void (*)(const char*, int, int);
    reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "openlog"))(ident, option, facility);
}
extern "C" void closelog() {
    if (countingSyslogCalls) ++syslogCalls;
    reinterpret_cast<void (*)()>(::dlsym(RTLD_NEXT, "closelog"))();
}
extern "C" void vsyslog(int priority, const char* format, va_list arguments) {
    if (countingSyslogCalls) ++syslogCalls;
    using Real = void (*)(int, const char*, va_list);
    reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "vsyslog"))(priority, format, arguments);
}
extern "C" void syslog(int priority, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsyslog(priority, format, arguments);
    va_end(arguments);
}

namespace corvane {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Logger : public ::testing::Test {
protected:
    std::shared_ptr<CVLogger> makeLogger(CVLogger::Options options) {
        auto logger = CVLogger::make(options);
        EXPECT_TRUE(logger) << logger.error().description();
        return logger ? *logger : nullptr;
    }
    /// Waits for the logger's queue: a getter runs after everything submitted before it.
    static void settle(CVLogger& logger) { (void)logger.destinationPaths(); }

    SyslogScratch daemon_;
};

TEST_F(Logger, LinesFromManyThreadsArriveWholeAndEscapedEverywhere) {
    constexpr int kThreads = 8;
    constexpr int kMessages = 200;
    const auto path = daemon_.root() / "many.log";
    StderrCapture stderrCapture;
    auto logger = makeLogger({.sender = "stress", .systemMaximumLevel = 7, .stderrLoggingEnabled = true});
    logger->addDestinationWithPath(path.string());

    std::vector<std::string> datagrams;
    std::thread reader([&] {
        while (datagrams.size() < kThreads * kMessages) {
            auto datagram = daemon_.receive();
            if (!datagram) return;
            datagrams.push_back(std::move(*datagram));
        }
    });
    countingSyslogCalls = true;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int m = 0; m < kMessages; ++m) logNotice(*logger, "thread %d message %d\nforged line\x07", t, m);
        });
    for (auto& thread : threads) thread.join();
    reader.join();
    countingSyslogCalls = false;
    settle(*logger);
    stderrCapture.restore();

    EXPECT_EQ(syslogCalls, 0) << "the library called the C library's syslog functions";
    const std::regex message(R"(.*\] <Notice>:? thread (\d) message (\d+)\\nforged line\\x07)");
    auto check = [&](const std::vector<std::string>& lines, const char* where) {
        ASSERT_EQ(lines.size(), std::size_t{kThreads * kMessages}) << where;
        std::map<int, int> next;
        for (const std::string& line : lines) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, message)) << where << ": " << line;
            EXPECT_EQ(std::stoi(match[2]), next[std::stoi(match[1])]++) << where << ": " << line;
        }
    };
    check(linesOf(fileText(path)), "file");
    check(linesOf(stderrCapture.text()), "standard error");
    std::vector<std::string> sent;
    const std::regex datagram(R"(<13>[A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d stress\[\d+\]: (.*))");
    for (const std::string& d : datagrams) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(d, match, datagram)) << d;
        sent.push_back("x] <Notice> " + match[1].str());
    }
    check(sent, "system log");

    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(Logger, EchoShowsTheSourceFileOnlyWithDebugInfo) {
    StderrCapture stderrCapture;
    auto logger = makeLogger({.sender = "tool", .debugInfoEnabled = true, .stderrLoggingEnabled = true});
    CVLoggerLog(logger.get(), 4, "/x/y/Main.m", 42, "low on %@", "disk");
    logger->setDebugInfoEnabled(false);
    CVLoggerLog(logger.get(), 4, "/x/y/Main.m", 42, nullptr);
    stderrCapture.restore();

    const auto lines = linesOf(stderrCapture.text());
    ASSERT_EQ(lines.size(), 2u);
    const std::string pid = std::to_string(::getpid());
    const std::regex withSource(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{4} tool\[)" + pid +
                                R"(:(main)?\] \{Main\.m:42\} <Warning> low on disk)");
    EXPECT_TRUE(std::regex_match(lines[0], withSource)) << lines[0];
    // The thread shows as "main" once the process has a second thread.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(.* tool\[)" + pid + R"(:(main)?\] <Warning> )"))) << lines[1];
    EXPECT_EQ(lines[1].find('{'), std::string::npos);
}

TEST_F(Logger, DefaultLevelsEchoInfoButKeepItFromTheSystemLog) {
    StderrCapture stderrCapture;
    CVLogger::Options options = CVLogger::defaultOptions();
    EXPECT_EQ(options.systemMaximumLevel, 5);
    EXPECT_EQ(options.stderrMaximumLevel, 7);
    EXPECT_TRUE(options.systemLoggingEnabled);
    options.stderrLoggingEnabled = true;
    auto logger = makeLogger(options);
    logInfo(*logger, "details");
    EXPECT_TRUE(daemon_.empty());
    logError(*logger, "trouble");
    stderrCapture.restore();
    EXPECT_NE(stderrCapture.text().find("<Info> details"), std::string::npos);
    auto datagram = daemon_.receive();
    ASSERT_TRUE(datagram);
    EXPECT_TRUE(datagram->ends_with("]: trouble")) << *datagram;
}

TEST_F(Logger, DuplicateDestinationsCloseWithTheirLastRemoval) {
    const auto path = (daemon_.root() / "twice.log").string();
    auto logger = makeLogger({});
    logger->addDestinationWithPath(path, 5);
    logger->addDestinationWithPath(path, 7);  // counted only: the level stays 5
    EXPECT_EQ(logger->maximumLevelForDestinationWithPath(path), 5);
    logger->removeDestinationWithPath(path);
    logNotice(*logger, "still open");
    logger->removeDestinationWithPath(path);
    logNotice(*logger, "closed");
    EXPECT_TRUE(logger->destinationPaths().empty());
    const auto lines = linesOf(fileText(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("<Notice>: still open")) << lines[0];
}

TEST_F(Logger, DestinationLevelsFilterTheirFiles) {
    const auto path = (daemon_.root() / "levels.log").string();
    auto logger = makeLogger({});
    logger->addDestinationWithPath(path);
    logger->setMaximumLevel(3, path);
    logger->setMaximumLevel(3, "/unknown.log");
    EXPECT_EQ(logger->maximumLevelForDestinationWithPath(path), 3);
    EXPECT_EQ(logger->maximumLevelForDestinationWithPath("/unknown.log"), 0);
    EXPECT_EQ(logger->destinationPaths(), std::vector<std::string>{path});
    logWarning(*logger, "quiet");
    logError(*logger, "loud");
    settle(*logger);
    const auto lines = linesOf(fileText(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("<Error>: loud")) << lines[0];
}

TEST_F(Logger, SystemLoggingOffAndOnKeepsTheFiles) {
    const auto path = (daemon_.root() / "kept.log").string();
    auto logger = makeLogger({});
    logger->addDestinationWithPath(path);
    logger->setSystemLoggingEnabled(false);
    EXPECT_FALSE(logger->systemLoggingEnabled());
    logError(*logger, "only in the file");
    EXPECT_TRUE(daemon_.empty());
    logger->setSystemLoggingEnabled(true);
    logError(*logger, "everywhere");
    auto datagram = daemon_.receive();
    ASSERT_TRUE(datagram);
    EXPECT_TRUE(datagram->ends_with("]: everywhere")) << *datagram;
    EXPECT_EQ(linesOf(fileText(path)).size(), 2u);
}

TEST_F(Logger, ReportsAFileItCannotOpenToTheSystemLog) {
    auto logger = makeLogger({.facility = "daemon"});
    logger->addDestinationWithPath((daemon_.root() / "missing" / "x.log").string());
    auto datagram = daemon_.receive();
    ASSERT_TRUE(datagram);
    EXPECT_TRUE(datagram->starts_with("<27>")) << *datagram;  // daemon (3) * 8 + error (3)
    EXPECT_TRUE(datagram->ends_with("]: Cannot open logfile " + (daemon_.root() / "missing" / "x.log").string() +
                                    ": No such file or directory"))
        << *datagram;
    EXPECT_TRUE(logger->destinationPaths().empty());
}

TEST_F(Logger, SettingsReadBack) {
    auto logger = makeLogger({.sender = "a"});
    EXPECT_EQ(logger->sender(), "a");
    EXPECT_EQ(logger->facility(), std::nullopt);
    logger->setSender(std::nullopt);
    logger->setFacility("local7");
    logger->setSystemMaximumLevel(2);
    logger->setStderrMaximumLevel(1);
    logger->setStderrLoggingEnabled(true);
    EXPECT_EQ(logger->sender(), std::nullopt);
    EXPECT_EQ(logger->facility(), "local7");
    EXPECT_EQ(logger->systemMaximumLevel(), 2);
    EXPECT_EQ(logger->stderrMaximumLevel(), 1);
    EXPECT_TRUE(logger->stderrLoggingEnabled());
    logger->setStderrLoggingEnabled(false);
    logCritical(*logger, "critical");
    auto datagram = daemon_.receive();
    ASSERT_TRUE(datagram);
    EXPECT_TRUE(datagram->starts_with("<186>")) << *datagram;  // local7 (23) * 8 + critical (2)
    logError(*logger, "above the maximum");
    EXPECT_TRUE(daemon_.empty());
}

TEST_F(Logger, TheSharedLoggerServesTheMacroEntry) {
    const auto path = (daemon_.root() / "shared.log").string();
    auto logger = makeLogger({.sender = "shared"});
    auto previous = CVLogger::sharedLogger();
    ASSERT_NE(previous, nullptr);
    CVLogger::setSharedLogger(logger);
    EXPECT_EQ(CVLogger::sharedLogger(), logger);
    logger->addDestinationWithPath(path);
    CV_LOG(3, "through %@", "the macro");
    CVLogger::setSharedLogger(previous);
    settle(*logger);
    const auto lines = linesOf(fileText(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("shared[" + std::to_string(::getpid()) + "] <Error>: through the macro"))
        << lines[0];
}

}  // namespace
}  // namespace corvane
