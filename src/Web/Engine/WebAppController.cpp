#include "Web/Engine/WebAppController.h"

#include "Web/Engine/CommandRunning.h"
#include "Web/Engine/ConfigMetaData.h"
#include "Web/Engine/ConfiggerPlist.h"
#include "Web/Engine/DetachedCommand.h"
#include "Web/Engine/HelperAdditions.h"
#include "Web/Engine/WebConfigLogger.h"
#include "Web/Engine/WebPaths.h"

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace corvane::web {
namespace {

constexpr std::string_view kDefinitionDirectory = "/Library/Corvane/Web/Config/apache2/webapps/";
constexpr std::string_view kLaunchDaemonsDirectory =
    "/Applications/Corvane.app/Contents/CorvaneRoot/System/Library/LaunchDaemons/";
constexpr std::string_view kServiceControlPath = "/Applications/Corvane.app/Contents/CorvaneRoot/usr/sbin/corvanectl";
constexpr std::string_view kWebAppsKey = "webApps";

/// Launch keys that other services switch on and off: reload never switches them on for an old
/// configuration.
constexpr std::string_view kExcludedLaunchKeys[] = {"com.tarvik.kolvad", "com.tarvik.postgres", "org.tovrin.tovrin"};

using NameSet = std::set<std::string>;

std::mutex& instanceMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<WebAppController>& instance() {
    static auto* current = new std::shared_ptr<WebAppController>;
    return *current;
}

bool hasPlistSuffix(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".plist";
}

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

Value setValue(const NameSet& names) {
    return stringListValue(std::vector<std::string>(names.begin(), names.end()));
}

std::string text(const Dictionary& object, std::string_view key) {
    const auto found = object.find(key);
    const std::string* value = found == object.end() ? nullptr : found->second.string();
    return value ? *value : std::string();
}

std::vector<std::string> texts(const Dictionary& object, std::string_view key) {
    std::vector<std::string> out;
    const auto found = object.find(key);
    if (const Array* array = found == object.end() ? nullptr : found->second.array())
        for (const auto& element : *array)
            if (const std::string* value = element.string()) out.push_back(*value);
    return out;
}

/// Calls `visit` with every web-app object of every site entry.
template <class Visit>
void forEachWebAppObject(const Array& sites, Visit&& visit) {
    for (const auto& site : sites) {
        const Value* webApps = site.find(kWebAppsKey);
        if (const Array* objects = webApps ? webApps->array() : nullptr)
            for (const auto& object : *objects)
                if (const Dictionary* webApp = object.dictionary()) visit(*webApp);
    }
}

/// The label that the properties file's "ServiceConfig" gives the web app `name`, or "".
std::string serviceLabel(const Dictionary& serviceConfig, const std::string& name) {
    const auto found = serviceConfig.find(name);
    const std::string* label = found == serviceConfig.end() ? nullptr : found->second.string();
    return label ? *label : std::string();
}

RunCmdResult runServiceControl(std::string_view verb, std::string_view label) {
    return runCmd(underRoot(kServiceControlPath).string(),
                  {.args = {std::string(verb), format("service=%@", label)}, .wantErrors = true});
}

/// Starts a start or stop command; one that cannot start is logged and the others still run.
void startCommand(const std::string& command) {
    if (auto started = startDetached(command); !started)
        webLogError("Cannot execute webApp command %@: %@", command, started.error().localizedDescription());
}

/// The new site entries of `metaData`: those collected and not yet written, then those its last write
/// stored, so that reload sees the same configuration before and after the write.
Array newSiteEntries(const ConfigMetaData& metaData) {
    Array sites = metaData.newSites();
    sites.insert(sites.end(), metaData.writtenSites().begin(), metaData.writtenSites().end());
    return sites;
}

}  // namespace

std::shared_ptr<WebAppController> WebAppController::defaultController(bool fresh) {
    std::lock_guard lock(instanceMutex());
    auto& current = instance();
    if (fresh || !current) {
        current.reset();
        current = std::make_shared<WebAppController>();
    }
    return current;
}

WebAppController::WebAppController() {
    loadDefinitions();
}

std::filesystem::path WebAppController::definitionDirectory() {
    return underRoot(kDefinitionDirectory);
}

std::filesystem::path WebAppController::launchJobPath(std::string_view label) {
    return underRoot(format("%@%@.plist", kLaunchDaemonsDirectory, label));
}

void WebAppController::loadDefinitions() {
    const auto directory = definitionDirectory();
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error))
        if (hasPlistSuffix(entry->path())) files.push_back(entry->path());
    if (error) {
        webLogError("From contentsOfDirectoryAtPath for path:(%@).", std::string(kDefinitionDirectory));
        return;
    }
    std::sort(files.begin(), files.end());

    for (const auto& file : files) {
        auto bytes = readFile(file);
        auto plist = bytes ? readPropertyList(*bytes) : Result<Value>(fail(bytes.error()));
        const Dictionary* settings = plist ? plist->dictionary() : nullptr;
        if (!settings) {
            webLogWarning("WebApp plist %@ is invalid; skipping", file.string());
            continue;
        }
        auto webApp = std::make_shared<WebApp>();
        webApp->setSettings(settings);
        definedByName_.try_emplace(webApp->name, webApp);
        definedWebApps_.push_back(std::move(webApp));
    }
}

