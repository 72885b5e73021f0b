#include "Web/Engine/WebApp.h"

#include "Web/Engine/ConfigException.h"
#include "Web/Engine/ConfiggerPlist.h"
#include "Web/Engine/SSLConfig.h"
#include "Web/Engine/SettingsFields.h"

#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include <algorithm>

namespace corvane::web {
namespace {

constexpr std::string_view kServicePrefix = "com.tarvik.webapp.";

/// Every field but the proxies, which become records of their own.
const SettingsFields<WebApp>& fields() {
    static const SettingsFields<WebApp> f =
        SettingsFields<WebApp>()
            .field(WebAppKeys::name, &WebApp::name)
            .field(WebAppKeys::displayName, &WebApp::displayName)
            .field(WebAppKeys::includeFiles, &WebApp::includeFiles)
            .field(WebAppKeys::launchKeys, &WebApp::launchKeys)
            .field(WebAppKeys::requiredModuleNames, &WebApp::requiredModuleNames)
            .field(WebAppKeys::requiredWebAppNames, &WebApp::requiredWebAppNames)
            .field(WebAppKeys::requiredByWebAppNames, &WebApp::requiredByWebAppNames)
            .field(WebAppKeys::preflightCommand, &WebApp::preflightCommand)
            .field(WebAppKeys::startCommand, &WebApp::startCommand)
            .field(WebAppKeys::stopCommand, &WebApp::stopCommand)
            .field(WebAppKeys::sslPolicy, &WebApp::sslPolicy)
            .field(WebAppKeys::requiresSSL, &WebApp::requiresSSL);
    return f;
}

std::size_t slashes(std::string_view key) {
    return static_cast<std::size_t>(std::count(key.begin(), key.end(), '/'));
}

/// The four passes over the proxies, in the order their lines must stand.
using ProxyPass = bool (*)(std::string_view key, const std::vector<std::string>& urls);
constexpr ProxyPass kProxyPasses[] = {
    [](std::string_view, const std::vector<std::string>& urls) { return urls.empty(); },
    [](std::string_view key, const std::vector<std::string>& urls) { return !urls.empty() && slashes(key) >= 3; },
    [](std::string_view key, const std::vector<std::string>& urls) { return !urls.empty() && slashes(key) == 2; },
    [](std::string_view key, const std::vector<std::string>& urls) { return !urls.empty() && slashes(key) == 1; },
};

}  // namespace

void WebApp::setSettings(const Dictionary* settings) {
    if (!settings) return;
    fields().apply(*this, *settings, SettingsFields<WebApp>::Missing::keep);
    const Value* proxyEntries = settingsMember(*settings, WebAppKeys::proxies);
    if (const Dictionary* entries = proxyEntries ? proxyEntries->dictionary() : nullptr)
        for (const auto& [key, entry] : *entries)
            if (const Dictionary* proxy = entry.dictionary())
                proxies.insert_or_assign(key, Proxy::fromSettings(*proxy));
}

Dictionary WebApp::settings() const {
    Dictionary out = fields().settings(*this);
    Dictionary proxySettings;
    for (const auto& [key, proxy] : proxies) proxySettings.emplace(key, proxy.settings());
    out.emplace(WebAppKeys::proxies, std::move(proxySettings));
    return out;
}

bool WebApp::isService() const {
    if (!name.starts_with(kServicePrefix)) return false;
    ConfiggerPlist::open();
    const auto notServices = ConfiggerPlist::notAServiceList();
    return std::find(notServices.begin(), notServices.end(), name) == notServices.end();
}

bool WebApp::isGlobal() const {
    return includeFiles.empty() && requiredModuleNames.empty() && proxies.empty();
}

bool WebApp::isMainOnly() const {
    return includeFiles.empty() && proxies.empty() && !requiredModuleNames.empty();
}

std::string WebApp::reconstruct(const SSLConfig* sslConfig, std::set<std::string>& includes,
                                std::set<std::string>& rewriteExclusions) const {
    if (!sslConfig) raiseConfigException("nil sslConfig");
    const bool tls = sslConfig->requiresSSL();
    if (!tls && sslPolicy == kOnlyOnPlainSites)
        for (const auto& [key, proxy] : proxies) rewriteExclusions.insert(key);
    if ((tls && sslPolicy == kOnlyOnPlainSites) || (!tls && sslPolicy == kNotOnPlainSites)) return "";

    std::string text;
    for (const ProxyPass selects : kProxyPasses)
        for (const auto& [key, proxy] : proxies)
            if (proxy.urls && selects(key, *proxy.urls)) text += proxy.reconstruct(name);
    includes.insert(includeFiles.begin(), includeFiles.end());
    return text;
}

bool WebAppList::addUnique(std::shared_ptr<WebApp> webApp) {
    if (!webApp || webApp->name.empty() || index_.contains(webApp->name)) return false;
    index_.emplace(webApp->name, items_.size());
    items_.push_back(std::move(webApp));
    return true;
}

std::shared_ptr<WebApp> WebAppList::find(std::string_view name) const {
    const auto found = index_.find(std::string(name));
    return found == index_.end() ? nullptr : items_[found->second];
}

bool WebAppList::remove(std::string_view name) {
    const auto found = index_.find(std::string(name));
    if (found == index_.end()) return false;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(found->second));
    index_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i]->name, i);
    return true;
}

void WebAppList::clear() {
    items_.clear();
    index_.clear();
}

std::vector<std::string> WebAppList::names() const {
    std::vector<std::string> out;
    out.reserve(items_.size());
    for (const auto& webApp : items_) out.push_back(webApp->name);
    return out;
}

}  // namespace corvane::web
