/*
 * Exercises the settings read from a property list and the logger that shares their numeric
 * levels. The settings tests place a file below a scratch root, then ask the static accessors of
 * ConfiggerPlist, which merge it over built-in defaults and keep the result until the file's
 * modification date differs. Because that cache and the default logger are process-wide, the dates
 * are set by hand and the logger's level is put back after its tests. The logger tests capture the
 * console and compare whole lines.
 */
#include "Web/Engine/ConfiggerPlist.h"
#include "Web/Engine/WebConfigLogger.h"
#include "Web/WebScratchRoot.h"

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/PropertyList.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace corvane::web {
namespace {

using testing::WebScratchRoot;

/// Writes the properties file with `webConfig` as its "WebConfig" entries and the other top-level
/// entries of `extra`, dated `seconds` after the epoch.
void writeProperties(const WebScratchRoot& scratch, Dictionary webConfig, Dictionary extra, long seconds) {
    // Stored after the caller's entries, so a "WebConfig" key in `extra` would be replaced.
    extra["WebConfig"] = std::move(webConfig);
    const auto bytes = writePropertyList(Value(std::move(extra)), PropertyListFormat::Xml);
    // A failed assertion leaves only this helper; the calling test goes on and fails at its own
    // checks.
    ASSERT_TRUE(bytes);
    const auto path = scratch.write(ConfiggerPlist::plistPath(), std::string(bytes->begin(), bytes->end()));
    // Access and modification time both get the same whole second, so a test can rewrite the file
    // without its date moving.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

/// Keeps the process-wide logger's level as it was.
class LoggerLevelGuard {
public:
    // Must be constructed before the test changes the level, since the level found here is the one
    // restored at scope end, also when an assertion returns early.
    LoggerLevelGuard() : saved_(WebConfigLogger::defaultLogger().level()) {}
    ~LoggerLevelGuard() { WebConfigLogger::defaultLogger().setLevel(saved_); }

private:
    std::int64_t saved_;
};

TEST(ConfiggerPlist, WithoutAFileTheDefaultsHold) {
    WebScratchRoot scratch;
    const Dictionary config = ConfiggerPlist::defaultConfig();
    EXPECT_EQ(config, ConfiggerPlist::initConfig());
    EXPECT_EQ(config.size(), 9u);
    EXPECT_EQ(ConfiggerPlist::configLogLevel(), 3);
    // The fallback passed here and in the next line is the opposite of the expected answer, so the
    // result has to come from the defaults.
    EXPECT_TRUE(ConfiggerPlist::isEnabled(kSavePreviousConfigFileWhenUpdatingKey, false));
    EXPECT_FALSE(ConfiggerPlist::isEnabled(kCreateRedirectToSSLVirtualHostKey, true));
    EXPECT_TRUE(ConfiggerPlist::isEnabled(kWebAppPreflightsEnabledKey, true));
    EXPECT_TRUE(ConfiggerPlist::serviceConfig().empty());
    EXPECT_TRUE(ConfiggerPlist::notAServiceList().empty());
    EXPECT_TRUE(ConfiggerPlist::notAGlobalList().empty());
}

TEST(ConfiggerPlist, TheFileOverridesTheDefaultsAndNamesTheLevel) {
    WebScratchRoot scratch;
    writeProperties(scratch, {{"LogLevel", "warn"}, {"CreateRedirectToSSLVirtualHost", true}},
                    {{"ServiceConfig", Dictionary{{"wiki", "com.example.wiki"}}},
                     {"NotAService", Array{"com.tarvik.webapp.plain", 7}},
                     {"NotAGlobalService", Array{"local"}}},
                    1000);
    EXPECT_TRUE(ConfiggerPlist::isEnabled(kCreateRedirectToSSLVirtualHostKey, false));
    // The file has no RealmAuthType, so "Digest" shows that the defaults fill in keys the file
    // leaves out.
    EXPECT_EQ(ConfiggerPlist::property(kRealmAuthTypeKey), Value("Digest"));
    // "warn" becomes 4, where the default is 3.
    EXPECT_EQ(ConfiggerPlist::configLogLevel(), 4);
    EXPECT_EQ(ConfiggerPlist::serviceConfig(), (Dictionary{{"wiki", "com.example.wiki"}}));
    // The number 7 in the array is dropped, because only strings are taken into the list.
    EXPECT_EQ(ConfiggerPlist::notAServiceList(), std::vector<std::string>{"com.tarvik.webapp.plain"});
    EXPECT_EQ(ConfiggerPlist::notAGlobalList(), std::vector<std::string>{"local"});

    // Names are exact: another case keeps the level that was loaded before.
    writeProperties(scratch, {{"LogLevel", "Warn"}}, {}, 2000);
    EXPECT_EQ(ConfiggerPlist::defaultConfig().at("LogLevel"), Value("Warn"));
    EXPECT_EQ(ConfiggerPlist::configLogLevel(), 4);
}

TEST(ConfiggerPlist, ReloadsWhenTheDateChangesAndOnlyThen) {
    WebScratchRoot scratch;
    writeProperties(scratch, {{"RealmAuthType", "Basic"}}, {}, 5000);
    EXPECT_EQ(ConfiggerPlist::property(kRealmAuthTypeKey), Value("Basic"));

    // New content under the old date 5000 goes unnoticed, so "Basic" is still answered; one second
    // more, 5001, brings in "Other".
    writeProperties(scratch, {{"RealmAuthType", "Other"}}, {}, 5000);
    EXPECT_FALSE(ConfiggerPlist::modDateChanged());
    EXPECT_EQ(ConfiggerPlist::property(kRealmAuthTypeKey), Value("Basic"));

    writeProperties(scratch, {{"RealmAuthType", "Other"}}, {}, 5001);
    EXPECT_EQ(ConfiggerPlist::property(kRealmAuthTypeKey), Value("Other"));

    // A file that is not a property list counts as missing: the defaults are back.
    scratch.write(ConfiggerPlist::plistPath(), "not a property list");
    EXPECT_EQ(ConfiggerPlist::defaultConfig(), ConfiggerPlist::initConfig());
    EXPECT_TRUE(ConfiggerPlist::serviceConfig().empty());
}

TEST(WebConfigLogger, WritesOnlyLinesItsLevelAccepts) {
    LoggerLevelGuard guard;
    ConsoleCapture capture;
    WebConfigLogger& logger = WebConfigLogger::defaultLogger();
    // Warning and error lines pass at this level, info and debug lines do not.
    logger.setLevel(WebConfigLogger::kWarning);
    logger.logInfo("hidden %@", "info");
    logger.logDebug("hidden %@", "debug");
    logger.logWarning("shown %@ %d", "warning", 4);
    logger.logError("shown %s", "error");
    logger.logDebugOff("never %@", "shown");
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"CVWebConfig:WARNING: shown warning 4", "CVWebConfig:ERROR: shown error"}));
}

TEST(WebConfigLogger, InitWithLevelKeepsOnlyKnownLevels) {
    LoggerLevelGuard guard;
    ConsoleCapture capture;
    EXPECT_EQ(WebConfigLogger::initWithLevel(7).level(), 7);
    EXPECT_TRUE(capture.contains("CVWebConfig:DEBUG: WebConfigLogger level = 7 (LOG_DEBUG)"));
    EXPECT_EQ(WebConfigLogger::initWithLevel(6).level(), 6);
    // 5 and -1 are not among the known levels, and both fall back to 3.
    EXPECT_EQ(WebConfigLogger::initWithLevel(5).level(), 3);
    EXPECT_EQ(WebConfigLogger::initWithLevel(-1).level(), 3);
    EXPECT_EQ(WebConfigLogger::initWithLevel(4).level(), 4);
}

}  // namespace
}  // namespace corvane::web
