// Opening the engine, reading the files into the model, the settings it gives, and the restart decision.

#include "Web/Engine/WebConfig.h"

#include "Web/Engine/CommandRunning.h"
#include "Web/Engine/ConfigException.h"
#include "Web/Engine/ConfigFile.h"
#include "Web/Engine/ConfigMetaData.h"
#include "Web/Engine/ConfiggerPlist.h"
#include "Web/Engine/MainHost.h"
#include "Web/Engine/ProxyServer.h"
#include "Web/Engine/VHostGlobal.h"
#include "Web/Engine/WebAppController.h"
#include "Web/Engine/WebConfigLogger.h"
#include "Web/Engine/WebPaths.h"
#include "Web/Engine/WebServer.h"
#include "Web/Engine/WebVHost.h"

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Json.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace corvane::web {
namespace {

// The error_code overload never throws; a path that cannot be examined counts as missing.
bool exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

/// What the main file loads for the web apps in use and those switched on for the whole server.
ModuleRequirements moduleRequirements() {
    const auto controller = WebAppController::defaultController();
    const auto metaData = ConfigMetaData::defaultConfig();
    // The second member starts empty and is filled by the loop below.
    ModuleRequirements requirements{controller->requiredModuleNames(), {}};
    for (const auto& name : metaData->newGlobalWebAppNames()) {
        // A name without a definition, or a web app that needs no modules, adds no entry, so each
        // entry in the list names at least one module.
        if (const auto webApp = controller->webAppWithName(name); webApp && !webApp->requiredModuleNames.empty())
            requirements.globalWebAppModules.emplace_back(name, webApp->requiredModuleNames);
    }
    return requirements;
}

/// The ".conf" files of the sites folder, by name, so that the model's order does not depend on the
/// folder's; none, with an error line, when it cannot be listed.
std::vector<std::string> siteFilePaths() {
    const fs::path directory = underRoot(kSitesDirectory);
    std::vector<std::string> paths;
    std::error_code error;
    // The error_code forms report a failure instead of throwing. A folder that cannot be opened
    // gives the end iterator at once, and a failed step sets `error`, which ends the loop.
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().extension() == ".conf") paths.push_back(entry->path().string());
    }
    // A listing that breaks off halfway is dropped as a whole, so the caller gets either the full
    // folder or nothing.
    if (error) {
        webLogError("From contentsOfDirectoryAtPath for path:(%@).", std::string(kSitesDirectory) + "/");
        return {};
    }
    // The order is plain string order, not numeric: "10.conf" comes before "9.conf". It also
    // decides which of two sites with the same identifier wins in indexSite.
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

// Inside the initialiser list and the body, `topFilePath` is the parameter, which may have been
// moved from; open() therefore works with the member. Both members must be set before the body
// runs, because open() uses the path and the web server object.
WebConfig::WebConfig(std::string topFilePath)
    : topFilePath_(topFilePath.empty() ? underRoot(kMainConfigFilePath).string() : std::move(topFilePath)),
      webServer_(std::make_unique<WebServer>()) {
    // The plist comes first because the log level is read from it, and the logger is set before
    // the first debug line, which would otherwise be measured against the default level.
    ConfiggerPlist::open();
    WebConfigLogger::initWithLevel(ConfiggerPlist::configLogLevel());
    webLogDebug("WebConfig using configure plist:%@", ConfiggerPlist::plistPath().string());
    const auto logFile = ConfiggerPlist::objectForKey(kLogFilePathKey);
    // This points into `logFile`, so that object has to outlive the uses of `logPath` below. It is
    // null when the key is absent.
    const std::string* logPath = logFile ? logFile->string() : nullptr;
    webLogDebug("WebConfig plist[LogFilePath] =%@", logPath ? *logPath : std::string());
    if (logPath && *logPath != "syslog") webLogDebug("WebConfig plist[LogFilePath] disabled. Using syslog.");
    open();
}

// Defined here rather than in the header because the unique_ptr members hold types that the header
// only declares; destroying them needs the full VHostGlobal and WebServer.
WebConfig::~WebConfig() = default;

bool WebConfig::isDefaultSite(const WebVHost& site) {
    return site.serverName == "*" && site.serverAddress == "127.0.0.1" && site.port == ProxyServer::internalPlainPort;
}

bool WebConfig::isDefaultSecureSite(const WebVHost& site) {
    return site.serverName == "*" && site.serverAddress == "127.0.0.1" && site.port == ProxyServer::internalSecurePort;
}

void WebConfig::open() {
    std::error_code ignored;
    // Without the configuration folder the engine stays unopened: the main file, the template and
    // the global host remain null. That is why syncObjectsFromFiles and readSiteFiles test these
    // pointers before using them.
    if (!fs::is_directory(underRoot(kWebConfigDirectory), ignored)) return;

    std::vector<std::string> missing;
    for (const auto critical : {kDefaultSiteFilePath, kDefaultSecureSiteFilePath, kVirtualHostGlobalFilePath}) {
        if (const std::string path = underRoot(critical).string(); !exists(path)) missing.push_back(path);
    }
    if (!missing.empty()) {
        // Recovery runs before any file is opened below, since it can replace files and move the
        // whole sites folder. It does its own syntax check; the other branch only logs a bad
        // configuration and lets opening go on.
        recoverMissingCriticalFiles(missing);
    } else if (!webServer_->webConfigIsValid()) {
        webLogError("configCheckMessage=%@", webServer_->configCheckMessage());
    }

    topConfigFile_ = ConfigFile::open(topFilePath_);
    configFiles_.push_back(topConfigFile_);
    vHostGlobal_ = std::make_unique<VHostGlobal>();
    // Both shared objects are replaced after the recovery, which may have deleted the metadata
    // file, so later calls without an argument do not get objects made before it.
    ConfigMetaData::defaultConfig(true);
    WebAppController::defaultController(true);

    const std::string templatePath = underRoot(kSiteTemplateFilePath).string();
    // The copy's own error is dropped, so a template that could not be restored shows up only when
    // the next statement opens it.
    if (!exists(templatePath)) fs::copy_file(underRoot(kSiteTemplateSeedPath), templatePath, ignored);
    templateVHostConfigFile_ = ConfigFile::open(templatePath, WebVHost::siteMaker());
}

// Rebuilds the model in a fixed order: main file, site files, template. The old entries must go
// first, because the maps are filled with emplace, which keeps an existing entry and would hold on
// to stale sites. An exception part way leaves the model incomplete until a later call succeeds.
void WebConfig::syncObjectsFromFiles() {
    vHosts_.clear();
    byID_.clear();
    byFilePath_.clear();
    byKey_.clear();
    defaultVHost_.reset();
    defaultSecureVHost_.reset();
    // Only the files of this synchronisation are kept: the main file, then the site files.
    configFiles_.clear();

    if (topConfigFile_) {
        topConfigFile_->read();
        // read() reports failure through this flag, so it has to be tested before anything is
        // built from the file's content.
        if (topConfigFile_->lastReadFailed())
            raiseConfigException(format("The main configuration file '%@' could not be read", topFilePath_));
        // moduleRequirements is handed over as a function, not as a finished result.
        mainHost_ = MainHost::makeForFile(topConfigFile_, moduleRequirements);
        configFiles_.push_back(topConfigFile_);
    }
    readSiteFiles(true);
    if (templateVHostConfigFile_) {
        templateVHostConfigFile_->read();
        if (templateVHostConfigFile_->lastReadFailed())
            raiseConfigException(
                format("The site template '%@' could not be read", templateVHostConfigFile_->filePath()));
        // The owner is null after this cast if it is not a WebVHost, so templateVHost_ can be null
        // even when the file was read.
        templateVHost_ = std::dynamic_pointer_cast<WebVHost>(templateVHostConfigFile_->owner());
    }
}

// With `raiseOnMissingDefaults` false, a missing default site is simply left unset, and the caller
// has to cope with a null pointer.
void WebConfig::readSiteFiles(bool raiseOnMissingDefaults) {
    const std::string defaultPath = underRoot(kDefaultSiteFilePath).string();
    const std::string securePath = underRoot(kDefaultSecureSiteFilePath).string();
    // The three special paths are compared as plain strings, so they must be spelled just as
    // siteFilePaths builds them, from underRoot.
    const std::string globalPath =
        vHostGlobal_ ? vHostGlobal_->filePath() : underRoot(kVirtualHostGlobalFilePath).string();
    for (const std::string& path : siteFilePaths()) {
        if (path == globalPath) {
            // Generated from the sites, never parsed.
            configFiles_.push_back(ConfigFile::open(path));
            continue;
        }
        WebVHost::SiteFile opened = WebVHost::readFile(path);
        // The file is recorded even when no site came out of it, so configFiles_ can be longer
        // than vHosts_ by more than the main file.
        configFiles_.push_back(opened.file);
        if (!opened.site) continue;
        indexSite(opened.site);
        // Here a default site is recognised by its file path; settings() later goes by name,
        // address and port and may point these members at another site.
        if (path == defaultPath) defaultVHost_ = opened.site;
        if (path == securePath) defaultSecureVHost_ = opened.site;
    }
    if (!raiseOnMissingDefaults) return;
    if (!defaultVHost_) raiseConfigException("No defaultVHost.");
    if (!defaultSecureVHost_) raiseConfigException("No defaultSecureVHost.");
}

// Duplicates stay in vHosts_, but each map keeps the first. If two files carry the identifier "A",
// a lookup of "A" finds the site whose path sorts first.
void WebConfig::indexSite(const std::shared_ptr<WebVHost>& site) {
    vHosts_.push_back(site);
    // Sites without an identifier are left out; otherwise they would compete for the one empty
    // key.
    if (!site->id.empty()) byID_.emplace(site->id, site);
    const auto file = site->configFile();
    byFilePath_.emplace(file ? file->filePath() : site->filePath, site);
    byKey_.emplace(site->metaDataKey(), site);
}

std::shared_ptr<WebVHost> WebConfig::detectVHostbyIDString(std::string_view id) const {
    if (id.empty()) return nullptr;
    // The map is keyed by std::string without a transparent hash, so the view has to be copied for
    // the lookup.
    const auto found = byID_.find(std::string(id));
    return found == byID_.end() ? nullptr : found->second;
}

Dictionary WebConfig::settings() {
    const auto metaData = ConfigMetaData::defaultConfig();
    // The metadata is read before the loop because each site's settings are built from it as well
    // as from the site. The call also refreshes dataLocation_.
    metaData->read();
    dataLocation_ = metaData->dataLocation();

    Array customSites;
    customSites.reserve(vHosts_.size());
    for (const auto& site : vHosts_) {
        if (isDefaultSite(*site)) {
            defaultVHost_ = site;
        } else if (isDefaultSecureSite(*site)) {
            defaultSecureVHost_ = site;
        } else {
            customSites.emplace_back(site->settings(*metaData));
        }
    }
    Array webApps;
    for (const auto& webApp : WebAppController::defaultController()->definedWebApps())
        webApps.emplace_back(webApp->settings());

    Dictionary out;
    // A null host or default site leaves its key out, whereas the two arrays are present even when
    // empty.
    if (mainHost_) out.emplace(WebConfigKeys::mainHost, mainHost_->settings());
    if (defaultVHost_) out.emplace(WebConfigKeys::defaultSite, defaultVHost_->settings(*metaData));
    if (defaultSecureVHost_) out.emplace(WebConfigKeys::defaultSecureSite, defaultSecureVHost_->settings(*metaData));
    out.emplace(WebConfigKeys::customSites, std::move(customSites));
    out.emplace(WebConfigKeys::definedWebApps, std::move(webApps));
    out.emplace(WebConfigKeys::dataLocation, dataLocation_);
    out.emplace(WebConfigKeys::version, std::string(kVersion));
    return out;
}

std::string WebConfig::read() {
    const auto start = currentClock().now();
    syncObjectsFromFiles();
    const Value current(settings());
    auto text = writeJson(current);
    if (!text) {
        webLogError("Failed to serialize. Settings: %@", current);
        raiseConfigException("Failed to serialize settings.");
    }
    // The reply text is already made, so a proxy reset does not change what this call returns. The
    // tool's result is dropped.
    if (!webServer_->proxyConfigIsValid()) {
        (void)runCmd(underRoot(kPromotionToolPath).string(), {.args = {"proxy-reset"}});
    }
    webLogInfo("CVWebConfig Completed read in %@ seconds", elapsedTime(start, currentClock().now()));
    return std::move(*text);
}

std::int64_t WebConfig::startStopWebServer(bool atOpen) {
    const auto property = ConfiggerPlist::property(kStartStopWebServerWithConfigChangeKey);
    webLogDebug("CVWebConfig StartStopWebServerWithConfigChange = %@ ",
                !property || property->boolValue() ? "YES" : "NO");
    const auto controller = WebAppController::defaultController();
    const bool required = controller->webServerIsRequired();
    const bool switchedOn = webServer_->isConfiguredForWebService();
    webLogDebug("WebConfig write:startStopWebServer webServerIsRequired=%d isConfiguredForWebService=%d", required,
                switchedOn);
    webLogDebug("WebConfig write:startStopWebServer self.requiresFullRestart=%d sslChanged=%d", requiresFullRestart_,
                sslChanged_);

    std::optional<RunCmdResult> failedRestart;
    // Only when both are false is the server stopped. With required=0 and switchedOn=1, for
    // example, it is restarted, fully or gracefully by the flag.
    if (!required && !switchedOn) {
        (void)webServer_->stop();
        webLogDebug("startStopWebServer STOPPING SERVER ");
    } else {
        RunCmdResult restarted;
        if (requiresFullRestart_) {
            restarted = webServer_->restart();
        } else {
            restarted = webServer_->graceful();
            webLogDebug("startStopWebServer graceful RESTARTING SERVER");
        }
        // The failure is kept rather than raised at once, so that the proxy below is still
        // restarted.
        if (restarted.status != 0) failedRestart = std::move(restarted);
    }
    if (ProxyServer::isRunning()) (void)ProxyServer::restart();

    if (failedRestart) {
        const std::string reason = format("The web server could not be restarted (status %d): %@",
                                          failedRestart->status, failedRestart->output);
        // During opening a raise would end the recovery that made this call, before its own check
        // of the configuration.
        if (atOpen) {
            webLogError("%@", reason);
        } else {
            raiseConfigException(reason);
        }
    }
    return 1;
}

}  // namespace corvane::web
