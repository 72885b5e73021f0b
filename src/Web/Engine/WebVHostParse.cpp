// Reading a site file into its site: one rule for each directive that the site model reads.

#include "Web/Engine/ConfigException.h"
#include "Web/Engine/DirectiveText.h"
#include "Web/Engine/HelperAdditions.h"
#include "Web/Engine/TextHelpers.h"
#include "Web/Engine/WebConfigLogger.h"
#include "Web/Engine/WebVHost.h"

#include <CorvaneFoundation/Categories/StringAdditions.h>
#include <CorvaneFoundation/Categories/TextComponents.h>
#include <CorvaneFoundation/Platform/Format.h>

#include <algorithm>
#include <iterator>

namespace corvane::web {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";
constexpr std::string_view kRequestURI = "%{REQUEST_URI}";
constexpr std::string_view kRedirectToTLSTarget = "https://%{SERVER_NAME}%{REQUEST_URI}";

/// What a parse carries from line to line besides the site.
struct ParseState {
    WebVHost& site;
    /// The LocationMatch block being read, whose Require lines it collects.
    std::optional<NetworkAccess> openAccess;
};

/// The values that the line's argument words stand for, quotes and escapes undone (DirectiveText.h).
std::vector<std::string> values(const ParsedLine& line) {
    std::vector<std::string> out;
    out.reserve(line.args().size());
    std::ranges::transform(line.args(), std::back_inserter(out), [](const auto& word) { return argumentValue(word); });
    return out;
}

/// The value of a directive that takes one argument; a line of several words keeps its text as written.
std::string argumentText(const ParsedLine& line) {
    return line.args().size() == 1 ? argumentValue(line.getArg(0)) : deQuote(line.argAsString());
}

/// A key and a value from a line's first argument and the rest of its text.
std::vector<std::string> keyAndValue(const ParsedLine& line) {
    return line.args().size() <= 2 ? values(line) : WebVHost::scanKeyAndValue(line.argAsString());
}

void readDocumentRoot(ParseState& state, const ParsedLine& line) {
    state.site.documentRoot = argumentText(line);
}

/// "default" or "_default_" is no name; "http://shop:80" (as site files are written) or "https://shop:443"
/// names the service proxy's port; "shop:8080" names the site's own port, also for a name that begins
/// with "http".
void readServerName(ParseState& state, const ParsedLine& line) {
    WebVHost& site = state.site;
    const std::vector<std::string> parts = splitText(line.args().empty() ? "" : argumentValue(line.getArg(0)), ':');
    if (parts.size() <= 1) {
        const std::string name = parts.empty() ? "" : parts[0];
        site.serverName = name == "default" || name == "_default_" ? "*" : name;
    } else if ((parts[0] == "http" || parts[0] == "https") && parts[1].starts_with("//")) {
        site.serverName = parts[1].size() > 2 ? parts[1].substr(2) : "";
        if (parts.size() > 2 && parts[2] == "80") site.port = "34580";
        if (parts.size() > 2 && parts[2] == "443") site.port = "34543";
    } else {
        site.serverName = parts[0];
        site.port = parts[1];
    }
    site.sslConfig.setSiteName(site.serverName);
}

void readDirectoryIndex(ParseState& state, const ParsedLine& line) {
    state.site.directoryIndexes = values(line);
}

void readServerAlias(ParseState& state, const ParsedLine& line) {
    std::ranges::move(values(line), std::back_inserter(state.site.serverAliases));
    unique(state.site.serverAliases);
}

void readAlias(ParseState& state, const ParsedLine& line) {
    const std::vector<std::string> parts = keyAndValue(line);
    if (parts.empty()) return;
    Alias alias(*WebVHost::isAliasMatch(lowercased(line.cmd())));
    alias.urlPathOrRegularExpression = parts[0];
    if (parts.size() > 1) alias.fileSystemPath = parts[1];
    state.site.aliases.push_back(std::move(alias));
}

void readRedirect(ParseState& state, const ParsedLine& line) {
    const std::vector<std::string> words = values(line);
    Redirect redirect(*WebVHost::isRedirectMatch(lowercased(line.cmd())));
    const bool hasStatus = words.size() > 2;
    if (hasStatus) redirect.status = words[0];  // else the record's own, "302", as Apache takes it
    redirect.urlPathOrRegularExpression = words[hasStatus ? 1 : 0];
    redirect.destinationURL = words[hasStatus ? 2 : 1];
    state.site.redirects.push_back(std::move(redirect));
}

/// The opening line of a LocationMatch block opens an access, its closing line (no arguments) closes
/// it; an access without an allowed address restricts nothing and is dropped.
void readLocationMatch(ParseState& state, const ParsedLine& line) {
    if (!state.openAccess) {
        if (line.args().size() != 1) return;
        NetworkAccess access;
        access.urlPath = NetworkAccess::stripPath(argumentValue(line.getArg(0)));
        state.openAccess = std::move(access);
        return;
    }
    if (const auto& allowed = state.openAccess->allowedAddresses; allowed && !allowed->empty()) {
        state.site.networkAccesses.push_back(std::move(*state.openAccess));
    }
    state.openAccess.reset();
}

void readRequire(ParseState& state, const ParsedLine& line) {
    if (!state.openAccess || line.args().size() != 2 || !equalsIgnoringCase(line.getArg(0), "ip")) return;
    auto& allowed = state.openAccess->allowedAddresses;
    if (!allowed) allowed.emplace();
    allowed->push_back(argumentValue(line.getArg(1)));
}

/// Whether the site is one of the two built-in ones: no name, on the loopback, on an internal port.
bool isBuiltInSite(const WebVHost& site) {
    return site.serverAddress == "127.0.0.1" && site.serverName == "*" &&
           (site.port == "34580" || site.port == "34543");
}

/// "RewriteRule .* <target>%{REQUEST_URI} [R]" redirects the whole site to the target. A built-in
/// site's redirect to TLS, which the engine writes itself, is none: read as one, it would be written a
/// second time beside the engine's own.
void readRewriteRule(ParseState& state, const ParsedLine& line) {
    const std::string pattern = argumentValue(line.getArg(0));
    std::string target = argumentValue(line.getArg(1));
    const auto uri = target.find(kRequestURI);
    if ((pattern != ".*" && pattern != "(.*)") || uri == std::string::npos) return;
    if (pattern == "(.*)" && target == kRedirectToTLSTarget && isBuiltInSite(state.site)) return;
    state.site.fullSiteRedirectToOtherSite = target.erase(uri, kRequestURI.size());
}

void readCustomLog(ParseState& state, const ParsedLine& line) {
    state.site.customLogPath = argumentValue(line.getArg(0));
}

/// The page that a stopped web service answers with is the service's, not the site's; it is known by
/// the document as the site's file would hold it, without control characters.
void readErrorDocument(ParseState& state, const ParsedLine& line) {
    const std::vector<std::string> parts = keyAndValue(line);
    if (parts.size() < 2 || containsSubstring(directiveValue(parts[1]), "websitesoff403")) return;
    state.site.errorDocuments[parts[0]] = parts[1];
}

void readErrorLog(ParseState& state, const ParsedLine& line) {
    state.site.errorLogPath = argumentValue(line.getArg(0));
}

void readCertificateFile(ParseState& state, const ParsedLine& line) {
    webLogDebug("Parsing sslcertificatefile %@", line.argAsString());
    state.site.sslConfig.setCertIDFromPathOrNewOrOldID(argumentText(line));
    state.site.sslConfig.setRequiresSSL(true);
}

void readOptions(ParseState& state, const ParsedLine& line) {
    state.site.optionsConfig = OptionsConfig::fromArgs(line.args());
}

void readAllowOverride(ParseState& state, const ParsedLine& line) {
    state.site.override = argumentValue(line.getArg(0));
}

void readDAV(ParseState& state, const ParsedLine& line) {
    state.site.dav = argumentValue(line.getArg(0));
}

struct DirectiveRule {
    std::string_view command;  ///< lower case
    std::size_t minimumArguments;
    void (*read)(ParseState&, const ParsedLine&);
};

/// Every directive that the site reads; a line of any other, or with fewer arguments, changes nothing.
constexpr DirectiveRule kDirectiveRules[] = {
    {"documentroot", 0, readDocumentRoot},
    {"servername", 0, readServerName},
    {"directoryindex", 0, readDirectoryIndex},
    {"serveralias", 0, readServerAlias},
    {"alias", 0, readAlias},
    {"aliasmatch", 0, readAlias},
    {"redirect", 2, readRedirect},
    {"redirectmatch", 2, readRedirect},
    {"locationmatch", 0, readLocationMatch},
    {"require", 2, readRequire},
    {"rewriterule", 2, readRewriteRule},
    {"customlog", 1, readCustomLog},
    {"errordocument", 2, readErrorDocument},
    {"errorlog", 1, readErrorLog},
    {"sslcertificatefile", 1, readCertificateFile},
    {"options", 1, readOptions},
    {"allowoverride", 1, readAllowOverride},
    {"dav", 1, readDAV},
};

}  // namespace

