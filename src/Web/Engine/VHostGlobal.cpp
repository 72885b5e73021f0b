/*
 * Works out the addresses and ports on which the web server listens and writes them as Listen
 * lines to one configuration file. `update` collects an "address:port" entry for the usable sites,
 * `reconstruct` turns the entries into lines on the internal ports, and `write` stores that text.
 * A change to the sites reaches the file only when `update` runs before `write`.
 */
#include "Web/Engine/VHostGlobal.h"

#include "Web/Engine/ConfigFile.h"
#include "Web/Engine/ConfiggerPlist.h"
#include "Web/Engine/HelperAdditions.h"
#include "Web/Engine/DirectiveText.h"
#include "Web/Engine/HostWords.h"
#include "Web/Engine/MainHost.h"
#include "Web/Engine/ProxyServer.h"
#include "Web/Engine/TextHelpers.h"
#include "Web/Engine/WebConfigLogger.h"
#include "Web/Engine/WebPaths.h"
#include "Web/Engine/WebVHost.h"

#include <CorvaneFoundation/Platform/Root.h>

#include <utility>

namespace corvane::web {
namespace {

constexpr std::string_view kGlobalFileName = "virtual_host_global.conf";
constexpr std::string_view kWildcardAddress = "*";

/// Writes a text that is made before the file is opened.
class FixedText final : public ConfigFileOwner {
public:
    explicit FixedText(std::string text) : text_(std::move(text)) {}
    std::string reconstruct() override { return text_; }

private:
    std::string text_;
};

/// An entry split at its last ":" into the address and the port.
std::pair<std::string_view, std::string_view> splitEntry(std::string_view entry) {
    // The last colon is the one before the port, as an IPv6 address holds colons itself:
    // "[::1]:443" gives "[::1]" and "443".
    const auto colon = entry.rfind(':');
    if (colon == std::string_view::npos) return {entry, {}};
    return {entry.substr(0, colon), entry.substr(colon + 1)};
}

/// The port on which the web server serves what the service proxy takes on `port`.
std::string_view internalPort(std::string_view port) {
    if (port == "80") return ProxyServer::internalPlainPort;
    if (port == "443") return ProxyServer::internalSecurePort;
    return port;
}

bool siteHasServerSideIncludes(const WebVHost& site) {
    return site.optionsConfig && site.optionsConfig->enableServerSideIncludes;
}

}  // namespace

VHostGlobal::VHostGlobal() : filePath_((underRoot(kSitesDirectory) / kGlobalFileName).string()) {}

void VHostGlobal::update(const std::vector<std::shared_ptr<WebVHost>>& sites, MainHost* mainHost) {
    nameVirtualHosts_.clear();
    // This loopback entry is there whatever the sites are, so an empty site list still yields a
    // Listen line.
    nameVirtualHosts_.insert("127.0.0.1:" + std::string(ProxyServer::internalSecurePort));
    const bool redirectToSSL = ConfiggerPlist::isEnabled(kCreateRedirectToSSLVirtualHostKey, false);
    bool serverSideIncludes = false;
    for (const auto& site : sites) {
        if (!site) continue;
        webLogDebug("vhost global update: processing name=%@", site->serverName);
        // Noted before the address check, so a site that is left out of the Listen lines below
        // still has the module required.
        serverSideIncludes = serverSideIncludes || siteHasServerSideIncludes(*site);
        // Site files name every address "any"; the web server knows it only as "*".
        const std::string address = site->serverAddress == "any" ? std::string(kWildcardAddress) : site->serverAddress;
        // Both words go into a Listen line without quotes, so they are checked first; a bad site
        // is logged and the others still get their entries.
        if (!isPlainHostWord(address) || !isListenPort(site->port)) {
            webLogError("vhost global update: leaving out site %@: \"%@\" and \"%@\" make no Listen line",
                        site->serverName, directiveValue(address), directiveValue(site->port));
            continue;
        }
        const std::string listenAddress = embraceIfIPv6(address);
        webLogDebug("vhost global update: name=%@ %@:%@", site->serverName, listenAddress, site->port);
        nameVirtualHosts_.insert(listenAddress + ":" + site->port);
        // A redirecting site also needs the internal plain port on its own address, whatever port
        // the site itself has.
        if (redirectToSSL && site->sslConfig.requiresSSL()) {
            nameVirtualHosts_.insert(listenAddress + ":" + std::string(ProxyServer::internalPlainPort));
        }
    }
    if (!serverSideIncludes) return;
    // The main host is needed for the module alone; without one, the entries collected above stay
    // valid.
    if (!mainHost) {
        webLogError("!webConfig || !webConfig.mainHost || !webConfig.mainHost.additionalRequiredModuleNames  is nil: ");
        return;
    }
    addUnique(mainHost->additionalRequiredModuleNames(), std::string("include_module"));
}

std::string VHostGlobal::reconstruct() const {
    // Entries that differ only before the port is mapped, such as port 443 and the internal secure
    // port on one address, merge here into a single line. The set also sorts the lines, so the
    // order of the sites does not change the text.
    std::set<std::pair<std::string, std::string>> listens;  // address, internal port
    std::set<std::string> wildcardPorts;
    for (const auto& entry : nameVirtualHosts_) {
        const auto [address, port] = splitEntry(entry);
        const std::string_view internal = internalPort(port);
        listens.emplace(std::string(address), std::string(internal));
        if (address == kWildcardAddress) wildcardPorts.emplace(internal);
    }
    std::string text(kPrefixText);
    for (const auto& [address, port] : listens) {
        // On Linux no address can be bound on a port on which the wildcard listens.
        if (address != kWildcardAddress && wildcardPorts.contains(port)) continue;
        text.append("Listen\t").append(address).append(":").append(port).append("\n");
    }
    return text;
}

void VHostGlobal::write() {
    auto file = ConfigFile::open(filePath_);
    file->setOwner(std::make_shared<FixedText>(reconstruct()));
    file->write();
    file->setOwner(nullptr);
    // Stored last, so that `configFile_` keeps the former file if opening or writing throws.
    configFile_ = std::move(file);
}

}  // namespace corvane::web
