#include "Web/Engine/WebVHost.h"

#include "Web/Engine/ConfigException.h"
#include "Web/Engine/ConfigMetaData.h"
#include "Web/Engine/TextHelpers.h"
#include "Web/Engine/WebPaths.h"

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include <charconv>

namespace corvane::web {
namespace {

constexpr std::int64_t kDefaultPort = 34580;

/// The port's leading decimal digits as a number; the plain site port when there are none.
std::int64_t portNumber(const std::string& port) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    return error == std::errc() && end != port.data() ? number : kDefaultPort;
}

template <class Record>
Array settingsOf(const std::vector<Record>& records) {
    Array out;
    out.reserve(records.size());
    for (const auto& record : records) out.emplace_back(record.settings());
    return out;
}

/// The value under `key` of `dictionary`; null when either is missing.
const Value* member(const Dictionary* dictionary, std::string_view key) {
    if (!dictionary) return nullptr;
    const auto found = dictionary->find(key);
    return found == dictionary->end() ? nullptr : &found->second;
}

const Array* arrayUnder(const Dictionary* dictionary, std::string_view key) {
    const Value* value = member(dictionary, key);
    return value ? value->array() : nullptr;
}

/// The realms of a metadata site entry, by folder: {"folder", "browseGroups" when present}.
Dictionary realmSettings(const Dictionary* entry) {
    Dictionary realms;
    const Array* list = arrayUnder(entry, "Realms");
    if (!list) return realms;
    for (const Value& element : *list) {
        const Dictionary* realm = element.dictionary();
        const Value* folder = member(realm, "_id_");
        if (!folder || !folder->string()) continue;
        Dictionary settings{{std::string(RealmKeys::folder), *folder}};
        if (const Value* groups = member(realm, "BrowseGroups")) settings.emplace(RealmKeys::browseGroups, *groups);
        realms.emplace(*folder->string(), std::move(settings));
    }
    return realms;
}

/// The web apps of a metadata site entry, as they stand there.
Array webAppSettings(const Dictionary* entry) {
    const Array* list = arrayUnder(entry, "webApps");
    return list ? *list : Array();
}

}  // namespace

WebVHost::SiteFile WebVHost::readFile(const std::string& path) {
    SiteFile opened{ConfigFile::open(path, siteMaker()), nullptr};
    opened.file->read();
    if (opened.file->lastReadFailed()) raiseConfigException(format("The site file '%@' could not be read", path));
    opened.site = std::dynamic_pointer_cast<WebVHost>(opened.file->owner());
    return opened;
}

std::shared_ptr<WebVHost> WebVHost::makeForFile(const std::shared_ptr<ConfigFile>& file) {
    auto site = std::make_shared<WebVHost>();
    site->filePath = file->filePath();
    site->configFile_ = file;
    file->setOwner(site);
    site->parse();
    return site;
}

ConfigFile::SiteMaker WebVHost::siteMaker() {
    return [](ConfigFile& file, const SiteOpening& opening) {
        auto site = std::make_shared<WebVHost>();
        site->filePath = file.filePath();
        site->container_ = opening.block;
        site->configFile_ = file.weak_from_this();
        if (opening.address) site->serverAddress = *opening.address;
        if (opening.port) site->port = *opening.port;
        return site;
    };
}

void WebVHost::blockClosed(ConfigFile&, const ParsedLine& line) {
    if (equalsIgnoringCase(line.cmd(), "VirtualHost")) parse();
}