std::shared_ptr<WebApp> WebAppController::webAppWithName(std::string_view name) const {
    if (name.empty()) return nullptr;
    const auto found = definedByName_.find(std::string(name));
    return found == definedByName_.end() ? nullptr : found->second;
}

std::set<std::string> WebAppController::allRequiredWebAppNames(std::string_view name) const {
    NameSet required;
    std::vector<std::string> pending{std::string(name)};
    while (!pending.empty()) {
        const auto webApp = webAppWithName(pending.back());
        pending.pop_back();
        if (!webApp) continue;
        for (const auto& requirement : webApp->requiredWebAppNames)
            if (required.insert(requirement).second) pending.push_back(requirement);
    }
    return required;
}

void WebAppController::markRequiredBy() {
    // Each web app's closure once, then inverted: who in use requires whom.
    std::unordered_map<std::string, NameSet> requiredBy;
    for (const auto& user : webApps_)
        for (const auto& required : allRequiredWebAppNames(user->name))
            if (required != user->name && webApps_.contains(required)) requiredBy[required].insert(user->name);

    for (const auto& webApp : webApps_) {
        const auto found = requiredBy.find(webApp->name);
        if (found == requiredBy.end()) continue;
        auto& list = webApp->requiredByWebAppNames;
        list.insert(list.end(), found->second.begin(), found->second.end());
        unique(list);
        webLogDebug("markRequiredBy: %@ required by %@", webApp->name, setValue(found->second));
    }
}

bool WebAppController::isRequired(const WebApp* webApp) const {
    if (!webApp) return false;
    return std::any_of(webApp->requiredByWebAppNames.begin(), webApp->requiredByWebAppNames.end(),
                       [&](const std::string& name) { return webApps_.contains(name); });
}

bool WebAppController::isUsable(const WebApp* webApp) {
    if (!webApp) return true;
    const bool preflightsEnabled = ConfiggerPlist::isEnabled(kWebAppPreflightsEnabledKey, true);
    if (!webApp->name.empty())
        webLogDebug("CVWebConfig WebAppPreflightsEnabled = %@ for %@", preflightsEnabled ? "YES" : "NO", webApp->name);
    const std::string& command = webApp->preflightCommand;
    if (!preflightsEnabled || command.empty()) return true;
    if (!isExecutableFile(command)) return false;

    auto cached = preflightCache_.find(command);
    if (cached == preflightCache_.end()) {
        webLogInfo("Running preflight command %@ for webApp %@", command, webApp->name);
        const int status = runCmd(command).status;
        if (status < 0) return false;  // it could not be started: try again next time
        cached = preflightCache_.emplace(command, status).first;
        if (status != 0)
            webLogWarning("Preflight command %@ returned status %ld for webApp %@", command, status, webApp->name);
    } else {
        webLogInfo("NOT RUNNING preflight command (using cached result) %@ for webApp %@", command, webApp->name);
    }
    if (cached->second == 0) return true;
    webLogError("webApp is NOT usable. Preflight command %@ returned result %ld for webApp %@", command, cached->second,
                webApp->name);
    return false;
}

std::vector<std::string> WebAppController::requiredModuleNames() const {
    std::vector<std::string> modules;
    for (const auto& webApp : webApps_)
        modules.insert(modules.end(), webApp->requiredModuleNames.begin(), webApp->requiredModuleNames.end());
    unique(modules);
    return modules;
}

bool WebAppController::webServerIsRequired() const {
    for (const auto& webApp : webApps_) {
        if (webApp->isService()) continue;
        if (webApp->includeFiles.empty() && webApp->requiredModuleNames.size() <= 1 && webApp->proxies.empty())
            continue;
        webLogDebug(
            "webServerIsRequired webApp.name = %@ [webApp.includeFiles count] = %d "
            "[webApp.requiredModuleNames count] =%d [webApp.proxies count] =%d",
            webApp->name, webApp->includeFiles.size(), webApp->requiredModuleNames.size(), webApp->proxies.size());
        for (const auto& module : webApp->requiredModuleNames)
            webLogDebug("webServerIsRequired webApp.name = %@ requireModuleName= %@", webApp->name, module);
        return true;
    }
    return false;
}

