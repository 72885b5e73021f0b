#pragma once

#include <CorvaneFoundation/Platform/Value.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::web {

/// The engine metadata file "corvanemgr_web_apache2_config.plist" in the configuration folder: what the
/// engine remembers beside the Apache files. For every site the web apps enabled on it, its realms, its
/// certificate reference and its server aliases ("Sites", one entry per site keyed "_id_" by the
/// site's metadata key); for the whole service the data location and the web apps enabled globally or
/// as services. Other top-level keys are kept as they are.
///
/// One instance per process at a time (`defaultConfig`). An engine operation reads it, lets the site
/// writes collect the new site entries, and writes it back. Finding an old site entry by its key does
/// not scan the list. Used from the engine's one thread at a time; the instance swap is locked.
class ConfigMetaData {
public:
    /// The process-wide instance, made on first use; `fresh` replaces it by a new one. Holders of the
    /// previous instance keep it alive.
    static std::shared_ptr<ConfigMetaData> defaultConfig(bool fresh = false);

    ConfigMetaData();

    /// Loads the file. A missing file is first created from its default copy (the path with
    /// ".default"); without that copy, raises "ConfigException" "creating meta data file <path> and no
    /// <default path>". A file that exists but cannot be read or decoded raises "ConfigException" and
    /// leaves every field as it was, so that no write can drop its sites. The lists of new and written
    /// site entries start empty again.
    void read();

    /// Stores the new site entries (after the proxy TLS entry check), the two new name lists and the
    /// data location into the dictionary last read (reading it first when none was) and replaces the
    /// file with it as an XML property list. A failed write raises "ConfigException"; the old file
    /// stays. Afterwards the list of new site entries is empty and `writtenSites` holds them.
    void write();

    /// Makes sure the new site entries hold a proxy TLS entry ("*:443_") with a certificate: keeps a new
    /// one that has one, else promotes the first old one that has one (its web apps and realms
    /// emptied), else logs that the service proxy's TLS port has no certificate.
    void addProxySSLSiteEntry();

    const std::filesystem::path& filePath() const { return filePath_; }
    const std::filesystem::path& filePathDefault() const { return filePathDefault_; }
    /// The file's dictionary as last read; null before a successful read.
    const std::optional<Dictionary>& dict() const { return dict_; }

    /// The "Sites" of the file as last read, and the first of them whose "_id_" is `metaDataKey`.
    const Array& oldSites() const { return oldSites_; }
    const Dictionary* oldSiteEntry(std::string_view metaDataKey) const;

    const std::string& dataLocation() const { return dataLocation_; }
    void setDataLocation(std::string location) { dataLocation_ = std::move(location); }

    /// Site entries collected for the next write, in order.
    const Array& newSites() const { return newSites_; }
    void addNewSite(Dictionary entry) { newSites_.emplace_back(std::move(entry)); }
    void setNewSites(Array entries) { newSites_ = std::move(entries); }
    /// The site entries that the last write stored ("Sites" of the new configuration); empty before one.
    const Array& writtenSites() const { return writtenSites_; }

    /// Every web-app name that the file mentions: each site's web apps, then the global and the service
    /// names (a name may stand more than once).
    const std::vector<std::string>& oldWebAppNames() const { return oldWebAppNames_; }
    const std::vector<std::string>& oldGlobalWebAppNames() const { return oldGlobalWebAppNames_; }
    const std::vector<std::string>& oldServiceWebAppNames() const { return oldServiceWebAppNames_; }
    /// The lists to write; they start as copies of the file's (the service names each once).
    std::vector<std::string>& newGlobalWebAppNames() { return newGlobalWebAppNames_; }
    std::vector<std::string>& newServiceWebAppNames() { return newServiceWebAppNames_; }
    const std::vector<std::string>& newGlobalWebAppNames() const { return newGlobalWebAppNames_; }
    const std::vector<std::string>& newServiceWebAppNames() const { return newServiceWebAppNames_; }

private:
    void restoreFromDefault();
    std::string fileText() const;

    std::filesystem::path filePath_;
    std::filesystem::path filePathDefault_;
    std::optional<Dictionary> dict_;
    Array oldSites_;
    std::unordered_map<std::string, std::size_t> oldSiteIndex_;
    std::string dataLocation_;
    Array newSites_;
    Array writtenSites_;
    std::vector<std::string> oldWebAppNames_;
    std::vector<std::string> oldGlobalWebAppNames_;
    std::vector<std::string> newGlobalWebAppNames_;
    std::vector<std::string> oldServiceWebAppNames_;
    std::vector<std::string> newServiceWebAppNames_;
};

}  // namespace corvane::web
