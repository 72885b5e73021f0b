#pragma once

#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::web {

/// Keys of the engine properties (the "WebConfig" dictionary of the properties file).
inline constexpr std::string_view kInsureDocumentRootIsPopulatedKey = "InsureDocumentRootIsPopulated";
inline constexpr std::string_view kCreateRedirectToSSLVirtualHostKey = "CreateRedirectToSSLVirtualHost";
inline constexpr std::string_view kRealmAuthTypeKey = "RealmAuthType";
inline constexpr std::string_view kSavePreviousConfigFileWhenUpdatingKey = "SavePreviousConfigFileWhenUpdating";
inline constexpr std::string_view kLogFilePathKey = "LogFilePath";
inline constexpr std::string_view kLogLevelKey = "LogLevel";
inline constexpr std::string_view kWebAppPreflightFailureBlocksDirectivesKey = "WebAppPreflightFailureBlocksDirectives";
inline constexpr std::string_view kWebAppPreflightFailureBlocksExecutablesKey =
    "WebAppPreflightFailureBlocksExecutables";
inline constexpr std::string_view kStartStopWebServerWithConfigChangeKey = "StartStopWebServerWithConfigChange";
inline constexpr std::string_view kWebAppPreflightsEnabledKey = "WebAppPreflightsEnabled";
inline constexpr std::string_view kWebServiceOnKey = "WebServiceOn";

/// The engine's properties: the file "WebConfigProperties.plist" in the configuration folder, read
/// again whenever its modification date (or its place, when the product root moves) changes. Its
/// "WebConfig" entries override the built-in defaults; its "ServiceConfig", "NotAService" and
/// "NotAGlobalService" entries are handed out as they are. A missing or unreadable file is no error:
/// the defaults apply and the lists are empty.
///
/// The state is process-wide and has no instances. Thread-safe; the values handed out are copies.
class ConfiggerPlist {
public:
    ConfiggerPlist() = delete;

    /// The properties file under the product root.
    static std::filesystem::path plistPath();

    /// Whether the file must be (re)loaded: it cannot be asked about, its date differs from the one
    /// remembered, or none was remembered. Remembers the new date.
    static bool modDateChanged();
    /// Reloads the file when modDateChanged says so.
    static void open();

    /// open, then the merged properties: the defaults overlaid with the file's "WebConfig" entries.
    static Dictionary defaultConfig();
    /// One merged property as last loaded, without reloading; none before the first load.
    static std::optional<Value> objectForKey(std::string_view key);
    /// One merged property after open: none when neither the file nor the defaults have it.
    static std::optional<Value> property(std::string_view key);
    /// The boolean value of a merged property after open; `whenAbsent` when there is none.
    static bool isEnabled(std::string_view key, bool whenAbsent);

    /// The level that the file's "LogLevel" names; 6 until a known name was loaded.
    static std::int32_t configLogLevel();
    /// "debug" 7, "info" 6, "warn" 4, "warning" 4, "error" 3; names are exact.
    static const std::map<std::string, std::int32_t, std::less<>>& logLevels();
    /// The built-in defaults.
    static Dictionary initConfig();

    /// The file's top-level entries as last loaded, without reloading: web-app name to launchd label,
    /// and the two lists of web-app names (their text elements). Empty when absent.
    static Dictionary serviceConfig();
    static std::vector<std::string> notAServiceList();
    static std::vector<std::string> notAGlobalList();
};

}  // namespace corvane::web