bool WebAppController::launchKeyIsLoaded(std::string_view label) {
    return FindLaunchJob(label).has_value();
}

void WebAppController::loadLaunchKey(std::string_view label) {
    if (label.empty()) return;
    const std::string jobFile = launchJobPath(label).string();
    std::error_code error;
    if (!std::filesystem::exists(jobFile, error)) {
        webLogInfo("webApp launchd plist does not exist: %@, won't try to load", jobFile);
        return;
    }
    if (runServiceControl("enable", label).status == 0) {
        webLogInfo("Loaded: %@ for webApp", jobFile);
        return;
    }
    webLogWarning("Failed on first attempt to load %@ ", jobFile);
    currentClock().sleepFor(std::chrono::seconds(1));
    if (runServiceControl("enable", label).status == 0)
        webLogInfo("Loaded on second attempt: %@ for webApp", jobFile);
    else
        webLogError("Failed on second attempt to load %@", jobFile);
}

void WebAppController::unloadLaunchKey(std::string_view label) {
    if (label.empty()) return;
    const std::string jobFile = launchJobPath(label).string();
    std::error_code error;
    if (!std::filesystem::exists(jobFile, error)) {
        webLogInfo("webApp launchd plist does not exist: %@, won't try to load", jobFile);
        return;
    }
    if (runServiceControl("disable", label).status == 0)
        webLogInfo("Unloaded: %@ for webApp", jobFile);
    else
        webLogError("Failed to unload %@", jobFile);
}

void WebAppController::addLaunchKeys(const std::vector<std::string>& names, std::set<std::string>& out) const {
    for (const auto& name : names)
        if (const auto webApp = webAppWithName(name)) out.insert(webApp->launchKeys.begin(), webApp->launchKeys.end());
}

