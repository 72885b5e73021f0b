// Regenerating a site file from its model in one pass over the file's lines, and writing it.

#include "Web/Engine/ConfigException.h"
#include "Web/Engine/ConfigMetaData.h"
#include "Web/Engine/ConfiggerPlist.h"
#include "Web/Engine/DirectiveText.h"
#include "Web/Engine/ProxyServer.h"
#include "Web/Engine/TextHelpers.h"
#include "Web/Engine/WebAppController.h"
#include "Web/Engine/WebConfigLogger.h"
#include "Web/Engine/WebVHost.h"

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace corvane::web {
namespace {

constexpr std::string_view kWebAppBalancerPrefix = "balancer://balancer-group-webapp";
constexpr std::string_view kProductRoot = "/Applications/Corvane.app/Contents/CorvaneRoot";
constexpr std::string_view kTLSProtocols[] = {"-all", "+TLSv1.2"};

/// Shared include files that only their own web app may bring into a site.
constexpr std::string_view kWebAppOnlyIncludes[] = {
    "httpd_webdavsharing.conf",    "httpd_wsgi.conf", "httpd_kolvanet_shared.conf", "httpd_kolvanet_wiki.conf",
    "httpd_kolvanet_webauth.conf",
};

/// The default pages of an empty document root: file-name key and localisation folder.
constexpr std::pair<std::string_view, std::string_view> kDefaultPageLanguages[] = {
    {"de", "de"}, {"en", "en"}, {"fr", "fr"}, {"ja", "ja"},       {"es", "es"},
    {"it", "it"}, {"nl", "nl"}, {"ko", "ko"}, {"zh-CN", "zh_CN"}, {"zh-TW", "zh_TW"},
};

constexpr std::string_view kWebServiceOffBlock =
    "\t\t</IfModule>\n\t\t<IfDefine !WEBSERVICE_ON>\n\t\t\tRequire all denied\n"
    "\t\t\tErrorDocument 403 /customerror/websitesoff403.html\n\t\t</IfDefine>\n";

bool hasControlCharacter(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

/// Why the site's address, port or name cannot make its file name, its VirtualHost line and its
/// document root; "" when they can. The file name joins the three with "_" and is read back by its
/// address field; the ServerName line joins name and port with ":".
std::string identityProblem(const WebVHost& site) {
    if (site.vhid().empty()) return "it has no address, port or name";
    if (!std::ranges::all_of(site.port, [](char c) { return c >= '0' && c <= '9'; }) || site.port.size() > 5)
        return "its port is not a number";
    if (hasControlCharacter(site.serverAddress) || site.serverAddress.find_first_of(" \"'<>/\\_") != std::string::npos)
        return "its address holds characters that no address has";
    const std::string& name = site.serverName;
    if (hasControlCharacter(name) || name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..")
        return "its name holds characters that no host name has";
    return "";
}

void refuseUnsafeIdentity(const WebVHost& site) {
    if (const std::string problem = identityProblem(site); !problem.empty()) {
        raiseConfigException(format("The site with address '%@', port '%@' and name '%@' cannot be written: %@",
                                    directiveValue(site.serverAddress), directiveValue(site.port),
                                    directiveValue(site.serverName), problem));
    }
}

/// The families of directives that the model writes whole, each once.
enum class Family : std::size_t {
    webApps,
    realms,
    errorDocuments,
    serverAliases,
    aliases,
    redirects,
    networkAccesses,
    certificates,
    mst,
    count
};

/// One pass of regeneration over the lines of a site's file.
///
/// A family is written where the first of its lines stands, or at the end of the VirtualHost block.
/// Each family's own lines count as its place (rewrite and web-app Include lines for the web-app text,
/// a later Directory block for the realms, a LocationMatch block for the address restrictions), so
/// that regenerating a regenerated file puts every family back where it was and changes nothing.
class Regeneration {
public:
    Regeneration(WebVHost& site, std::vector<ParsedLine>& lines)
        : site_(site), lines_(lines), includes_(WebVHost::allWebAppIncludes()) {
        hasActiveDirectoryIndex_ = std::ranges::any_of(lines_, [](const ParsedLine& line) {
            return !line.isCommentedOut() && equalsIgnoringCase(line.cmd(), "DirectoryIndex");
        });
    }

    std::string run();

private:
    using Rule = void (Regeneration::*)(ParsedLine&);
    struct Row {
        std::string_view command;  ///< lower case
        Rule apply;
    };
    static const Row kRows[];

    void keep(const ParsedLine& line) { text_ += line.reconstruct(); }
    /// Keeps a line of a directive that the model owns, unless it has no arguments: written commented
    /// out, it would be dropped by the next pass as a commented-out line of the model's.
    void keepOwned(const ParsedLine& line) {
        if (!line.args().empty() || line.isStartContainer() || line.isCloseContainer()) keep(line);
    }
    static void drop(const ParsedLine&) {}
    bool placed(Family family) const { return placed_[static_cast<std::size_t>(family)]; }
    /// Appends `family`'s text unless it is placed already, and marks it placed.
    void place(Family family);
    std::string familyText(Family family);
    void failUnplaced(Family family, std::string_view message) const;

    /// Whether the site itself serves TLS on its port (the service proxy serves it on its own ports).
    bool servesTLS() const {
        return !site_.isDefaultSite && !ProxyServer::isProxySSLPort(site_.port) && site_.sslConfig.requiresSSL();
    }

    void directory(ParsedLine& line);
    void ownedDirective(ParsedLine& line) { drop(line); }
    void webAppLine(ParsedLine&) { place(Family::webApps); }
    void include(ParsedLine& line);
    void proxyPass(ParsedLine& line);
    void errorDocument(ParsedLine& line);
    void balancerMember(ParsedLine& line);
    void virtualHost(ParsedLine& line);
    void serverName(ParsedLine& line);
    void serverAlias(ParsedLine& line);
    void directoryIndex(ParsedLine& line);
    void alias(ParsedLine& line);
    void redirect(ParsedLine& line);
    void location(ParsedLine& line);
    void customLog(ParsedLine& line);
    void errorLog(ParsedLine& line);
    void documentRoot(ParsedLine& line);
    void sslEngine(ParsedLine& line);
    void certificateFile(ParsedLine& line);
    void mstIdentity(ParsedLine& line);
    void sslProtocol(ParsedLine& line);
    void sslProxyProtocol(ParsedLine& line);
    void mstProxyProtocolRange(ParsedLine& line);

    std::string documentRootBlock();
    void commentedOut(ParsedLine& line, const Row* row);

    WebVHost& site_;
    std::vector<ParsedLine>& lines_;
    const std::map<std::string, std::shared_ptr<WebApp>> includes_;
    std::string text_;
    std::set<std::string> includesSeen_;
    bool skipping_ = false;
    std::string skipUntil_;
    bool documentRootDone_ = false;
    bool hasActiveDirectoryIndex_ = false;
    bool directoryIndexPlaced_ = false;
    std::array<bool, static_cast<std::size_t>(Family::count)> placed_{};
};

/// The first row whose command is a line's lower-case command applies; any other line stays.
const Regeneration::Row Regeneration::kRows[] = {
    {"directory", &Regeneration::directory},
    {"authtype", &Regeneration::ownedDirective},
    {"authname", &Regeneration::ownedDirective},
    {"require", &Regeneration::ownedDirective},
    {"limit", &Regeneration::ownedDirective},
    {"allowoverride", &Regeneration::ownedDirective},
    {"options", &Regeneration::ownedDirective},
    {"dav", &Regeneration::ownedDirective},
    {"rewriteengine", &Regeneration::webAppLine},
    {"rewriterule", &Regeneration::webAppLine},
    {"rewritecond", &Regeneration::webAppLine},
    {"locationmatch", &Regeneration::location},
    {"include", &Regeneration::include},
    {"proxypass", &Regeneration::proxyPass},
    {"proxypassreverse", &Regeneration::proxyPass},
    {"errordocument", &Regeneration::errorDocument},
    {"balancermember", &Regeneration::balancerMember},
    {"virtualhost", &Regeneration::virtualHost},
    {"servername", &Regeneration::serverName},
    {"serveralias", &Regeneration::serverAlias},
    {"directoryindex", &Regeneration::directoryIndex},
    {"alias", &Regeneration::alias},
    {"aliasmatch", &Regeneration::alias},
    {"redirect", &Regeneration::redirect},
    {"redirectmatch", &Regeneration::redirect},
    {"location", &Regeneration::location},
    {"customlog", &Regeneration::customLog},
    {"errorlog", &Regeneration::errorLog},
    {"documentroot", &Regeneration::documentRoot},
    {"sslengine", &Regeneration::sslEngine},
    {"sslcertificatefile", &Regeneration::certificateFile},
    {"sslcertificatekeyfile", &Regeneration::certificateFile},
    {"sslcertificatechainfile", &Regeneration::certificateFile},
    {"mstidentity", &Regeneration::mstIdentity},
    {"sslprotocol", &Regeneration::sslProtocol},
    {"sslproxyprotocol", &Regeneration::sslProxyProtocol},
    {"mstproxyprotocolrange", &Regeneration::mstProxyProtocolRange},
};

std::string Regeneration::run() {
    for (ParsedLine& line : lines_) {
        const std::string command = lowercased(line.cmd());
        if (skipping_ && command != skipUntil_) continue;
        if (command.empty()) continue;
        const auto row = std::ranges::find(kRows, command, &Row::command);
        const Row* found = row == std::end(kRows) ? nullptr : &*row;
        if (line.isCommentedOut()) {
            commentedOut(line, found);
        } else if (found) {
            (this->*found->apply)(line);
        } else {
            webLogDebug("WebVHost reconstruct: Adding default append line = %@ in ", line.line());
            keep(line);
        }
    }
    failUnplaced(Family::webApps, "No place to put proxies, vhost ");
    failUnplaced(Family::realms, "No place to put realms, vhost ");
    failUnplaced(Family::errorDocuments, "No place to put error documents, vhost ");
    failUnplaced(Family::certificates, "No place to put SSL directives, vhost ");
    failUnplaced(Family::mst, "No place to put MST directives, vhost ");
    return std::move(text_);
}

/// A commented-out directive is no setting: one that the model owns is dropped rather than given the
/// model's values, so that it neither comes back active nor serves as a place for a family. Only the
/// line of an emptied index list (written commented out) takes the indexes again when the file has
/// no active one.
void Regeneration::commentedOut(ParsedLine& line, const Row* row) {
    if (!row) {
        keep(line);
        return;
    }
    if (row->apply != &Regeneration::directoryIndex || hasActiveDirectoryIndex_ || directoryIndexPlaced_) return;
    // Active again; without index names it is written commented out, as an emptied list always is.
    line.setCommentedOut(false);
    directoryIndex(line);
}

void Regeneration::failUnplaced(Family family, std::string_view message) const {
    if (!placed(family)) raiseConfigException(std::string(message) + site_.serverName);
}

void Regeneration::place(Family family) {
    if (placed(family)) return;
    placed_[static_cast<std::size_t>(family)] = true;
    text_ += familyText(family);
}

std::string Regeneration::familyText(Family family) {
    std::string text;
    switch (family) {
        case Family::webApps:
            return site_.reconstructWebApps();
        case Family::realms:
            for (auto& [folder, realm] : site_.realms)
                if (!realm.isDocumentRootRealm) text += realm.reconstruct();
            return text;
        case Family::errorDocuments: {
            // Ordered, and each status once, as the file holds them: without control characters.
            std::map<std::string, std::string> written;
            for (const auto& [status, document] : site_.errorDocuments)
                written.insert_or_assign(directiveWord(status), directiveWord(document));
            for (const auto& [status, document] : written) text += format("\tErrorDocument %@ %@\n", status, document);
            return text;
        }
        case Family::serverAliases: {
            // Names that differ only in control characters, which the file holds without them, go once.
            std::vector<std::string> words;
            for (const auto& name : site_.serverAliases) {
                std::string word = directiveValue(name).empty() ? std::string() : directiveWord(name);
                if (!word.empty() && std::ranges::find(words, word) == words.end()) words.push_back(std::move(word));
            }
            if (words.empty()) return text;
            text = "\tServerAlias";
            for (const auto& word : words) text += " " + word;
            return text + "\n";
        }
        case Family::aliases:
            for (const auto& entry : site_.aliases) text += entry.reconstruct();
            return text;
        case Family::redirects:
            for (const auto& entry : site_.redirects) text += entry.reconstruct();
            return text;
        case Family::networkAccesses:
            for (const auto& entry : site_.networkAccesses) text += entry.reconstruct();
            return text;
        case Family::certificates:
            return site_.sslConfig.reconstruct();
        case Family::mst:
            return site_.sslConfig.reconstructMST();
        case Family::count:
            break;
    }
    return text;
}

void Regeneration::directory(ParsedLine& line) {
    if (line.isCloseContainer()) {
        skipping_ = false;
        skipUntil_.clear();
        return;
    }
    if (!line.isStartContainer()) return;
    if (!documentRootDone_) {
        text_ += documentRootBlock();
        documentRootDone_ = true;
    } else {
        place(Family::realms);
    }
    // The rest of the block, and every later Directory block, goes: realm blocks come from the model.
    skipping_ = true;
    skipUntil_ = "directory";
}

/// The block of the site's document root. The realm of that folder goes inside it; one for the
/// folder that the old block named stays a block of its own, so that it keeps guarding that folder.
std::string Regeneration::documentRootBlock() {
    const OptionsConfig options = site_.optionsConfig.value_or(OptionsConfig{});
    const std::string override = site_.override && !site_.override->empty() ? *site_.override : "None";
    const std::string dav = site_.dav && !site_.dav->empty() ? *site_.dav : "Off";
    std::string text = format("\t<Directory \"%@\">\n", quotedContent(site_.documentRoot));
    text += options.reconstruct();
    text += format("\t\tAllowOverride %@\n", directiveWord(override));
    text += format("\t\t<IfModule mod_dav.c>\n\t\t\tDAV %@\n", directiveWord(dav));
    text += kWebServiceOffBlock;
    if (const auto realm = site_.realms.find(site_.documentRoot); realm != site_.realms.end()) {
        realm->second.isDocumentRootRealm = true;
        text += realm->second.reconstruct();
    }
    return text + "\t</Directory>\n";
}

void Regeneration::include(ParsedLine& line) {
    if (line.args().empty()) return;
    const std::string path = argumentValue(line.getArg(0));
    if (includes_.contains(path)) return place(Family::webApps);  // its web app's text includes it again
    for (const std::string_view name : kWebAppOnlyIncludes)
        if (path.find(name) != std::string::npos && !includes_.contains(std::string(name))) return;
    if (!includesSeen_.insert(path).second) return;
    keep(line);
}

void Regeneration::proxyPass(ParsedLine& line) {
    const std::string target = line.args().size() >= 2 ? argumentValue(line.getArg(1)) : std::string();
    const bool ofWebApp = line.args().size() >= 2 && (target.starts_with(kWebAppBalancerPrefix) || target == "!" ||
                                                      target.find("://localhost:") != std::string::npos);
    if (!ofWebApp) return keepOwned(line);
    place(Family::webApps);
}

void Regeneration::errorDocument(ParsedLine&) {
    place(Family::errorDocuments);
}

void Regeneration::balancerMember(ParsedLine& line) {
    if (line.args().size() >= 2 && argumentValue(line.getArg(0)).starts_with(kWebAppBalancerPrefix)) return;
    keepOwned(line);
}

void Regeneration::virtualHost(ParsedLine& line) {
    if (line.isCloseContainer()) {
        place(Family::webApps);
        place(Family::realms);
        place(Family::errorDocuments);
        place(Family::serverAliases);
        place(Family::aliases);
        place(Family::redirects);
        place(Family::networkAccesses);
    } else if (line.isStartContainer()) {
        const std::string address =
            site_.port == ProxyServer::internalSecurePort || site_.port == ProxyServer::internalPlainPort
                ? std::string("127.0.0.1")
                : embraceIfIPv6(site_.serverAddress);
        line.setArgs({address + ":" + site_.port});
    }
    keep(line);
}

void Regeneration::serverName(ParsedLine& line) {
    if (line.args().empty()) return;
    // A site without a name answers as the default; Apache refuses a URL with "*" as its host.
    const bool unnamed = site_.isDefaultSite || site_.serverName.empty() || site_.serverName == "*";
    std::string name;
    if (unnamed)
        name = "default";
    else if (site_.port == ProxyServer::internalPlainPort)
        name = format("http://%@:80", site_.serverName);
    else if (site_.port == ProxyServer::internalSecurePort)
        name = format("https://%@:443", site_.serverName);
    else
        name = format("%@:%@", site_.serverName, site_.port);
    line.setArg(0, directiveWord(name));
    keep(line);
}

void Regeneration::serverAlias(ParsedLine&) {
    place(Family::serverAliases);
}

/// Every active line takes the index names; of an emptied list only the first line stays, written
/// commented out, to take the names again later.
void Regeneration::directoryIndex(ParsedLine& line) {
    if (site_.directoryIndexes.empty() && directoryIndexPlaced_) return;
    directoryIndexPlaced_ = true;
    std::vector<std::string> words;
    words.reserve(site_.directoryIndexes.size());
    std::ranges::transform(site_.directoryIndexes, std::back_inserter(words),
                           [](const std::string& index) { return directiveWord(index); });
    line.setArgs(std::move(words));
    keep(line);
}

void Regeneration::alias(ParsedLine&) {
    place(Family::aliases);
}

void Regeneration::redirect(ParsedLine&) {
    place(Family::redirects);
}

void Regeneration::location(ParsedLine&) {
    place(Family::networkAccesses);
}

void Regeneration::customLog(ParsedLine& line) {
    if (!line.args().empty()) line.setArg(0, directiveWord(site_.customLogPath));
    keepOwned(line);
}

void Regeneration::errorLog(ParsedLine& line) {
    if (!line.args().empty()) line.setArg(0, directiveWord(site_.errorLogPath));
    keepOwned(line);
}

void Regeneration::documentRoot(ParsedLine& line) {
    line.setArgs({"\"" + quotedContent(site_.documentRoot) + "\""});
    keep(line);
}

/// TLS is switched on only with a certificate to serve: without one Apache refuses the whole
/// configuration, every other site with it.
void Regeneration::sslEngine(ParsedLine& line) {
    const bool on = servesTLS() && !site_.sslConfig.reconstruct().empty();
    if (!line.args().empty()) line.setArg(0, on ? "On" : "Off");
    keepOwned(line);
}

void Regeneration::certificateFile(ParsedLine&) {
    if (servesTLS()) place(Family::certificates);
}

void Regeneration::mstIdentity(ParsedLine&) {
    if (servesTLS()) place(Family::mst);
}

void Regeneration::sslProtocol(ParsedLine& line) {
    line.setArgs({std::begin(kTLSProtocols), std::end(kTLSProtocols)});
    keep(line);
}

/// The certificate lines go here for the default sites and the service proxy's TLS ports. A custom
/// site that does not serve TLS gets none: a certificate line in its file would read back as TLS on.
void Regeneration::sslProxyProtocol(ParsedLine& line) {
    if (!placed(Family::certificates)) {
        placed_[static_cast<std::size_t>(Family::certificates)] = true;
        if (site_.isDefaultSite || ProxyServer::isProxySSLPort(site_.port) || site_.sslConfig.requiresSSL())
            text_ += site_.sslConfig.reconstruct();
    }
    line.setArgs({std::begin(kTLSProtocols), std::end(kTLSProtocols)});
    keep(line);
}

void Regeneration::mstProxyProtocolRange(ParsedLine& line) {
    place(Family::mst);
    keepOwned(line);
}

bool isDirectory(const std::string& path) {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
}

/// Whether `path` lies on a volume ("/Volumes/<name>/...") that is not mounted: its folder is missing
/// or still holds the marker of an automatic mount point.
std::optional<std::string> missingVolume(const fs::path& path) {
    auto part = path.begin();
    if (part == path.end() || *part != "/") return std::nullopt;
    if (++part == path.end() || !equalsIgnoringCase(part->string(), "Volumes")) return std::nullopt;
    if (++part == path.end()) return std::nullopt;
    const fs::path volume = fs::path("/") / "Volumes" / *part;
    std::error_code ignored;
    if (fs::is_directory(volume, ignored) && !fs::exists(volume / ".autodiskmounted", ignored)) return std::nullopt;
    return volume.string();
}

/// Makes `path` and its missing parents with permissions 0755; whether it is a directory afterwards.
bool makeDirectories(const fs::path& path) {
    fs::path partial;
    for (const auto& part : path) {
        partial /= part;
        if (isDirectory(partial.string())) continue;
        if (::mkdir(partial.c_str(), 0755) == 0) ::chmod(partial.c_str(), 0755);
    }
    return isDirectory(path.string());
}

}  // namespace

std::string WebVHost::reconstruct() {
    refuseUnsafeIdentity(*this);
    const auto file = configFile_.lock();
    if (!file) raiseConfigException(format("No config file for vhost %@ ", vhid()));
    fullSiteRedirectsDone = false;
    // The document-root mark is found anew: a realm marked for another root must not be left out.
    for (auto& [folder, realm] : realms) realm.isDocumentRootRealm = false;
    return Regeneration(*this, file->parsedLines()).run();
}

std::string WebVHost::reconstructWebApps() {
    std::string text;
    std::set<std::string> includes;
    std::set<std::string> rewriteExclusions;
    if (!fullSiteRedirectsDone) {
        if (!fullSiteRedirectToOtherSite.empty()) {
            text += "\tRewriteEngine On\n";
            if (fullSiteRedirectToOtherSite.find("https://") != std::string::npos) {
                text += "\tRewriteCond %{HTTP_HOST} !(^localhost|^127.0.0.1|^::1)\n";
                text += "\tRewriteCond %{REQUEST_URI} !^/ferrow/ [NC]\n";
            }
            text += format("\tRewriteRule .* %@ [R]\n", directiveWord(fullSiteRedirectToOtherSite + "%{REQUEST_URI}"));
        }
        fullSiteRedirectsDone = true;
    }

    const auto controller = WebAppController::defaultController();
    const bool preflightBlocks = ConfiggerPlist::isEnabled(kWebAppPreflightFailureBlocksDirectivesKey, true);
    for (const auto& webApp : webApps) {
        const bool required = controller->isRequired(webApp.get());
        const bool usable = controller->isUsable(webApp.get());
        if (required && (usable || !preflightBlocks)) {
            text += webApp->reconstruct(&sslConfig, includes, rewriteExclusions);
            webLogDebug("WebVHost:reconstructWebApps Adding:%@ isRequired=%d isUsable=%d", webApp->name, required,
                        usable);
        } else {
            webLogDebug("WebVHost:reconstructWebApps Skipping:%@ isRequired=%d isUsable=%d", webApp->name, required,
                        usable);
        }
    }
    for (const auto& path : includes) text += format("\tInclude %@\n", directiveWord(path));

    // Only the plain default site: the secure one is reached through TLS already, and the rule would
    // send each of its requests back to itself.
    if (isDefaultSite && !ProxyServer::isProxySSLPort(port) &&
        ConfiggerPlist::isEnabled(kCreateRedirectToSSLVirtualHostKey, false)) {
        std::string exclusions;
        for (const auto& path : rewriteExclusions)
            exclusions += format("\tRewriteRule %@ - [L]\n", directiveWord(path));
        text += "\tRewriteEngine On\n\t" + exclusions;
        text += "\tRewriteCond %{REQUEST_URI} !^/ferrow/ [NC]\n";
        text += "\tRewriteRule (.*) https://%{SERVER_NAME}%{REQUEST_URI} [R]\n";
    }
    return text;
}

std::map<std::string, std::shared_ptr<WebApp>> WebVHost::allWebAppIncludes() {
    std::map<std::string, std::shared_ptr<WebApp>> out;
    for (const auto& webApp : WebAppController::defaultController()->definedWebApps()) {
        if (webApp->isService()) continue;
        for (const auto& path : webApp->includeFiles) out.insert_or_assign(path, webApp);
    }
    return out;
}

void WebVHost::write() {
    refuseUnsafeIdentity(*this);
    const std::string path = configFilePath();
    webLogInfo("Writing config file for vhost %@ to path %@", vhid(), path);
    const auto file = configFile_.lock();
    if (!file) webLogWarning("No config file for vhost %@ ", vhid());

    const auto controller = WebAppController::defaultController();
    Array webAppEntries;
    std::set<std::string> listed;
    for (const auto& webApp : webApps) {
        const bool required = controller->isRequired(webApp.get());
        webLogDebug("app: %@, required=%@", webApp->name, required ? "TRUE" : "FALSE");
        if (required && controller->isUsable(webApp.get()) && listed.insert(webApp->name).second)
            webAppEntries.emplace_back(webApp->settings());
    }
    Array realmEntries;
    for (const auto& [folder, realm] : realms) realmEntries.emplace_back(realm.metaDataEntry());
    const std::string certID = sslConfig.certID();
    Dictionary certificate{
        {"Port", port},
        {"SSLCertificateKeyFile", certID.empty() ? std::string() : sslConfig.keyFilePath()},
        {"sslCertificateIdentifier", sslConfig.oldCertID()},
        {"mstCertificateIdentifier", certID},
        {"ServerName", serverName == "*" ? std::string() : serverName},
        {"enabled", sslConfig.requiresSSL()},
    };

    if (ConfiggerPlist::isEnabled(kInsureDocumentRootIsPopulatedKey, true)) insureDocumentRootIsPopulated();
    if (file) {
        // Under the name that the site's identity gives; a move never lands on another site's file.
        file->newPath(path);
        filePath = path;
        file->write();
    }

    const std::string key = metaDataKey();
    auto& metaData = *ConfigMetaData::defaultConfig();
    metaData.addNewSite(Dictionary{
        {"_id_", key},
        {"webApps", std::move(webAppEntries)},
        {"Realms", std::move(realmEntries)},
        {"SSLPassPhrase", certificate},
        {"ServerAliases", Array(serverAliases.begin(), serverAliases.end())},
    });
    if (key == "127.0.0.1:34543_" && !certID.empty()) {
        certificate.insert_or_assign("Port", std::string("443"));
        metaData.addNewSite(Dictionary{{"_id_", std::string("*:443_")}, {"SSLPassPhrase", std::move(certificate)}});
    }
}

void WebVHost::insureDocumentRootIsPopulated() {
    if (documentRoot.empty() && !serverName.empty() && serverName != "*") {
        if (serverName.find('/') != std::string::npos || serverName == "." || serverName == ".." ||
            hasControlCharacter(serverName)) {
            webLogError("No documentRoot for %@: the name cannot name a folder", directiveValue(serverName));
            return;
        }
        documentRoot = format("%@/Sites/%@", ConfigMetaData::defaultConfig()->dataLocation(), serverName);
        webLogInfo("Setting documentRoot for %@ to = %@ ", serverName, documentRoot);
    }
    if (documentRoot.empty()) return;
    std::error_code ignored;
    const fs::path root = documentRoot;
    if (fs::exists(root, ignored) && !fs::is_directory(root, ignored)) {
        webLogError("Configured documentRoot %@ exists as a file, not a directory.", documentRoot);
        return;
    }
    if (!fs::exists(root, ignored)) {
        if (const auto volume = missingVolume(root)) {
            webLogError("The required volume path %@ was not found.", *volume);
            webLogError("Configured documentRoot %@ is missing and could not be created.", documentRoot);
            return;
        }
        webLogWarning("Configured documentRoot %@ does not exist; creating.", documentRoot);
        if (!makeDirectories(root)) {
            webLogError("Configured documentRoot %@ is missing and could not be created.", documentRoot);
            return;
        }
    }
    if (fs::directory_iterator(root, ignored) != fs::directory_iterator()) return;
    if (ignored) return;

    const fs::path pages = underRoot(kProductRoot);
    for (const auto& [key, localisation] : kDefaultPageLanguages) {
        const fs::path link = format("%@/default.html.%@", documentRoot, key);
        if (fs::exists(fs::symlink_status(link, ignored))) continue;
        fs::create_symlink(
            format("%@/usr/share/web/locales/%@.lproj/custom-default.html", pages.string(), localisation), link,
            ignored);
    }
    webLogWarning("Populated empty documentRoot %@ with default.html files", documentRoot);
    const fs::path image = format("%@/Library/Corvane/Web/Data/Sites/Default/Corvane.png", pages.string());
    if (fs::exists(image, ignored)) fs::copy_file(image, root / "Corvane.png", ignored);
}

}  // namespace corvane::web
