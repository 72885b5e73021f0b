#include "Web/Engine/ProxyServer.h"

#include "Web/Engine/DirectiveText.h"
#include "Web/Engine/HostWords.h"
#include "Web/Engine/SSLConfig.h"
#include "Web/Engine/TextHelpers.h"
#include "Web/Engine/WebConfigLogger.h"
#include "Web/Engine/WebVHost.h"

#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/Root.h>

#include <filesystem>
#include <optional>
#include <system_error>

namespace corvane::web {
namespace {

bool isDefaultSite(const WebVHost& site) {
    return site.serverName == "*" && site.serverAddress == "127.0.0.1" &&
           (site.port == ProxyServer::internalPlainPort || site.port == ProxyServer::internalSecurePort);
}

/// "ServerAlias NAME..." for the aliases that are plain host names, or "# No ServerAliases".
std::string aliasText(const WebVHost& site) {
    std::string names;
    for (const auto& alias : site.serverAliases) {
        if (!isPlainHostWord(alias)) {
            webLogError("Service proxy: leaving out server alias \"%@\" of site %@", directiveValue(alias),
                        site.serverName);
            continue;
        }
        names += names.empty() ? alias : " " + alias;
    }
    return names.empty() ? "# No ServerAliases" : "ServerAlias " + names;
}

/// The legacy ID and the certificate ID as macro arguments; none when the legacy ID cannot name the
/// certificate's files inside the macro's quoted paths, or either could bring in a variable.
std::optional<std::pair<std::string, std::string>> certificateWords(const WebVHost& site) {
    const std::string oldCertID = site.sslConfig.oldCertID();
    const std::string certID = directiveValue(site.sslConfig.certID());
    const bool oldCertIDUsable =
        SSLConfig::isSafeOldCertID(oldCertID) && oldCertID.find_first_of("\"\\$") == std::string::npos;
    if (!oldCertIDUsable || certID.find('$') != std::string::npos) return std::nullopt;
    return std::pair{directiveWord(oldCertID), directiveWord(certID)};
}

/// One site's "Use" line and the empty line after it; "" for a site that the proxy does not forward.
std::string customSiteText(const WebVHost& site) {
    const bool plain = site.port == ProxyServer::internalPlainPort;
    if (isDefaultSite(site) || (!plain && site.port != ProxyServer::internalSecurePort)) return {};
    // The proxy answers on every address for a site that the web server serves on the loopback; site
    // files name every address "any". The macros put a port after the address, so an IPv6 one goes
    // in brackets.
    const bool everyAddress = site.serverAddress == "127.0.0.1" || site.serverAddress == "any";
    const std::string address = everyAddress ? "*" : embraceIfIPv6(site.serverAddress);
    if (!isPlainHostWord(address) || !isPlainHostWord(site.serverName)) {
        webLogError("Service proxy: leaving out site \"%@\" on \"%@\": not one word each",
                    directiveValue(site.serverName), directiveValue(address));
        return {};
    }
    const std::string aliases = aliasText(site);
    if (plain) return format("Use VHost80 %@ %@ \"%@\"\n\n", address, site.serverName, aliases);
    const auto certificate = certificateWords(site);
    if (!certificate) {
        webLogError("Service proxy: leaving out site %@: its certificate \"%@\" cannot be named", site.serverName,
                    directiveValue(site.sslConfig.oldCertID()));
        return {};
    }
    return format("Use VHost443 %@ %@ \"%@\" %@ %@\n\n", address, site.serverName, aliases, certificate->first,
                  certificate->second);
}

}  // namespace

bool ProxyServer::isRunning() {
    return FindLaunchJob(launchLabel).has_value();
}

RunCmdResult ProxyServer::restart() {
    RunCmdResult result = runCmd(underRoot(controlToolPath).string(), {.args = {"restart"}});
    webLogInfo("Full restart of Service Proxy status: %d result: %@", result.status, result.output);
    return result;
}

std::string ProxyServer::proxyCustomSitesText(const std::vector<std::shared_ptr<WebVHost>>& sites) {
    std::string text;
    for (const auto& site : sites) {
        if (site) text += customSiteText(*site);
    }
    return text;
}

bool ProxyServer::reconstructProxyCustomSitesConfig(const std::vector<std::shared_ptr<WebVHost>>& sites) {
    const std::string text = proxyCustomSitesText(sites);
    const std::filesystem::path path = underRoot(customSitesPath);
    if (text.empty()) {
        std::error_code error;
        std::filesystem::remove(path, error);
        if (error) webLogError("Could not remove %@: %@", path.string(), error.message());
        return !error;
    }
    if (auto written = replaceFile(path, text); !written) {
        webLogError("Could not write %@: %@", path.string(), written.error().localizedDescription());
        return false;
    }
    return true;
}

}  // namespace corvane::web
