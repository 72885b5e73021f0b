#pragma once

#include "Web/Engine/Proxy.h"

#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::web {

class SSLConfig;

/// A web application: Apache configuration that sites can switch on (proxied paths, files to
/// include), the modules it needs, its launchd jobs and its preflight, start and stop commands. Made
/// from one definition file; shared by the sites and the controller that use it, so it has identity.
/// Used from one thread at a time, like the rest of the engine.
class WebApp {
public:
    /// How a web app is placed on sites by `sslPolicy`.
    static constexpr std::int64_t kOnEverySite = 0;
    static constexpr std::int64_t kNotOnPlainSites = 1;
    static constexpr std::int64_t kOnEverySiteToo = 2;
    static constexpr std::int64_t kOnlyOnPlainSites = 3;

    std::string name;
    std::string displayName;
    /// Proxy key (by custom the proxied path) to proxy, in key order.
    std::map<std::string, Proxy, std::less<>> proxies;
    std::vector<std::string> launchKeys;
    std::vector<std::string> includeFiles;
    std::vector<std::string> requiredModuleNames;
    std::vector<std::string> requiredWebAppNames;
    /// The web apps in use that need this one; the engine puts the web app's own name here when a site
    /// enables it.
    std::vector<std::string> requiredByWebAppNames;
    std::string preflightCommand;
    std::string startCommand;
    std::string stopCommand;
    std::int64_t sslPolicy = kOnEverySite;
    bool requiresSSL = false;

    /// Replaces every field whose key `settings` has and leaves the others; each "proxies" entry
    /// becomes a new proxy under its key (other proxies stay). Null changes nothing.
    void setSettings(const Dictionary* settings);
    /// The web-app object with all thirteen keys.
    Dictionary settings() const;

    /// Named "com.tarvik.webapp." something and not listed under "NotAService" in the engine properties.
    bool isService() const;
    /// Neither include files, nor modules, nor proxies.
    bool isGlobal() const;
    /// Only modules: no include files and no proxies.
    bool isMainOnly() const;

    /// The web app's proxy text for a site with certificate reference `sslConfig`; adds its include
    /// files to `includes` and, on a plain site when it runs only there, its proxy keys to
    /// `rewriteExclusions`. Gives "" on a site that its policy leaves it off. Proxies come in four
    /// passes: those without URLs (their exclusions must come first), then by the number of "/" in
    /// their keys, three or more, two, one. Raises "ConfigException" "nil sslConfig" for null.
    std::string reconstruct(const SSLConfig* sslConfig, std::set<std::string>& includes,
                            std::set<std::string>& rewriteExclusions) const;
};

/// Web apps in order, each name once, found by name without a scan. A web app's name must not change
/// while it is in a list.
class WebAppList {
public:
    /// Appends `webApp` unless it, its name, or a web app of that name is missing or present; answers
    /// whether it was added.
    bool addUnique(std::shared_ptr<WebApp> webApp);
    /// The web app of that name, or null.
    std::shared_ptr<WebApp> find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    /// Removes the web app of that name; answers whether there was one.
    bool remove(std::string_view name);
    void clear();

    const std::vector<std::shared_ptr<WebApp>>& items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    /// The names in order.
    std::vector<std::string> names() const;

private:
    std::vector<std::shared_ptr<WebApp>> items_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace corvane::web
