// Switching single web apps on and off, and the repairs of the metadata and of a site's certificate lines.

#include "Web/Engine/CommandRunning.h"
#include "Web/Engine/ConfigFile.h"
#include "Web/Engine/ConfigMetaData.h"
#include "Web/Engine/ConfiggerPlist.h"
#include "Web/Engine/HelperAdditions.h"
#include "Web/Engine/SSLConfig.h"
#include "Web/Engine/SettingsFields.h"
#include "Web/Engine/SSLIdentityManager.h"
#include "Web/Engine/TextHelpers.h"
#include "Web/Engine/WebAppController.h"
#include "Web/Engine/WebConfig.h"
#include "Web/Engine/WebConfigLogger.h"
#include "Web/Engine/WebPaths.h"
#include "Web/Engine/WebServer.h"
#include "Web/Engine/WebVHost.h"

#include <CorvaneFoundation/Categories/StringAdditions.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace corvane::web {
namespace {

bool isEnabled(const WebApp& webApp) {
    return includeString(webApp.requiredByWebAppNames, webApp.name);
}

void markEnabled(WebApp& webApp) {
    if (!isEnabled(webApp)) webApp.requiredByWebAppNames.push_back(webApp.name);
}

/// Whether `name` was in `names`, which then no longer holds it.
bool removeName(std::vector<std::string>& names, const std::string& name) {
    return std::erase(names, name) > 0;
}

/// The dictionary built from `entries` in order, up to the first that has no value.
Dictionary upToFirstMissing(std::initializer_list<std::pair<std::string_view, std::optional<Value>>> entries) {
    Dictionary out;
    for (const auto& [key, value] : entries) {
        if (!value) break;
        out.emplace(key, *value);
    }
    return out;
}

}  // namespace

void WebConfig::finishWebAppSwitch(const std::shared_ptr<WebApp>& webApp) {
    checkWrittenFiles();
    if (!webApp->isService()) startStopWebServer();
    if (!webServer_->proxyConfigIsValid()) {
        (void)runCmd(underRoot(kPromotionToolPath).string(), {.args = {"proxy-reset"}});
    }
}

bool WebConfig::enablewebapp(const std::string& name) {
    webLogDebug("enablewebapp =%@", name);
    const auto start = currentClock().now();
    const auto metaData = ConfigMetaData::defaultConfig(true);
    const auto controller = WebAppController::defaultController(true);
    metaData->read();
    // The metadata written before the settings pass keeps the sites' entries: their realms and web apps
    // live only there, and the pass reads them back from the file.
    metaData->setNewSites(metaData->oldSites());

    const auto webApp = controller->webAppWithName(name);
    if (!webApp) {
        webLogWarning("Ignoring undefined webapp %@ referenced by enableWebApp", name);
        return false;
    }
    markEnabled(*webApp);
    for (const auto& oldName : metaData->oldWebAppNames()) {
        if (const auto old = controller->webAppWithName(oldName)) {
            markEnabled(*old);
            controller->webApps().addUnique(old);
        }
    }
    controller->webApps().addUnique(webApp);
    controller->markRequiredBy();

    if (webApp->isService()) {
        webLogDebug("CVWebConfig enablewebapp: %@ is service webapp. Add it to arrayNewServiceWebAppNames %@", name,
                    stringListValue(metaData->newServiceWebAppNames()));
        addUnique(metaData->newServiceWebAppNames(), name);
        for (const auto& key : webApp->launchKeys)
            if (!WebAppController::launchKeyIsLoaded(key)) WebAppController::loadLaunchKey(key);
        const Dictionary services = ConfiggerPlist::serviceConfig();
        if (const auto label = services.find(name); label != services.end() && label->second.string())
            WebAppController::loadLaunchKey(*label->second.string());
        webLogDebug("enablewebapp Launched Apache Service  webapp=%@", name);
    } else if (!includeString(ConfiggerPlist::notAGlobalList(), name)) {
        addUnique(metaData->newGlobalWebAppNames(), name);
    }
    controller->reload(*metaData);
    metaData->write();

    // Every site file, the listen file and the main file are made again with the web app in use.
    syncObjectsFromFiles();
    setSettings(settings());
    metaData->write();
    finishWebAppSwitch(webApp);
    webLogInfo("CVWebConfig Completed enablewebapp for %@ in %@ seconds", name,
               elapsedTime(start, currentClock().now()));
    return true;
}

