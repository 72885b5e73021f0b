#pragma once

#include "Web/Engine/WebConfigChangeInfo.h"

#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::web {

class ConfigFile;
class ConfigMetaData;
class MainHost;
class VHostGlobal;
class WebApp;
class WebServer;
class WebVHost;

/// The root of the web configuration engine: the web server's files in the sites folder, the main
/// file and the listen file, read into a model and written back from the settings JSON.
///
/// Opening makes sure the three critical files exist (putting back a previous or default copy, or the
/// factory settings), checks the syntax and loads the web-app definitions, but parses nothing. Every
/// `read` and every `write` parses all files again first, so the model is as fresh as the last of them.
/// Configuration failures raise "ConfigException" (ConfigException.h), which the facade turns into an
/// error; nothing is caught here. Bad settings are refused before any file is touched.
///
/// Opening replaces the process-wide ConfigMetaData and WebAppController. Single-threaded: callers run
/// one operation at a time, and one engine at a time per process.
class WebConfig {
public:
    static constexpr std::string_view kVersion = "1.2";
    /// What `write` answers.
    static constexpr std::int64_t kWritten = 0;
    static constexpr std::int64_t kReadOnlyDefaultSiteSetting = 11;

    /// Opens the engine on the main file `topFilePath` ("" for the product's own). Raises when the site
    /// template can be neither opened nor restored.
    explicit WebConfig(std::string topFilePath = {});
    ~WebConfig();
    WebConfig(const WebConfig&) = delete;
    WebConfig& operator=(const WebConfig&) = delete;

    // Open, read and settings.

    /// Parses the main file, every site file and the template into the model. Raises "No defaultVHost."
    /// or "No defaultSecureVHost." when a default site is missing, and when a file cannot be read.
    void syncObjectsFromFiles();
    /// The settings dictionary of the current model (reads only the metadata file).
    Dictionary settings();
    /// Synchronises and answers the settings JSON; repairs a broken service proxy configuration.
    std::string read();
    /// Stops the web server when nothing needs it, else restarts it fully or gracefully, then restarts
    /// the service proxy when it runs. Raises "ConfigException" with the tool's output when a restart
    /// fails, unless `atOpen`, where the failure is only logged. Answers 1.
    std::int64_t startStopWebServer(bool atOpen = false);

    // Write and restart flags.

    /// Applies the settings JSON `text` to the files and restarts what needs it. Answers kWritten, or
    /// kReadOnlyDefaultSiteSetting (nothing touched) for a change of a default site's fixed values.
    /// Raises "No settings to write" (none), "Cannot unarchive settings" (not a JSON object), a
    /// description of the first bad value (wrong type, port out of range, a name or address that is
    /// not one), all before any file is touched; and the syntax check's output when the written files
    /// fail it, without restarting the server onto them.
    std::int64_t write(const std::optional<std::string>& text);
    /// The settings dictionary of the JSON `text`, checked as readWebSettings checks it (WebSettingsSchema.h),
    /// and every server alias a host name, "*" or "*." and one. Raises "ConfigException" ("No settings to
    /// write", "Cannot unarchive settings" for a text that is not a JSON object, else the path of the first
    /// bad value). Touches nothing; any thread.
    static Dictionary readSettingsText(const std::optional<std::string>& text);
    /// Whether `settings` leave the fixed name, address, port and TLS state of the default sites alone.
    static bool defaultSiteSettingsAreAllowed(const Dictionary& settings);
    /// Logs that a recovery would have run; answers false.
    bool attemptRecovery();
    /// Synchronises, writes the main file again and runs the restart decision.
    void synchFilesAndState();

    // Recovery, factory restore and change status.

    /// Puts back the critical file `path` from its previous copy, else its default copy, moving the
    /// file aside first. Nothing when neither copy exists.
    void resetToPrevious(const std::string& path);
    /// The path that a copy restored from `source` (a ".prev" or ".default" file) takes.
    static std::string getFileNameFromVirtualHost(const std::string& source);
    /// Moves `path` to `path` + ".syntaxError"; true when it is out of the way.
    bool renameAsSyntaxErrorFile(const std::string& path);
    /// Moves the sites folder to a new backup folder and has the promotion tool set the web service up
    /// again. Answers the tool's status; raises "ConfigException" when the folder cannot be moved or
    /// the tool fails.
    int restoreFactorySettings();
    /// The config change status dictionary; none while there is nothing to report.
    std::optional<Dictionary> configError() const;
    void clearConfigError();

    // Settings application.

    /// Applies parsed settings to the model just read and writes every file they govern.
    void setSettings(const Dictionary& settings);
    /// Moves the document root and realm folders of `site` (null: the shared collaboration file's
    /// XSendFilePath) from the recorded data location to `location`.
    void checkAndUpdateDataLocation(const std::string& location, WebVHost* site);
    /// The site of `vHosts` with that identifier, found without a scan; null for none.
    std::shared_ptr<WebVHost> detectVHostbyIDString(std::string_view id) const;

