#pragma once

#include <CorvaneFoundation/Logging/CVLogFileParser.h>
#include <CorvaneFoundation/Logging/CVLogMessageSet.h>
#include <CorvaneFoundation/Platform/Clock.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace corvane::testing {

/// A clock whose wall time stands still at a chosen moment; its monotonic time is the system's.
class FixedWallClock final : public Clock {
public:
    explicit FixedWallClock(Date wall)
        : wall_(std::chrono::system_clock::from_time_t(0) +
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::duration<double>(wall.secondsSince1970()))) {}
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::system_clock::time_point wallNow() const override { return wall_; }
    std::cv_status waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                             TimePoint deadline) override {
        return cv.wait_until(lock, deadline);
    }

private:
    std::chrono::system_clock::time_point wall_;
};

/// A local date of this machine's time zone.
inline Date localDate(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return Date::fromSecondsSince1970(static_cast<double>(std::mktime(&parts)));
}

/// A syslog line dated `date` (local time): "Jun 15 11:00:00 host sender[pid]: message".
inline std::string syslogLine(Date date, std::string_view message, std::string_view sender = "daemon", int pid = 42) {
    auto seconds = static_cast<std::time_t>(date.secondsSince1970());
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &parts);
    return std::string(stamp) + " srv " + std::string(sender) + "[" + std::to_string(pid) +
           "]: " + std::string(message);
}

/// A scratch folder with one log file in it, and the clock standing at noon on 15 June 2026.
class LogFileFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-log-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        file_ = (folder_ / "system.log").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void writeLog(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }

    std::shared_ptr<CVLogMessageSet> openLog() {
        return std::make_shared<CVLogMessageSet>(file_, std::make_unique<CVLogFileParser>());
    }

    Date noon_ = localDate(2026, 6, 15, 12, 0, 0);
    ScopedClock clock_{std::make_shared<FixedWallClock>(noon_)};
    std::filesystem::path folder_;
    std::string file_;
};

}  // namespace corvane::testing
