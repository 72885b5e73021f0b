// Writing settings: the checks that come before any file is touched, the write itself and what follows it.

#include "Web/Engine/CommandRunning.h"
#include "Web/Engine/ConfigException.h"
#include "Web/Engine/ConfigMetaData.h"
#include "Web/Engine/MainHost.h"
#include "Web/Engine/ProxyServer.h"
#include "Web/Engine/SettingsFields.h"
#include "Web/Engine/TextHelpers.h"
#include "Web/Engine/WebAppController.h"
#include "Web/Engine/WebConfig.h"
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

namespace corvane::web {
namespace {

constexpr std::int64_t kDefaultSitePort = 34580;
constexpr std::int64_t kDefaultSecureSitePort = 34543;

/// A server alias: a host name, "*" or one with a leading "*."; such a name can stand as one
/// directive argument and in the service proxy's macros.
bool isAliasName(std::string_view name) {
    if (name == "*") return true;
    if (name.starts_with("*.")) name.remove_prefix(2);
    if (name.empty() || name.size() > 253) return false;
    for (std::size_t start = 0;;) {
        const auto dot = name.find('.', start);
        const std::string_view label = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-') return false;
        const bool plain = std::all_of(label.begin(), label.end(), [](unsigned char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        });
        if (!plain) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

void checkAliases(const Dictionary& site, std::string_view where) {
    for (const auto& alias :
         SettingsValue<std::vector<std::string>>::read(settingsMember(site, SiteKeys::serverAliases))) {
        if (!isAliasName(alias))
            raiseConfigException(format("%@.serverAliases: %@ is not a host name", std::string(where), alias));
    }
}

bool isWildcardOrEmpty(const Value& value) {
    const std::string* text = value.string();
    return text && (text->empty() || *text == "*");
}

/// The rules that the two default sites share: any name, the local address, their own port.
bool keepsDefaultIdentity(const Dictionary& site, std::int64_t port) {
    if (const Value* name = settingsMember(site, SiteKeys::serverName); name && !isWildcardOrEmpty(*name)) return false;
    if (const Value* address = settingsMember(site, SiteKeys::serverAddress);
        address && !isWildcardOrEmpty(*address) && !(address->string() && *address->string() == "127.0.0.1"))
        return false;
    if (const Value* given = settingsMember(site, SiteKeys::port); given && given->int64Value() != port) return false;
    return true;
}

}  // namespace

Dictionary WebConfig::readSettingsText(const std::optional<std::string>& text) {
    if (!text) raiseConfigException("No settings to write");
    if (auto parsed = readJson(*text); !parsed || !parsed->dictionary())
        raiseConfigException("Cannot unarchive settings");
    auto settings = readWebSettings(*text);
    if (!settings) raiseConfigException(settings.error().localizedDescription());
    for (const auto key : {WebConfigKeys::defaultSite, WebConfigKeys::defaultSecureSite}) {
        if (const Value* site = settingsMember(*settings, key); site && site->dictionary())
            checkAliases(*site->dictionary(), key);
    }
    if (const Value* sites = settingsMember(*settings, WebConfigKeys::customSites); sites && sites->array()) {
        for (std::size_t i = 0; i < sites->array()->size(); ++i) {
            if (const Dictionary* site = (*sites->array())[i].dictionary())
                checkAliases(*site, format("customSites[%@]", std::to_string(i)));
        }
    }
    return std::move(*settings);
}

bool WebConfig::defaultSiteSettingsAreAllowed(const Dictionary& settings) {
    const Value* plain = settingsMember(settings, WebConfigKeys::defaultSite);
    if (!plain || !plain->dictionary()) return true;
    const Dictionary& site = *plain->dictionary();
    if (!keepsDefaultIdentity(site, kDefaultSitePort)) return false;
    if (const Value* ssl = settingsMember(site, SiteKeys::requiresSSL); ssl && ssl->boolValue()) return false;

    const Value* secure = settingsMember(settings, WebConfigKeys::defaultSecureSite);
    if (!secure || !secure->dictionary()) return true;
    if (!keepsDefaultIdentity(*secure->dictionary(), kDefaultSecureSitePort)) return false;
    if (const Value* ssl = settingsMember(*secure->dictionary(), SiteKeys::requiresSSL); ssl && !ssl->boolValue())
        webLogInfo("The default secure Site has SSL turned off, this is valid when configured behind an SSL proxy");
    return true;
}

std::int64_t WebConfig::write(const std::optional<std::string>& text) {
    const auto start = currentClock().now();
    if (text) webLogDebug("Incoming settings to write, archived: %@", *text);
    const Dictionary settings = readSettingsText(text);
    if (!defaultSiteSettingsAreAllowed(settings)) return kReadOnlyDefaultSiteSetting;

    webLogInfo("Writing settings");
    syncObjectsFromFiles();
    setSettings(settings);
    const auto metaData = ConfigMetaData::defaultConfig();
    metaData->write();
    if (!ProxyServer::reconstructProxyCustomSitesConfig(vHosts_))
        raiseConfigException("Could not write the service proxy's list of custom sites");
    checkWrittenFiles();
    WebAppController::defaultController()->reload(*metaData);
    if (!webServer_->proxyConfigIsValid()) {
        (void)runCmd(underRoot(kPromotionToolPath).string(), {.args = {"proxy-reset"}});
    }
    startStopWebServer();
    webLogInfo("CVWebConfig Completed write in %@ seconds", elapsedTime(start, currentClock().now()));
    return kWritten;
}

void WebConfig::checkWrittenFiles() {
    if (webServer_->webConfigIsValid()) return;
    (void)attemptRecovery();
    // The server keeps running on the files it loaded; the new ones stay for the caller to mend,
    // each with its previous copy beside it.
    raiseConfigException(
        format("The web server refuses the written configuration: %@", webServer_->configCheckMessage()));
}

bool WebConfig::attemptRecovery() {
    webLogWarning("AttemptRecovery would have been triggered");
    return false;
}

void WebConfig::synchFilesAndState() {
    syncObjectsFromFiles();
    if (mainHost_) mainHost_->write();
    startStopWebServer();
}

}  // namespace corvane::web