void WebAppController::reload(const ConfigMetaData& metaData) {
    ConfiggerPlist::open();
    const Dictionary serviceConfig = ConfiggerPlist::serviceConfig();

    // The old configuration: what its sites, global and service web apps switched on.
    NameSet oldLaunchKeys;
    NameSet oldStopCommands;
    forEachWebAppObject(metaData.oldSites(), [&](const Dictionary& object) {
        for (auto& key : texts(object, WebAppKeys::launchKeys)) oldLaunchKeys.insert(std::move(key));
        oldStopCommands.insert(text(object, WebAppKeys::stopCommand));
    });
    addLaunchKeys(metaData.oldGlobalWebAppNames(), oldLaunchKeys);
    webLogDebug("oldLaunchKeys = %@", setValue(oldLaunchKeys));
    for (const auto& name : metaData.oldServiceWebAppNames()) {
        webLogDebug("webAppController reload Checking webapp for service  webapp=%@", name);
        if (!webAppWithName(name)) continue;
        addLaunchKeys({name}, oldLaunchKeys);
        if (const std::string label = serviceLabel(serviceConfig, name); !label.empty()) {
            oldLaunchKeys.insert(label);
            webLogDebug(
                "webAppController reload Adding Service to serviceNameForWebApp = %@ webapp=%@ "
                "oldLaunchKeys=%@ ",
                label, name, setValue(oldLaunchKeys));
        }
    }
    webLogDebug("added service webapps oldLaunchKeys = %@", setValue(oldLaunchKeys));

    NameSet keptOldLaunchKeys = oldLaunchKeys;
    NameSet excluded;
    for (const std::string_view key : kExcludedLaunchKeys) {
        if (keptOldLaunchKeys.erase(std::string(key)) == 0) continue;
        webLogDebug("Excluding %@ launch key", key);
        excluded.insert(std::string(key));
    }
    webLogDebug("ignored launchkeys handled by other services: %@", setValue(excluded));

    // The new configuration: the site web apps that are required and may run, the global and service ones.
    NameSet newLaunchKeys;
    NameSet newStartCommands;
    NameSet newStopCommands;
    const bool preflightBlocks = ConfiggerPlist::isEnabled(kWebAppPreflightFailureBlocksExecutablesKey, true);
    forEachWebAppObject(newSiteEntries(metaData), [&](const Dictionary& object) {
        const auto webApp = webAppWithName(text(object, WebAppKeys::name));
        if (!isRequired(webApp.get()) || (!isUsable(webApp.get()) && preflightBlocks)) return;
        for (auto& key : texts(object, WebAppKeys::launchKeys)) newLaunchKeys.insert(std::move(key));
        newStartCommands.insert(text(object, WebAppKeys::startCommand));
        newStopCommands.insert(text(object, WebAppKeys::stopCommand));
    });
    const auto& newGlobal = metaData.newGlobalWebAppNames();
    webLogDebug("webAppController reload: Add launchKeys from arrayNewGlobalWebAppNames services = %@",
                stringListValue(newGlobal));
    addLaunchKeys(newGlobal, newLaunchKeys);
    const auto& newServices = metaData.newServiceWebAppNames();
    webLogDebug("webAppController reload: Add launchKeys from arrayNewServiceWebAppNames services = %@ ",
                stringListValue(newServices));
    for (const auto& name : newServices) {
        webLogDebug(
            "webAppController reload: Add launchKeys from arrayNewServiceWebAppNames services = %@ "
            "newServiceWebAppName =  %@",
            stringListValue(newServices), name);
        webLogDebug("webAppController reload: Checking webapp for service  webapp=%@", name);
        addLaunchKeys({name}, newLaunchKeys);
        if (const std::string label = serviceLabel(serviceConfig, name); !label.empty()) {
            newLaunchKeys.insert(label);
            webLogDebug(
                "webAppController reload: Adding Service to \n serviceNameForWebApp = %@ \n webapp=%@ \n "
                "newLaunchKeys=%@ ",
                label, name, setValue(newLaunchKeys));
        }
    }
    oldLaunchKeys.erase(std::string());
    newLaunchKeys.erase(std::string());
    keptOldLaunchKeys.erase(std::string());

    // Everything needed after, and kept from before, must be running.
    NameSet toLoad = newLaunchKeys;
    toLoad.insert(keptOldLaunchKeys.begin(), keptOldLaunchKeys.end());
    webLogDebug("webAppController reload: newAndOldLaunchKeys to load = %@", setValue(toLoad));
    for (const auto& key : toLoad) {
        if (launchKeyIsLoaded(key)) {
            webLogInfo("Leaving launchKey loaded = %@", key);
            continue;
        }
        webLogWarning("webAppController reload:launchKey should have already been loaded. Loading: %@", key);
        loadLaunchKey(key);
        newLaunchKeys.insert(key);
    }

    for (const auto& key : oldLaunchKeys) {
        if (newLaunchKeys.contains(key)) continue;
        webLogDebug(
            "webAppController reload: unloadLaunchKey  launchKey = %@  \n  tempOldLaunchKeys %@ \n "
            "oldLaunchKeys %@ \n  newLaunchKeys %@",
            key, setValue(keptOldLaunchKeys), setValue(oldLaunchKeys), setValue(newLaunchKeys));
        unloadLaunchKey(key);
    }
    for (const auto& key : newLaunchKeys) {
        if (oldLaunchKeys.contains(key)) continue;
        webLogDebug("webAppController reload: loadLaunchKey 2 to launchKey = %@", key);
        loadLaunchKey(key);
    }

    for (const auto& command : oldStopCommands) {
        if (command.empty() || newStopCommands.contains(command)) continue;
        webLogInfo("Executing webApp stop command: %@ for webApp", command);
        startCommand(command);
    }
    for (const auto& command : newStartCommands) {
        if (command.empty()) continue;
        webLogInfo("Executing webApp start command: %@ for webApp", command);
        startCommand(command);
    }
}

void WebAppController::unloadAll(const ConfigMetaData& metaData) {
    webLogWarning("Unloading and stopping all loaded webapps");
    NameSet launchKeys;
    NameSet stopCommands;
    forEachWebAppObject(metaData.oldSites(), [&](const Dictionary& object) {
        for (auto& key : texts(object, WebAppKeys::launchKeys)) launchKeys.insert(std::move(key));
        stopCommands.insert(text(object, WebAppKeys::stopCommand));
    });
    for (const auto& name : metaData.oldGlobalWebAppNames()) {
        webLogDebug("oldGlobalWebAppName to unload = %@", name);
        addLaunchKeys({name}, launchKeys);
    }
    for (const auto& name : metaData.oldServiceWebAppNames()) {
        webLogDebug("oldServiceWebAppName to unload = %@", name);
        addLaunchKeys({name}, launchKeys);
    }
    for (const auto& key : launchKeys)
        if (!key.empty()) unloadLaunchKey(key);
    for (const auto& command : stopCommands)
        if (!command.empty()) startCommand(command);
}

}  // namespace corvane::web