    /// Helpers over arrays of dictionaries; each answers a new array.
    static std::vector<std::string> collectStringsInDictArrayWithKey(std::string_view key, const Array& dicts);
    static Array notFoundDictsInArrayWithKeyArray(std::string_view key, const Array& dicts,
                                                  const std::vector<std::string>& ids);
    static Array selectDictsInArrayWithKey(std::string_view key, const Array& dicts,
                                           const std::vector<std::string>& ids);
    static bool detectKeyobjEqualToStringInDicts(const Array& dicts, std::string_view key, std::string_view match);

    // Web-app switches and metadata repair.

    /// Switch one web app on or off across the configuration; false for an undefined name. Both read
    /// the files first.
    bool enablewebapp(const std::string& name);
    bool disablewebapp(const std::string& name);
    /// Rebuilds the metadata's site entries from the site files.
    void reWriteConfigMetaDataFromSiteFiles();
    void readRecoveredSiteFiles();
    void generateMetaDataSitesFromSiteConfigFiles(ConfigMetaData& metaData);
    /// Rewrites the certificate lines of the site file `path` to the default certificate.
    static void resetToDefaultCert(const std::string& path);

    // The model.

    const std::vector<std::shared_ptr<WebVHost>>& vHosts() const { return vHosts_; }
    const std::vector<std::shared_ptr<WebVHost>>& allVHosts() const { return allVHosts_; }
    const std::shared_ptr<WebVHost>& defaultVHost() const { return defaultVHost_; }
    const std::shared_ptr<WebVHost>& defaultSecureVHost() const { return defaultSecureVHost_; }
    const std::shared_ptr<WebVHost>& templateVHost() const { return templateVHost_; }
    const std::shared_ptr<MainHost>& mainHost() const { return mainHost_; }
    const std::string& dataLocation() const { return dataLocation_; }
    const std::string& topFilePath() const { return topFilePath_; }
    std::string_view version() const { return kVersion; }
    bool requiresFullRestart() const { return requiresFullRestart_; }
    void setRequiresFullRestart(bool value) { requiresFullRestart_ = value; }
    bool sslChanged() const { return sslChanged_; }
    WebServer& webServer() const { return *webServer_; }
    VHostGlobal* vHostGlobal() const { return vHostGlobal_.get(); }
    const std::vector<std::shared_ptr<ConfigFile>>& configFiles() const { return configFiles_; }
    const std::shared_ptr<ConfigFile>& topConfigFile() const { return topConfigFile_; }
    const WebConfigChangeInfo& configChangeInfo() const { return configChangeInfo_; }

    /// Whether a site is one of the two default sites, by name, address and port.
    static bool isDefaultSite(const WebVHost& site);
    static bool isDefaultSecureSite(const WebVHost& site);

private:
    struct SettingsPass;
    /// What one factory restore did; a failure leaves the text to report.
    struct FactoryRestore {
        bool succeeded = false;
        int status = -1;
        std::string failure;
    };
    FactoryRestore restoreFactorySettingsOnce();

    void open();
    void recoverMissingCriticalFiles(const std::vector<std::string>& missing);
    void readSiteFiles(bool raiseOnMissingDefaults);
    void checkWrittenFiles();
    void indexSite(const std::shared_ptr<WebVHost>& site);
    void setRestartFlags(const ConfigMetaData& metaData);
    static const Dictionary* objectOf(const Dictionary& settings, std::string_view key);
    void planSites(SettingsPass& pass) const;
    void checkPlannedFiles(SettingsPass& pass) const;
    void deleteSite(const std::shared_ptr<WebVHost>& site);
    void createSite(SettingsPass& pass, const Dictionary& object);
    void updateSite(SettingsPass& pass, const Dictionary& object, WebVHost& site);
    void updateDefaultSite(SettingsPass& pass, const Dictionary* object, WebVHost& site, bool secure);
    void updateSharedCollaborationFile(const std::string& location);
    void finishWebAppSwitch(const std::shared_ptr<WebApp>& webApp);

    std::string topFilePath_;
    std::vector<std::shared_ptr<WebVHost>> vHosts_;
    std::vector<std::shared_ptr<WebVHost>> allVHosts_;
    /// vHosts_ by identifier, by file path and by metadata key (address, port and name).
    std::unordered_map<std::string, std::shared_ptr<WebVHost>> byID_, byFilePath_, byKey_;
    std::shared_ptr<WebVHost> defaultVHost_;
    std::shared_ptr<WebVHost> defaultSecureVHost_;
    std::shared_ptr<WebVHost> templateVHost_;
    std::shared_ptr<ConfigFile> templateVHostConfigFile_;
    std::shared_ptr<MainHost> mainHost_;
    std::string dataLocation_;
    std::unique_ptr<VHostGlobal> vHostGlobal_;
    std::unique_ptr<WebServer> webServer_;
    std::vector<std::shared_ptr<ConfigFile>> configFiles_;
    std::shared_ptr<ConfigFile> topConfigFile_;
    WebConfigChangeInfo configChangeInfo_;
    bool requiresFullRestart_ = false;
    bool sslChanged_ = false;
};

}  // namespace corvane::web