bool WebConfig::disablewebapp(const std::string& name) {
    const auto start = currentClock().now();
    const auto metaData = ConfigMetaData::defaultConfig(true);
    const auto controller = WebAppController::defaultController(true);
    webLogDebug("CVWebConfig disablewebapp  webapp  %@", name);
    // The files are read first: settings of an engine that has read nothing would delete every site.
    syncObjectsFromFiles();
    const Dictionary before = settings();
    metaData->setNewSites(metaData->oldSites());  // kept by the write before the settings pass, as in enabling

    const auto webApp = controller->webAppWithName(name);
    if (!webApp) {
        webLogWarning("Ignoring undefined webapp %@ referenced by disableWebApp", name);
        return false;
    }
    controller->webApps().remove(name);
    if (webApp->isService()) {
        for (const auto& key : webApp->launchKeys)
            if (WebAppController::launchKeyIsLoaded(key)) WebAppController::unloadLaunchKey(key);
    } else {
        for (const auto& oldName : metaData->oldWebAppNames()) {
            if (oldName == name) continue;
            const auto old = controller->webAppWithName(oldName);
            if (!old || isEnabled(*old)) continue;
            markEnabled(*old);
            controller->webApps().addUnique(old);
        }
        controller->markRequiredBy();
    }
    webLogDebug("CVWebConfig disablewebapp  CHECK webapp  %@ webApp.requiredByWebAppNames = %@", name,
                stringListValue(webApp->requiredByWebAppNames));
    if (removeName(metaData->newGlobalWebAppNames(), name))
        webLogDebug("CVWebConfig disablewebapp REMOVED webapp  %@webApp.requiredByWebAppNames = %@", name,
                    stringListValue(webApp->requiredByWebAppNames));
    webLogDebug("CVWebConfig disablewebapp CHECK webapp  %@ webApp.requiredByWebAppNames = %@", name,
                stringListValue(webApp->requiredByWebAppNames));
    if (removeName(metaData->newServiceWebAppNames(), name))
        webLogDebug("CVWebConfig disablewebapp REMOVED webapp  %@ webApp.requiredByWebAppNames = %@", name,
                    stringListValue(webApp->requiredByWebAppNames));

    controller->reload(*metaData);
    controller->markRequiredBy();
    metaData->write();

    syncObjectsFromFiles();
    setSettings(before);
    metaData->write();
    finishWebAppSwitch(webApp);
    webLogInfo("CVWebConfig Completed disablewebapp for %@ in %@ seconds", name,
               elapsedTime(start, currentClock().now()));
    return true;
}

void WebConfig::reWriteConfigMetaDataFromSiteFiles() {
    webLogError("reWriteConfigMetaDataFromSiteFiles ");
    const auto metaData = ConfigMetaData::defaultConfig(true);
    metaData->read();
    readRecoveredSiteFiles();
    generateMetaDataSitesFromSiteConfigFiles(*metaData);
    metaData->write();
}

void WebConfig::readRecoveredSiteFiles() {
    webLogDebug("readRecoveredSiteFiles");
    configFiles_.clear();
    vHosts_.clear();
    allVHosts_.clear();
    byID_.clear();
    byFilePath_.clear();
    byKey_.clear();
    defaultVHost_.reset();
    defaultSecureVHost_.reset();
    requiresFullRestart_ = true;
    readSiteFiles(false);
    for (const auto& file : configFiles_) webLogDebug("Rewrite ConfigMetaData: read site file:%@", file->filePath());
    for (const auto& site : vHosts_) webLogDebug("Rewrite ConfigMetaData: add vHost:%@", site->id);
    if (defaultVHost_) webLogDebug("Rewrite ConfigMetaData found self.defaultVHost: (%@).", defaultVHost_->filePath);
    if (defaultSecureVHost_)
        webLogDebug("Rewrite ConfigMetaData found self.defaultSecureVHost: (%@).", defaultSecureVHost_->filePath);
}

