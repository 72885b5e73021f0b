#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <span>
#include <string_view>

namespace corvane::web {

/// The settings JSON: the one text that passes between the public web model and the engine, and the
/// settings dictionary of every record on either side. One JSON object in UTF-8, written compact;
/// keys are case-sensitive, their order carries no meaning, keys a reader does not know are ignored,
/// and an absent value leaves out its own key and nothing else.
///
/// The key names below are the format; the tables beside them give each object's keys with their
/// types, so that readers can check a text before they act on it. Constants only; any thread.

/// The format version that the engine writes under "version".
inline constexpr std::string_view kWebSettingsVersion = "1.2";
/// The data location that the engine assumes when none was set.
inline constexpr std::string_view kDefaultWebDataLocation = "/Library/Corvane/Web/Data";

struct WebConfigKeys {
    static constexpr std::string_view mainHost = "mainHost";
    static constexpr std::string_view defaultSite = "defaultSite";
    static constexpr std::string_view defaultSecureSite = "defaultSecureSite";
    static constexpr std::string_view customSites = "customSites";
    static constexpr std::string_view dataLocation = "dataLocation";
    static constexpr std::string_view definedWebApps = "definedWebApps";
    static constexpr std::string_view version = "version";
};

struct MainHostKeys {
    static constexpr std::string_view maxClients = "maxClients";
    static constexpr std::string_view keepAliveTimeout = "keepAliveTimeout";
};

struct SiteKeys {
    static constexpr std::string_view documentRoot = "documentRoot";
    static constexpr std::string_view identifier = "identifier";
    static constexpr std::string_view fileName = "fileName";
    static constexpr std::string_view sslCertificateIdentifier = "sslCertificateIdentifier";
    static constexpr std::string_view mstCertificateIdentifier = "mstCertificateIdentifier";
    static constexpr std::string_view requiresSSL = "requiresSSL";
    static constexpr std::string_view proxies = "proxies";
    static constexpr std::string_view realms = "realms";
    static constexpr std::string_view errorDocuments = "errorDocuments";
    static constexpr std::string_view webApps = "webApps";
    static constexpr std::string_view aliases = "aliases";
    static constexpr std::string_view redirects = "redirects";
    static constexpr std::string_view networkAccesses = "networkAccesses";
    static constexpr std::string_view serverName = "serverName";
    static constexpr std::string_view serverAddress = "serverAddress";
    static constexpr std::string_view port = "port";
    static constexpr std::string_view serverAliases = "serverAliases";
    static constexpr std::string_view directoryIndexes = "directoryIndexes";
    static constexpr std::string_view fullSiteRedirectToOtherSite = "fullSiteRedirectToOtherSite";
    static constexpr std::string_view allowAllOverrides = "allowAllOverrides";
    static constexpr std::string_view allowFolderListing = "allowFolderListing";
    static constexpr std::string_view allowCGIExecution = "allowCGIExecution";
    static constexpr std::string_view enableServerSideIncludes = "enableServerSideIncludes";
    static constexpr std::string_view errorLogPath = "errorLogPath";
    static constexpr std::string_view customLogPath = "customLogPath";
};

struct ProxyKeys {
    static constexpr std::string_view path = "path";
    static constexpr std::string_view urls = "urls";
    static constexpr std::string_view keysAndValues = "keysAndValues";
};

struct RealmKeys {
    static constexpr std::string_view folder = "folder";
    static constexpr std::string_view browseGroups = "browseGroups";
};

struct AliasKeys {
    static constexpr std::string_view matchType = "matchType";
    static constexpr std::string_view urlPathOrRegularExpression = "urlPathOrRegularExpression";
    static constexpr std::string_view fileSystemPath = "fileSystemPath";
};

struct RedirectKeys {
    static constexpr std::string_view matchType = "matchType";
    static constexpr std::string_view status = "status";
    static constexpr std::string_view urlPathOrRegularExpression = "urlPathOrRegularExpression";
    static constexpr std::string_view destinationURL = "destinationURL";
};

struct NetworkAccessKeys {
    static constexpr std::string_view urlPath = "urlPath";
    static constexpr std::string_view allowedAddresses = "allowedAddresses";
};

/// The web-app object, which is also the form of a web-app definition file.
struct WebAppKeys {
    static constexpr std::string_view name = "name";
    static constexpr std::string_view displayName = "displayName";
    static constexpr std::string_view proxies = "proxies";
    static constexpr std::string_view includeFiles = "includeFiles";
    static constexpr std::string_view launchKeys = "launchKeys";
    static constexpr std::string_view requiredModuleNames = "requiredModuleNames";
    static constexpr std::string_view requiredWebAppNames = "requiredWebAppNames";
    static constexpr std::string_view requiredByWebAppNames = "requiredByWebAppNames";
    static constexpr std::string_view preflightCommand = "preflightCommand";
    static constexpr std::string_view startCommand = "startCommand";
    static constexpr std::string_view stopCommand = "stopCommand";
    static constexpr std::string_view sslPolicy = "sslPolicy";
    static constexpr std::string_view requiresSSL = "requiresSSL";
};

/// The objects of the format.
enum class WebSettingsObject { webConfig, mainHost, site, proxy, realm, alias, redirect, networkAccess, webApp };

/// What a key may hold.
enum class WebSettingsType {
    string,
    integer,
    number,          ///< an integer or a real
    numberOrString,  ///< a number, or a text whose numeric value readers take ("keepAliveTimeout")
    boolean,
    strings,    ///< an array of texts
    stringMap,  ///< an object of texts ("errorDocuments")
    object,     ///< one object of `element`
    objects,    ///< an array of objects of `element`
    objectMap,  ///< an object whose values are objects of `element`
};

struct WebSettingsKey {
    std::string_view name;
    WebSettingsType type;
    WebSettingsObject element = WebSettingsObject::webConfig;  ///< for the three object types
};

/// The keys of `object`, in the order in which the format lists them.
CORVANE_EXPORT std::span<const WebSettingsKey> webSettingsKeys(WebSettingsObject object);

/// Checks that every known key of `value`, at every depth, has its type. Unknown keys pass. A failure is
/// an error of kCocoaErrorDomain, code 3840 (the JSON reader's), whose description names the key's path
/// ("customSites[2].port: expected an integer").
[[nodiscard]] CORVANE_EXPORT Result<void> checkWebSettings(const Value& value,
                                                           WebSettingsObject object = WebSettingsObject::webConfig);

/// Checks the top-level settings object of a write before anything acts on it: what checkWebSettings
/// checks, then that no text holds a zero character, and that the values which name files, listeners
/// and the main server's limits are what they name. Every site's "port" is from 1 to 65535; its
/// "serverName" is "", "*" or a host name (letters, digits, "-" and "_" in labels parted by single
/// dots); its "serverAddress" is "", "*" or an IPv4 or IPv6 address (the latter also in brackets);
/// "maxClients" is decimal digits; a "keepAliveTimeout" number is not negative, and its text is digits
/// with an optional unit "ms", "s", "mi" or "h". A failure is as for checkWebSettings, its description
/// naming the key's path and the value ("customSites[0].port: 70000 is not a port").
[[nodiscard]] CORVANE_EXPORT Result<void> validateWebSettings(const Value& settings);

/// Reads the settings text of a write: JSON whose top level is an object that validateWebSettings
/// accepts. Text that is not JSON gives the JSON reader's error; both are of kCocoaErrorDomain, 3840.
[[nodiscard]] CORVANE_EXPORT Result<Dictionary> readWebSettings(std::string_view text);

}  // namespace corvane::web
