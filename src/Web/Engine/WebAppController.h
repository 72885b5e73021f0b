#pragma once

#include "Web/Engine/WebApp.h"

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::web {

class ConfigMetaData;

/// The engine's one object for web applications as a whole: every definition file of the web-app
/// folder, the web apps in use and what they require, the preflight checks that decide whether a web
/// app may be used, and the launchd jobs and start and stop commands that follow the configuration.
///
/// One instance per process at a time (`defaultController`); a new one loads the definitions at once
/// and starts with an empty preflight cache, so a preflight runs at most once per engine operation.
/// Job switching and commands are logged, never reported to the caller. Used from the engine's one
/// thread at a time; only the instance swap is locked.
class WebAppController {
public:
    /// The process-wide instance, made on first use; `fresh` replaces it by a new one. Holders of the
    /// previous instance keep it alive.
    static std::shared_ptr<WebAppController> defaultController(bool fresh = false);

    /// Loads every ".plist" definition (any case) of the web-app folder under the product root, in
    /// name order; files that are not property-list dictionaries are skipped with a warning.
    WebAppController();

    /// The web-app folder under the product root.
    static std::filesystem::path definitionDirectory();
    /// The product's launchd job file for `label`, under the product root.
    static std::filesystem::path launchJobPath(std::string_view label);

    /// Every valid definition, in load order (a name may stand twice).
    const std::vector<std::shared_ptr<WebApp>>& definedWebApps() const { return definedWebApps_; }
    /// The first definition named `name`, found without a scan; null for "" or when there is none.
    std::shared_ptr<WebApp> webAppWithName(std::string_view name) const;

    /// The web apps in use, filled by the engine while it applies settings.
    WebAppList& webApps() { return webApps_; }
    const WebAppList& webApps() const { return webApps_; }
    std::vector<std::string> allWebAppNames() const { return webApps_.names(); }

    /// The names that the named web app requires, directly or through those it requires. Ends on a
    /// cycle of requirements, which then yields every name on it. Empty for an undefined name.
    std::set<std::string> allRequiredWebAppNames(std::string_view name) const;
    /// Adds to each web app in use the names of the other web apps in use that require it.
    void markRequiredBy();
    /// Whether a web app in use is named in the web app's `requiredByWebAppNames`.
    bool isRequired(const WebApp* webApp) const;
    /// The preflight check: usable unless preflights are enabled and its preflight command is not an
    /// executable file or exits with a status other than 0. Each command runs once per instance.
    bool isUsable(const WebApp* webApp);

    /// The Apache modules of the web apps in use, each once, in first-use order.
    std::vector<std::string> requiredModuleNames() const;
    /// Whether a web app in use that is not a service has include files, proxies or two modules.
    bool webServerIsRequired() const;

    /// Whether launchd knows the job `label`.
    static bool launchKeyIsLoaded(std::string_view label);
    /// Switch the job on (a second try after a second when the first fails) or off, through the
    /// service-control tool; nothing when its job file is missing.
    static void loadLaunchKey(std::string_view label);
    static void unloadLaunchKey(std::string_view label);

    /// Brings the jobs and commands of `metaData`'s old configuration (its lists as read) to its new
    /// one (the site entries collected or last written, and the new name lists): switches on what is
    /// needed, off what no longer is, runs the stop commands that are gone and every start command.
    void reload(const ConfigMetaData& metaData);
    /// Switches off every job and runs every stop command of `metaData`'s old configuration.
    void unloadAll(const ConfigMetaData& metaData);

private:
    void loadDefinitions();
    /// Adds to `out` the launch keys of the named web apps that are defined.
    void addLaunchKeys(const std::vector<std::string>& names, std::set<std::string>& out) const;

    std::vector<std::shared_ptr<WebApp>> definedWebApps_;
    std::unordered_map<std::string, std::shared_ptr<WebApp>> definedByName_;
    WebAppList webApps_;
    std::map<std::string, int, std::less<>> preflightCache_;
};

}  // namespace corvane::web