void WebConfig::generateMetaDataSitesFromSiteConfigFiles(ConfigMetaData& metaData) {
    // The name lists and the data location as the file has them; every site a new entry, once.
    const std::optional<Dictionary>& file = metaData.dict();
    auto names = [&](std::string_view key) {
        std::vector<std::string> out;
        if (const Value* list = file ? settingsMember(*file, key) : nullptr; list && list->array())
            for (const auto& element : *list->array())
                if (const std::string* text = element.string()) out.push_back(*text);
        return out;
    };
    metaData.newGlobalWebAppNames() = names("GlobalWebAppNames");
    metaData.newServiceWebAppNames() = names("ServiceWebAppNames");
    if (const Value* location = file ? settingsMember(*file, "DataLocation") : nullptr; location && location->string())
        metaData.setDataLocation(*location->string());
    metaData.setNewSites({});

    for (const auto& site : vHosts_) {
        const SSLConfig& ssl = site->sslConfig;
        const std::string certID = ssl.certID();
        // The legacy ID under "sslCertificateIdentifier", as a site write records it.
        const Dictionary passPhrase = upToFirstMissing({
            {"Port", Value(site->port)},
            {"SSLCertificateKeyFile", Value(certID.empty() ? std::string() : ssl.keyFilePath())},
            {"sslCertificateIdentifier", Value(ssl.oldCertID())},
            {"mstCertificateIdentifier", Value(certID)},
            {"ServerName", Value(site->serverName == "*" ? std::string() : site->serverName)},
            {"enabled", Value(ssl.requiresSSL())},
        });
        webLogDebug("generateMetaDataSitesFromSiteConfigFiles New sslPassPhraseDict = %@ previousVHost = %@",
                    Value(passPhrase), site->metaDataKey());
        const Dictionary* old = metaData.oldSiteEntry(site->metaDataKey());
        if (!old) continue;
        webLogDebug(
            "generateMetaDataSitesFromSiteConfigFiles old sites site_ID   = %@ new vHost [webVHost metaDataKey]   = %@",
            site->metaDataKey(), site->metaDataKey());
        auto member = [&](std::string_view key) -> std::optional<Value> {
            const Value* value = settingsMember(*old, key);
            return value ? std::optional<Value>(*value) : std::nullopt;
        };
        Dictionary entry = upToFirstMissing({
            {"_id_", Value(site->metaDataKey())},
            {"webApps", member("webApps")},
            {"Realms", member("Realms")},
            {"SSLPassPhrase", Value(passPhrase)},
            {"ServerAliases", Value(Array(site->serverAliases.begin(), site->serverAliases.end()))},
        });
        webLogDebug("generateMetaDataSitesFromSiteConfigFiles New vHostMetaData = %@ previousVHost = %@", Value(entry),
                    site->metaDataKey());
        metaData.addNewSite(std::move(entry));
    }
}

void WebConfig::resetToDefaultCert(const std::string& path) {
    webLogError("attemptRecovery: resetToDefaultCert file=%@", path);
    const auto bytes = readFile(path);
    if (!bytes || bytes->empty()) return;
    const std::string contents(bytes->begin(), bytes->end());
    if (!isValidUtf8(contents)) return;

    SSLConfig ssl;
    ssl.setCertIDFromPathOrNewOrOldID(SSLIdentityManager::sharedInstance().defaultCertID());
    std::string out;
    for (std::size_t start = 0; start < contents.size();) {
        auto end = contents.find('\n', start);
        if (end == std::string::npos) end = contents.size();
        const std::string line = contents.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const std::string lower = lowercased(line);
        if (containsSubstring(lower, "sslcertificate")) {
            if (containsSubstring(lower, "sslcertificatefile"))
                out += format("\t\tSSLCertificateFile \"%@\"\n", ssl.certFilePath());
            else if (containsSubstring(lower, "sslcertificatekeyfile"))
                out += format("\t\tSSLCertificateKeyFile \"%@\"\n", ssl.keyFilePath());
            else if (containsSubstring(lower, "sslcertificatechainfile"))
                out += format("\t\tSSLCertificateChainFile \"%@\"\n", ssl.chainFilePath());
        } else if (containsSubstring(lower, "mstidentity")) {
            out += format("\t\tMSTIdentity %@\n", ssl.certID());
        } else {
            out += line + "\n";
        }
    }
    if (auto written = replaceFile(path, out); !written)
        webLogError("resetToDefaultCert: cannot write %@: %@", path, written.error().localizedDescription());
}

}  // namespace corvane::web