void WebVHost::parse() {
    const auto file = configFile_.lock();
    if (!file) return;
    if (file->lastReadFailed()) {
        raiseConfigException(format("The site file '%@' could not be read", file->filePath()));
    }
    id = file->ID();
    serverAliases.clear();
    aliases.clear();
    redirects.clear();
    networkAccesses.clear();
    errorDocuments.clear();

    ParseState state{*this, std::nullopt};
    for (const ParsedLine& line : file->parsedLines()) {
        if (line.cmd().empty() || line.isCommentedOut()) continue;
        const auto rule = std::ranges::find_if(
            kDirectiveRules, [&](const DirectiveRule& r) { return equalsIgnoringCase(line.cmd(), r.command); });
        if (rule != std::end(kDirectiveRules) && line.args().size() >= rule->minimumArguments) rule->read(state, line);
    }
    if (!optionsConfig) optionsConfig = OptionsConfig{};
}

std::vector<std::string> WebVHost::scanKeyAndValue(std::string_view text) {
    std::vector<std::string> parts;
    for (const std::string_view pattern : {"^\\S*", "(\\s+\\S+)(.*)$"}) {
        const auto matches = ParsedLine::scanStr(text, pattern);
        if (matches && !matches->empty())
            parts.emplace_back(trimmed(deQuote(trimmed(matches->front(), kBlanks)), kBlanks));
    }
    return parts;
}

}  // namespace corvane::web
