#pragma once

#include "Web/Engine/Alias.h"
#include "Web/Engine/ConfigFile.h"
#include "Web/Engine/NetworkAccess.h"
#include "Web/Engine/OptionsConfig.h"
#include "Web/Engine/Proxy.h"
#include "Web/Engine/Realm.h"
#include "Web/Engine/Redirect.h"
#include "Web/Engine/SSLConfig.h"
#include "Web/Engine/WebApp.h"

#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::web {

class ConfigMetaData;

/// One site of the web service: an Apache virtual host bound to its site file in the sites folder.
/// Made by the file's reader when the file's first VirtualHost block opens (with the block's address
/// and port), filled by `parse` when that block closes, and turned into the site object of the settings.
///
/// Only active directives are read: a commented-out line neither overrides an active one nor becomes
/// one again when the file is written. Realms and web apps live in the engine metadata file, proxies
/// only in incoming settings. Owned by its ConfigFile, which it refers to weakly; the holder of a site
/// keeps its file. Not for use from two threads at once.
class WebVHost final : public ConfigFileOwner {
public:
    /// The site file at `path` and the site that it makes.
    struct SiteFile {
        std::shared_ptr<ConfigFile> file;
        std::shared_ptr<WebVHost> site;  ///< null for a file without a VirtualHost block
    };

    /// Opens and reads the site file at `path`. Raises "ConfigException" when it cannot be opened, and
    /// when it exists but could not be read or decoded: such a file is never taken for an empty one.
    static SiteFile readFile(const std::string& path);
    /// A new site for `file` (already read, or a copy of the template's lines), linked both ways as the
    /// file's owner, and parsed from its lines.
    static std::shared_ptr<WebVHost> makeForFile(const std::shared_ptr<ConfigFile>& file);
    /// What ConfigFile::open needs so that reading a file makes its site.
    static ConfigFile::SiteMaker siteMaker();

    bool isDefaultSite = false;
    std::string filePath;
    std::string id;             ///< the file's inode number, taken by parse
    std::string serverAddress;  ///< "*": every address
    std::string port = "34580";
    std::string serverName = "*";  ///< "*": no name
    std::vector<std::string> serverAliases;
    std::string documentRoot;
    std::vector<std::string> directoryIndexes;
    std::vector<Alias> aliases;
    std::vector<Redirect> redirects;
    std::vector<NetworkAccess> networkAccesses;
    std::string fullSiteRedirectToOtherSite;  ///< "" for none
    bool fullSiteRedirectsDone = false;
    std::string customLogPath = "/dev/null";
    std::string errorLogPath = "/dev/null";
    SSLConfig sslConfig;
    std::map<std::string, Proxy> proxies;
    std::map<std::string, Realm> realms;                ///< by folder path
    std::map<std::string, std::string> errorDocuments;  ///< status code to document
    WebAppList webApps;
    std::optional<OptionsConfig> optionsConfig;  ///< null until parse
    std::optional<std::string> override;         ///< AllowOverride of the document-root block
    std::optional<std::string> dav;

    /// Fills the site from its file's lines as read so far. The lists that the lines add to start
    /// empty again, so that parsing twice gives the same site. Raises "ConfigException" when the file
    /// could not be read, rather than reading it as empty; without a file, changes nothing.
    void parse();

    /// The site object of the settings; realms and web apps from `metaData`'s entry for this site.
    Dictionary settings(const ConfigMetaData& metaData) const;

    /// "<address>_<port>_<name>" ("any" for every address, "" for no name); "" when address, port
    /// or name is empty. The name of the site's file is "0000_" and this.
    std::string vhid() const;
    /// The path of the file that the site's identity names, under the product root.
    std::string configFilePath() const;
    /// "<address>:<port>_<name>" ("" for no name): the "_id_" of the site's metadata entry.
    std::string metaDataKey() const;

    std::vector<std::string> webAppNamesArray() const { return webApps.names(); }
    std::set<std::string> webAppNames() const;

    /// The match type (0 plain, 1 match) for the lower-case command "alias" or "aliasmatch"
    /// ("redirect", "redirectmatch"); none for any other.
    static std::optional<std::int64_t> isAliasMatch(std::string_view command);
    static std::optional<std::int64_t> isRedirectMatch(std::string_view command);

    /// An argument text as a key (its first word) and a value (the rest), each trimmed and without one
    /// pair of surrounding double quotes; one element for a text of one word, none for an empty one.
    static std::vector<std::string> scanKeyAndValue(std::string_view text);

    /// Deletes the site file (keeping its previous copy, ConfigFile::deleteFile); false without a file
    /// or when that fails.
    bool deleteFile();

    /// A multi-line description for diagnostics.
    std::string inspect() const;

    /// The file's new text, made in one pass over its current lines (a new site's are the template's):
    /// lines that the model owns are dropped or rewritten from it, the families of directives that it
    /// holds (web-app text, realms, error documents, aliases, redirects, network accesses, certificate
    /// lines) are written whole where the first of their lines stood or at the end of the VirtualHost
    /// block, and every other line stays. Blank lines and comments are dropped. Sets
    /// `fullSiteRedirectsDone` and the document-root realm's mark. Raises "ConfigException" for a site
    /// whose address, port or name is empty or could lead its file out of the sites folder, and when
    /// the file has no place for a family that must be written.
    std::string reconstruct() override;
    /// The web-app text: the whole-site redirect, the proxy text of the site's usable web apps, their
    /// Include lines, and a default site's redirect to TLS when the properties ask for one.
    std::string reconstructWebApps();
    /// Every include file of a defined web app that is not a service, to that web app; a later web app
    /// replaces an earlier one for the same file.
    static std::map<std::string, std::shared_ptr<WebApp>> allWebAppIncludes();
    /// Fills the document root (when the properties ask for it), writes the file under
    /// `configFilePath` and adds the site's entry to the metadata's new sites. Raises
    /// "ConfigException", writing and recording nothing, when the text cannot be made or the file not
    /// written.
    void write();
    /// Makes sure the document root exists and is not empty: a site with a name and no document root
    /// gets one in the data location; a missing folder is created (never on a volume that is not
    /// mounted); an empty one gets the default pages. Failures are logged, never raised.
    void insureDocumentRootIsPopulated();
    /// The VirtualHost block's closing line makes the site parse the lines before it.
    void blockClosed(ConfigFile& file, const ParsedLine& line) override;

    /// The opening line's block of the site's VirtualHost block.
    const std::shared_ptr<const ParsedContainer>& container() const { return container_; }
    void setContainer(std::shared_ptr<const ParsedContainer> block) { container_ = std::move(block); }
    std::shared_ptr<ConfigFile> configFile() const { return configFile_.lock(); }
    void setConfigFile(const std::shared_ptr<ConfigFile>& file) { configFile_ = file; }

private:
    std::shared_ptr<const ParsedContainer> container_;
    std::weak_ptr<ConfigFile> configFile_;
};

}  // namespace corvane::web
