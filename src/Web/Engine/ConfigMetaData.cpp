#include "Web/Engine/ConfigMetaData.h"

#include "Web/Engine/ConfigException.h"
#include "Web/Engine/HelperAdditions.h"
#include "Web/Engine/WebConfigLogger.h"

#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include <mutex>

namespace corvane::web {
namespace {

constexpr std::string_view kMetaDataPath = "/Library/Corvane/Web/Config/apache2/corvanemgr_web_apache2_config.plist";
constexpr std::string_view kSitesKey = "Sites";
constexpr std::string_view kDataLocationKey = "DataLocation";
constexpr std::string_view kGlobalWebAppNamesKey = "GlobalWebAppNames";
constexpr std::string_view kServiceWebAppNamesKey = "ServiceWebAppNames";
constexpr std::string_view kIdKey = "_id_";
constexpr std::string_view kWebAppsKey = "webApps";
constexpr std::string_view kRealmsKey = "Realms";
constexpr std::string_view kSSLPassPhraseKey = "SSLPassPhrase";
constexpr std::string_view kSSLCertificateIdentifierKey = "sslCertificateIdentifier";
constexpr std::string_view kProxySSLSiteId = "*:443_";

std::vector<std::string> strings(const Value& value) {
    std::vector<std::string> out;
    if (const Array* array = value.array())
        for (const auto& element : *array)
            if (const std::string* text = element.string()) out.push_back(*text);
    return out;
}

std::string idOf(const Value& entry) {
    const Value* id = entry.find(kIdKey);
    return id && id->string() ? *id->string() : std::string();
}

/// A proxy TLS entry counts as having a certificate unless its identifier is the empty text.
bool hasCertificate(const Value& entry) {
    const Value* passPhrase = entry.find(kSSLPassPhraseKey);
    const Value* identifier = passPhrase ? passPhrase->find(kSSLCertificateIdentifierKey) : nullptr;
    return !(identifier && identifier->string() && identifier->string()->empty());
}

bool debugging() {
    return WebConfigLogger::defaultLogger().accepts(WebConfigLogger::kDebug);
}

std::mutex& instanceMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

}  // namespace

std::shared_ptr<ConfigMetaData> ConfigMetaData::defaultConfig(bool fresh) {
    static auto* instance = new std::shared_ptr<ConfigMetaData>;
    std::lock_guard lock(instanceMutex());
    if (fresh || !*instance) *instance = std::make_shared<ConfigMetaData>();
    return *instance;
}

ConfigMetaData::ConfigMetaData()
    : filePath_(underRoot(kMetaDataPath)),
      filePathDefault_(filePath_.string() + ".default"),
      dataLocation_(kDefaultWebDataLocation) {}

std::string ConfigMetaData::fileText() const {
    auto bytes = readFile(filePath_);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

void ConfigMetaData::restoreFromDefault() {
    webLogWarning("meta data file %s does not exist; creating it from .default", filePath_.string());
    std::error_code error;
    if (!std::filesystem::exists(filePathDefault_, error))
        raiseConfigException(
            format("creating meta data file %@ and no %@", filePath_.string(), filePathDefault_.string()));
    auto seed = readFile(filePathDefault_);
    if (!seed || !replaceFile(filePath_, *seed))
        webLogError("CVWebConfig: Couldn't restore meta data config file '%@' from '%@' ", filePath_.string(),
                    filePathDefault_.string());
}

void ConfigMetaData::read() {
    if (debugging()) webLogDebug("METADATA file contents=%@", fileText());
    std::error_code error;
    if (!std::filesystem::exists(filePath_, error)) restoreFromDefault();

    auto bytes = readFile(filePath_);
    if (!bytes)
        raiseConfigException(
            format("Cannot read meta data file %@: %@", filePath_.string(), bytes.error().localizedDescription()));
    auto plist = readPropertyList(*bytes);
    if (!plist || !plist->dictionary())
        raiseConfigException(format("Cannot decode meta data file %@: %@", filePath_.string(),
                                    plist ? std::string("not a dictionary") : plist.error().localizedDescription()));

    dict_ = std::move(*plist->dictionary());
    newSites_.clear();
    writtenSites_.clear();
    const Dictionary& file = *dict_;
    if (const auto sites = file.find(kSitesKey); sites != file.end() && sites->second.array()) {
        oldSites_ = *sites->second.array();
        oldSiteIndex_.clear();
        for (std::size_t i = 0; i < oldSites_.size(); ++i) {
            oldSiteIndex_.emplace(idOf(oldSites_[i]), i);
            const Value* webApps = oldSites_[i].find(kWebAppsKey);
            if (!webApps || !webApps->array()) continue;
            for (const auto& webApp : *webApps->array())
                if (const Value* name = webApp.find(WebAppKeys::name); name && name->string())
                    oldWebAppNames_.push_back(*name->string());
        }
    }
    if (const auto location = file.find(kDataLocationKey); location != file.end() && location->second.string())
        dataLocation_ = *location->second.string();
    if (const auto global = file.find(kGlobalWebAppNamesKey); global != file.end()) {
        oldGlobalWebAppNames_ = strings(global->second);
        newGlobalWebAppNames_ = oldGlobalWebAppNames_;
        oldWebAppNames_.insert(oldWebAppNames_.end(), oldGlobalWebAppNames_.begin(), oldGlobalWebAppNames_.end());
    }
    if (const auto service = file.find(kServiceWebAppNamesKey); service != file.end()) {
        oldServiceWebAppNames_ = strings(service->second);
        newServiceWebAppNames_ = oldServiceWebAppNames_;
        unique(newServiceWebAppNames_);
        oldWebAppNames_.insert(oldWebAppNames_.end(), oldServiceWebAppNames_.begin(), oldServiceWebAppNames_.end());
    }
}

const Dictionary* ConfigMetaData::oldSiteEntry(std::string_view metaDataKey) const {
    const auto found = oldSiteIndex_.find(std::string(metaDataKey));
    return found == oldSiteIndex_.end() ? nullptr : oldSites_[found->second].dictionary();
}

void ConfigMetaData::addProxySSLSiteEntry() {
    for (auto entry = newSites_.begin(); entry != newSites_.end(); ++entry) {
        webLogDebug("addProxySSLSiteToConfigMetaData arrayNewSites. metadata _id_ =%@", idOf(*entry));
        if (idOf(*entry) != kProxySSLSiteId) continue;
        if (hasCertificate(*entry)) {
            webLogDebug("addProxySSLSiteToConfigMetaData FOUND =%@ nothing to add. It is already configured",
                        idOf(*entry));
            return;
        }
        newSites_.erase(entry);
        break;
    }
    for (const auto& old : oldSites_) {
        webLogDebug("addProxySSLSiteToConfigMetaData oldSites. metadata _id_ =%@", idOf(old));
        if (idOf(old) != kProxySSLSiteId || !hasCertificate(old) || !old.dictionary()) continue;
        Dictionary promoted = *old.dictionary();
        promoted.insert_or_assign(std::string(kWebAppsKey), Array{});
        promoted.insert_or_assign(std::string(kRealmsKey), Array{});
        webLogDebug("addProxySSLSiteToConfigMetaData promoted old entry =%@", idOf(old));
        webLogDebug("addProxySSLSiteToConfigMetaData: OK PORT 443 FOUND");
        newSites_.emplace_back(std::move(promoted));
        return;
    }
    webLogError("CRITICAL the web proxy SSL port does not have a certificate and will not run.");
}

void ConfigMetaData::write() {
    if (!dict_) {
        // Reading starts the list of new sites afresh; the entries that the site writes collected stay.
        Array collected = std::move(newSites_);
        read();
        newSites_ = std::move(collected);
    }
    webLogDebug("Write metaData file %@", filePath_.string());
    if (debugging()) webLogDebug("METADATA file BEFORE WRITE contents=%@", Value(*dict_));
    if (dataLocation_.empty()) dataLocation_ = kDefaultWebDataLocation;

    addProxySSLSiteEntry();
    Dictionary updated = *dict_;
    updated.insert_or_assign(std::string(kSitesKey), newSites_);
    updated.insert_or_assign(std::string(kGlobalWebAppNamesKey), stringListValue(newGlobalWebAppNames_));
    updated.insert_or_assign(std::string(kServiceWebAppNamesKey), stringListValue(newServiceWebAppNames_));
    updated.insert_or_assign(std::string(kDataLocationKey), dataLocation_);
    if (debugging()) {
        webLogDebug("MetaData write self.arrayNewGlobalWebAppNames %@", stringListValue(newGlobalWebAppNames_));
        webLogDebug("MetaData write self.arrayNewServiceWebAppNames %@", stringListValue(newServiceWebAppNames_));
    }

    auto bytes = writePropertyList(Value(updated), PropertyListFormat::Xml);
    Result<void> written = bytes ? replaceFile(filePath_, *bytes) : Result<void>(fail(bytes.error()));
    if (!written) {
        webLogError("MetaData writeToFile failed: not saveable as a plist:%@", Value(updated));
        raiseConfigException(format("MetaData writeToFile failed for %@: %@", filePath_.string(),
                                    written.error().localizedDescription()));
    }
    dict_ = std::move(updated);
    writtenSites_ = std::move(newSites_);
    newSites_.clear();
    if (debugging()) webLogDebug("MetaData write file %@ AFTER WRITE contents=%@", filePath_.string(), fileText());
}

}  // namespace corvane::web