Dictionary WebVHost::settings(const ConfigMetaData& metaData) const {
    const Dictionary* entry = metaData.oldSiteEntry(metaDataKey());
    Dictionary proxySettings;
    for (const auto& [key, proxy] : proxies) proxySettings.emplace(key, proxy.settings());
    Dictionary documents;
    for (const auto& [status, document] : errorDocuments) documents.emplace(status, document);

    // Member by member, each value moved in: a braced list would copy every one.
    Dictionary out;
    const auto put = [&out](std::string_view key, Value value) { out.emplace(key, std::move(value)); };
    put(SiteKeys::documentRoot, documentRoot);
    put(SiteKeys::serverName, serverName == "*" ? std::string() : serverName);
    put(SiteKeys::serverAddress, serverAddress);
    put(SiteKeys::serverAliases, Array(serverAliases.begin(), serverAliases.end()));
    put(SiteKeys::directoryIndexes, Array(directoryIndexes.begin(), directoryIndexes.end()));
    put(SiteKeys::allowAllOverrides, override && equalsIgnoringCase(*override, "all"));
    put(SiteKeys::customLogPath, customLogPath);
    put(SiteKeys::errorLogPath, errorLogPath);
    put(SiteKeys::fileName, filePath);
    put(SiteKeys::port, portNumber(port));
    put(SiteKeys::requiresSSL, sslConfig.requiresSSL());
    put(SiteKeys::sslCertificateIdentifier, sslConfig.oldCertID());
    put(SiteKeys::mstCertificateIdentifier, sslConfig.certID());
    put(SiteKeys::proxies, std::move(proxySettings));
    put(SiteKeys::realms, realmSettings(entry));
    put(SiteKeys::errorDocuments, std::move(documents));
    put(SiteKeys::webApps, webAppSettings(entry));
    put(SiteKeys::aliases, settingsOf(aliases));
    put(SiteKeys::redirects, settingsOf(redirects));
    put(SiteKeys::networkAccesses, settingsOf(networkAccesses));
    put(SiteKeys::fullSiteRedirectToOtherSite, fullSiteRedirectToOtherSite);
    put(SiteKeys::identifier, id);
    if (optionsConfig) {
        put(SiteKeys::allowFolderListing, optionsConfig->allowFolderListing);
        put(SiteKeys::allowCGIExecution, optionsConfig->allowCGIExecution);
        put(SiteKeys::enableServerSideIncludes, optionsConfig->enableServerSideIncludes);
    }
    return out;
}

std::string WebVHost::vhid() const {
    if (serverAddress.empty() || port.empty() || serverName.empty()) return {};
    return format("%@_%@_%@", serverAddress == "*" ? std::string("any") : serverAddress, port,
                  serverName == "*" ? std::string() : serverName);
}

std::string WebVHost::configFilePath() const {
    return underRoot(format("%@/sites/0000_%@.conf", kWebConfigDirectory, vhid())).string();
}

std::string WebVHost::metaDataKey() const {
    return format("%@:%@_%@", serverAddress, port, serverName == "*" ? std::string() : serverName);
}

std::set<std::string> WebVHost::webAppNames() const {
    const std::vector<std::string> names = webApps.names();
    return {names.begin(), names.end()};
}

std::optional<std::int64_t> WebVHost::isAliasMatch(std::string_view command) {
    if (command == "alias") return 0;
    if (command == "aliasmatch") return 1;
    return std::nullopt;
}

std::optional<std::int64_t> WebVHost::isRedirectMatch(std::string_view command) {
    if (command == "redirect") return 0;
    if (command == "redirectmatch") return 1;
    return std::nullopt;
}

bool WebVHost::deleteFile() {
    const auto file = configFile_.lock();
    return file && file->deleteFile();
}

std::string WebVHost::inspect() const {
    std::string indexes;
    for (const auto& index : directoryIndexes) indexes += (indexes.empty() ? "" : " ") + index;
    return format(
        "vhost serverAddress = %@\nport = %@\nserverName=%@\nssl = %@\ndocumentRoot = %@\ndirectoryIndexes = "
        "%@\n%@",
        serverAddress, port, serverName, sslConfig.requiresSSL() ? "TRUE" : "FALSE", documentRoot, indexes,
        format("<WebVHost %@>", vhid()));
}

}  // namespace corvane::web
