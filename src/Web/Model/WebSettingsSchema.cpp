/*
 * Declares which keys each kind of web settings object may hold and of what type, and checks a
 * parsed value against those tables. Checker starts at one object, looks up its table through
 * webSettingsKeys() and calls itself for nested objects, building a path as it goes. The first
 * mismatch ends the check with an error that names this path and the expected type. Missing keys,
 * nulls and keys that no table lists are accepted.
 */
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include <CorvaneFoundation/Platform/Format.h>

#include <cmath>

namespace corvane::web {
namespace {

using T = WebSettingsType;
using O = WebSettingsObject;

// The third column names the table for nested objects and matters only to the types object,
// objects and objectMap. The tables lead downwards only, as from configuration to site to web app
// to proxy, so the recursion in Checker ends.
constexpr WebSettingsKey kWebConfig[] = {
    {WebConfigKeys::mainHost, T::object, O::mainHost},
    {WebConfigKeys::defaultSite, T::object, O::site},
    {WebConfigKeys::defaultSecureSite, T::object, O::site},
    {WebConfigKeys::customSites, T::objects, O::site},
    {WebConfigKeys::dataLocation, T::string},
    {WebConfigKeys::definedWebApps, T::objects, O::webApp},
    {WebConfigKeys::version, T::string},
};

// The time-out may be a number or a text, because CVWebMainHost reads either one by its numeric
// value.
constexpr WebSettingsKey kMainHost[] = {
    {MainHostKeys::maxClients, T::string},
    {MainHostKeys::keepAliveTimeout, T::numberOrString},
};

// Proxies and realms are maps under a name, while web apps, aliases, redirects and network
// accesses are lists; an error path therefore shows a key for the former and an index for the
// latter.
constexpr WebSettingsKey kSite[] = {
    {SiteKeys::documentRoot, T::string},
    {SiteKeys::identifier, T::string},
    {SiteKeys::fileName, T::string},
    {SiteKeys::sslCertificateIdentifier, T::string},
    {SiteKeys::mstCertificateIdentifier, T::string},
    {SiteKeys::requiresSSL, T::boolean},
    {SiteKeys::proxies, T::objectMap, O::proxy},
    {SiteKeys::realms, T::objectMap, O::realm},
    {SiteKeys::errorDocuments, T::stringMap},
    {SiteKeys::webApps, T::objects, O::webApp},
    {SiteKeys::aliases, T::objects, O::alias},
    {SiteKeys::redirects, T::objects, O::redirect},
    {SiteKeys::networkAccesses, T::objects, O::networkAccess},
    {SiteKeys::serverName, T::string},
    {SiteKeys::serverAddress, T::string},
    {SiteKeys::port, T::integer},
    {SiteKeys::serverAliases, T::strings},
    {SiteKeys::directoryIndexes, T::strings},
    {SiteKeys::fullSiteRedirectToOtherSite, T::string},
    {SiteKeys::allowAllOverrides, T::boolean},
    {SiteKeys::allowFolderListing, T::boolean},
    {SiteKeys::allowCGIExecution, T::boolean},
    {SiteKeys::enableServerSideIncludes, T::boolean},
    {SiteKeys::errorLogPath, T::string},
    {SiteKeys::customLogPath, T::string},
};

constexpr WebSettingsKey kProxy[] = {
    {ProxyKeys::path, T::string},
    {ProxyKeys::urls, T::strings},
    {ProxyKeys::keysAndValues, T::string},
};

constexpr WebSettingsKey kRealm[] = {
    {RealmKeys::folder, T::string},
    {RealmKeys::browseGroups, T::strings},
};

constexpr WebSettingsKey kAlias[] = {
    {AliasKeys::matchType, T::integer},
    {AliasKeys::urlPathOrRegularExpression, T::string},
    {AliasKeys::fileSystemPath, T::string},
};

// The destination is checked as a text only; whether it reads as a URL is decided when
// CVWebRedirect is made from the settings.
constexpr WebSettingsKey kRedirect[] = {
    {RedirectKeys::matchType, T::integer},
    {RedirectKeys::status, T::string},
    {RedirectKeys::urlPathOrRegularExpression, T::string},
    {RedirectKeys::destinationURL, T::string},
};

constexpr WebSettingsKey kNetworkAccess[] = {
    {NetworkAccessKeys::urlPath, T::string},
    {NetworkAccessKeys::allowedAddresses, T::strings},
};

constexpr WebSettingsKey kWebApp[] = {
    {WebAppKeys::name, T::string},
    {WebAppKeys::displayName, T::string},
    {WebAppKeys::proxies, T::objectMap, O::proxy},
    {WebAppKeys::includeFiles, T::strings},
    {WebAppKeys::launchKeys, T::strings},
    {WebAppKeys::requiredModuleNames, T::strings},
    {WebAppKeys::requiredWebAppNames, T::strings},
    {WebAppKeys::requiredByWebAppNames, T::strings},
    {WebAppKeys::preflightCommand, T::string},
    {WebAppKeys::startCommand, T::string},
    {WebAppKeys::stopCommand, T::string},
    {WebAppKeys::sslPolicy, T::integer},
    {WebAppKeys::requiresSSL, T::boolean},
};

// Gives the words that follow "expected" in an error. The switch has no default, so a compiler can
// warn when an enumerator is left out; the last return covers values outside the enumeration.
std::string_view expectation(WebSettingsType type) {
    switch (type) {
        case T::string:
            return "a text";
        case T::integer:
            return "an integer";
        case T::number:
            return "a number";
        case T::numberOrString:
            return "a number or a text";
        case T::boolean:
            return "a boolean";
        case T::strings:
            return "an array of texts";
        case T::stringMap:
            return "an object of texts";
        case T::object:
            return "an object";
        case T::objects:
            return "an array of objects";
        case T::objectMap:
            return "an object of objects";
    }
    return "a value";
}

bool isStrings(const Array& array) {
    for (const auto& element : array)
        if (!element.isString()) return false;
    return true;
}

/// JSON has one number type; a real with no fraction is an integer to every reader of the format.
bool isIntegral(const Value& value) {
    if (value.isInteger()) return true;
    if (!value.isReal()) return false;
    const double d = value.doubleValue();
    // 3.0 equals its truncation and passes, 3.5 truncates to 3 and fails. Infinity equals its own
    // truncation, so it has to be ruled out by isfinite().
    return std::isfinite(d) && std::trunc(d) == d;
}

class Checker final {
public:
    Result<void> check(const Value& value, WebSettingsObject object, const std::string& path) {
        const Dictionary* dictionary = value.dictionary();
        if (!dictionary) return failure(path, "an object");
        // The loop runs over the table, not over the dictionary, so an unlisted key goes unnoticed
        // and no key is required: an empty object passes for every kind.
        for (const auto& key : webSettingsKeys(object)) {
            const Value* member = value.find(key.name);
            if (!member || member->isNull()) continue;
            // The dot is left out at the top level, where the path is empty: key b under path a
            // gives "a.b", and b alone gives "b".
            const std::string memberPath = path.empty() ? std::string(key.name) : path + "." + std::string(key.name);
            if (auto checked = checkMember(*member, key, memberPath); !checked) return checked;
        }
        return {};
    }

private:
    Result<void> checkMember(const Value& member, const WebSettingsKey& key, const std::string& path) {
        bool fits = false;
        switch (key.type) {
            case T::string:
                fits = member.isString();
                break;
            case T::integer:
                // The explicit boolean test keeps true and false from passing as 1 and 0; the
                // number cases below do the same.
                fits = isIntegral(member) && !member.isBoolean();
                break;
            case T::number:
                fits = member.isNumber() && !member.isBoolean();
                break;
            case T::numberOrString:
                fits = member.isString() || (member.isNumber() && !member.isBoolean());
                break;
            case T::boolean:
                fits = member.isBoolean();
                break;
            case T::strings:
                fits = member.array() && isStrings(*member.array());
                break;
            case T::stringMap:
                fits = member.dictionary() != nullptr;
                // An empty map passes, and a single value that is no text makes the whole map
                // fail, reported under the map's path rather than the entry's.
                if (fits)
                    for (const auto& [name, text] : *member.dictionary()) fits = fits && text.isString();
                break;
            case T::object:
                // The nested check returns its own result, so an error inside the object carries
                // the longer path.
                return check(member, key.element, path);
            case T::objects: {
                const Array* array = member.array();
                // Leaving the switch with `fits` still false reports that an array of objects was
                // expected. A wrong element is reported by check() instead, under a path such as
                // a[0].
                if (!array) break;
                for (std::size_t i = 0; i < array->size(); ++i)
                    if (auto checked = check((*array)[i], key.element, format("%@[%lu]", path, i)); !checked)
                        return checked;
                return {};
            }
            case T::objectMap: {
                const Dictionary* map = member.dictionary();
                if (!map) break;
                // The key is put in quotes inside the brackets, as in a["x"], which tells a map
                // entry from a list element in the error.
                for (const auto& [name, element] : *map)
                    if (auto checked = check(element, key.element, format("%@[\"%@\"]", path, name)); !checked)
                        return checked;
                return {};
            }
        }
        if (!fits) return failure(path, expectation(key.type));
        return {};
    }

