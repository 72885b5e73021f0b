#pragma once

#include <CorvaneFoundation/Categories/CVObject.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>
#include <CorvaneFoundation/Web/Model/CVWebAlias.h>
#include <CorvaneFoundation/Web/Model/CVWebApp.h>
#include <CorvaneFoundation/Web/Model/CVWebNetworkAccess.h>
#include <CorvaneFoundation/Web/Model/CVWebProxy.h>
#include <CorvaneFoundation/Web/Model/CVWebRealm.h>
#include <CorvaneFoundation/Web/Model/CVWebRedirect.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// A site: where it listens, what it serves and how, with its realms, aliases, redirects, network
/// accesses, proxies and web apps. A value record, archived as "CVWebVirtualHost" (see CVWebAlias.h);
/// copies share no sub-record.
///
/// `identifier` and `fileName` are the engine's: they name the site's file as last read, and only
/// settings or decoding set them. A new site has none, and gets them from the next read after it has
/// been written.
class CORVANE_EXPORT CVWebVirtualHost final : public CVObject {
public:
    static constexpr const char* kClassName = "CVWebVirtualHost";
    static constexpr std::uint16_t kDefaultPort = 34580;

    std::optional<std::string> documentRoot;
    std::string sslCertificateIdentifier;  ///< the certificate, in any form the engine accepts
    std::string mstCertificateIdentifier;  ///< the certificate as a digest-and-subject identifier; the engine's
    bool requiresSSL = false;
    std::map<std::string, CVWebProxy> proxies;
    std::map<std::string, CVWebRealm> realms;  ///< by folder
    std::vector<CVWebNetworkAccess> networkAccesses;
    std::map<std::string, std::string> errorDocuments;  ///< HTTP status code to document or message
    std::vector<CVWebApp> webApps;                      ///< of which the engine reads each name
    std::optional<std::string> serverName = std::string("*");
    std::optional<std::string> serverAddress = std::string();  ///< "*" for every address
    std::uint16_t port = kDefaultPort;
    std::vector<std::string> serverAliases;
    std::vector<std::string> directoryIndexes{"index.html", "index.php", "default.html"};
    std::vector<CVWebRedirect> redirects;
    std::string fullSiteRedirectToOtherSite;  ///< a URL, or "" for none
    std::vector<CVWebAlias> aliases;
    bool allowAllOverrides = false;
    bool allowFolderListing = false;
    bool allowCGIExecution = false;
    bool enableServerSideIncludes = false;
    std::string errorLogPath = "/var/log/apache2/error_log";
    std::string customLogPath = "/var/log/apache2/access_log";

    CVWebVirtualHost() = default;
    /// From its settings object, read as the settings format says: a missing key, or a value of another
    /// kind, reads as absent, except that the error documents, the full-site redirect and the log paths
    /// keep their initial values then, and the server aliases and directory indexes keep theirs also for
    /// an empty list. The port keeps the low 16 bits of a 32-bit integer.
    explicit CVWebVirtualHost(const Dictionary& settings);
    Dictionary settings() const;

    /// The decimal inode number of the site's file; "" for a site not yet written.
    const std::string& identifier() const { return identifier_; }
    /// The path of the site's file; "" for a site not yet written.
    const std::string& fileName() const { return fileName_; }

    /// The first of `webApps` with that name; null for none. Valid while `webApps` is unchanged.
    const CVWebApp* webAppWithName(std::string_view name) const;
    CVWebApp* webAppWithName(std::string_view name);

    static const CVObjectClass& describedClass();
    const CVObjectClass& objectClass() const override;
    /// Registers every record of the web model for decoding, as describing any of them does for itself:
    /// a program that may receive records before it has used one calls this first.
    static void registerClasses();
    friend bool operator==(const CVWebVirtualHost& a, const CVWebVirtualHost& b) { return a.isEqual(b); }

private:
    std::string identifier_;
    std::string fileName_;
};

}  // namespace corvane