    // The empty path means the outermost value, which has no key to name and is called "settings"
    // in the message.
    static tl::unexpected<Error> failure(const std::string& path, std::string_view expected) {
        return fail(Error::withDescription(std::string(kCocoaErrorDomain), 3840,
                                           format("%@: expected %@", path.empty() ? "settings" : path, expected)));
    }
};

}  // namespace

// The spans refer to constant tables that last as long as the program, so callers may keep them.
std::span<const WebSettingsKey> webSettingsKeys(WebSettingsObject object) {
    switch (object) {
        case O::webConfig:
            return kWebConfig;
        case O::mainHost:
            return kMainHost;
        case O::site:
            return kSite;
        case O::proxy:
            return kProxy;
        case O::realm:
            return kRealm;
        case O::alias:
            return kAlias;
        case O::redirect:
            return kRedirect;
        case O::networkAccess:
            return kNetworkAccess;
        case O::webApp:
            return kWebApp;
    }
    // A value outside the enumeration gets an empty table, against which any object passes.
    return {};
}

// Pass the kind that matches the value: a whole configuration with webConfig, or a single part
// such as a site with its own kind. Error paths then start at that part.
Result<void> checkWebSettings(const Value& value, WebSettingsObject object) {
    return Checker().check(value, object, "");
}

}  // namespace corvane::web
