/*
 * Describes a site record, the largest of the web records, which owns its proxies, realms,
 * redirects, aliases and web apps by value. Construction from settings first lets the field list
 * fill or blank each field, then puts back initial values for the few that need one. The same
 * field list drives settings(), and registerClasses() makes the class descriptions known before an
 * archive is decoded.
 */
#include <CorvaneFoundation/Web/Model/CVWebMainHost.h>
#include <CorvaneFoundation/Web/Model/CVWebVirtualHost.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include "Web/Model/WebRecordFields.h"

#include <algorithm>

namespace corvane {

using web::SiteKeys;
using namespace web::model;

CVWebVirtualHost::CVWebVirtualHost(const Dictionary& settings) {
    // applyRecordSettings() blanks a field whose key is missing, which wipes the defaults of
    // *this; a default-made site keeps a set of them to restore from.
    const CVWebVirtualHost initial;
    applyRecordSettings(*this, settings);
    // These keep their initial values where the settings hold none, the list also where it is empty.
    if (directoryIndexes.empty()) directoryIndexes = initial.directoryIndexes;
    for (auto [key, field] : {std::pair{SiteKeys::errorLogPath, &CVWebVirtualHost::errorLogPath},
                              std::pair{SiteKeys::customLogPath, &CVWebVirtualHost::customLogPath}}) {
        const Value* text = member(settings, key);
        // An empty text counts as given and stays empty; a missing key, a null or a value of
        // another type brings the initial path back. An empty index list, by contrast, is replaced
        // above.
        if (!text || !text->string()) this->*field = initial.*field;
    }
}

Dictionary CVWebVirtualHost::settings() const {
    return recordSettings(*this);
}

const CVWebApp* CVWebVirtualHost::webAppWithName(std::string_view name) const {
    const auto found =
        std::find_if(webApps.begin(), webApps.end(), [&](const CVWebApp& app) { return app.name == name; });
    // The pointer leads into webApps itself, so a change to that list can invalidate it. Where two
    // apps share a name, the first one is returned.
    return found == webApps.end() ? nullptr : &*found;
}

CVWebApp* CVWebVirtualHost::webAppWithName(std::string_view name) {
    // Reuses the const search; casting const away is allowed because this overload runs on a site
    // that is not const.
    return const_cast<CVWebApp*>(std::as_const(*this).webAppWithName(name));
}

const CVObjectClass& CVWebVirtualHost::describedClass() {
    static const CVObjectClass& described = defineRecordClass<CVWebVirtualHost>(kClassName, [](auto field) {
        field(SiteKeys::documentRoot, &CVWebVirtualHost::documentRoot);
        field(SiteKeys::identifier, &CVWebVirtualHost::identifier_);
        field(SiteKeys::fileName, &CVWebVirtualHost::fileName_);
        field(SiteKeys::sslCertificateIdentifier, &CVWebVirtualHost::sslCertificateIdentifier);
        field(SiteKeys::mstCertificateIdentifier, &CVWebVirtualHost::mstCertificateIdentifier);
        field(SiteKeys::requiresSSL, &CVWebVirtualHost::requiresSSL);
        field(SiteKeys::proxies, &CVWebVirtualHost::proxies);
        field(SiteKeys::realms, &CVWebVirtualHost::realms);
        field(SiteKeys::networkAccesses, &CVWebVirtualHost::networkAccesses);
        field(SiteKeys::errorDocuments, &CVWebVirtualHost::errorDocuments);
        field(SiteKeys::webApps, &CVWebVirtualHost::webApps);
        field(SiteKeys::serverName, &CVWebVirtualHost::serverName);
        field(SiteKeys::serverAddress, &CVWebVirtualHost::serverAddress);
        field(SiteKeys::port, &CVWebVirtualHost::port);
        field(SiteKeys::serverAliases, &CVWebVirtualHost::serverAliases);
        field(SiteKeys::directoryIndexes, &CVWebVirtualHost::directoryIndexes);
        field(SiteKeys::redirects, &CVWebVirtualHost::redirects);
        field(SiteKeys::fullSiteRedirectToOtherSite, &CVWebVirtualHost::fullSiteRedirectToOtherSite);
        field(SiteKeys::aliases, &CVWebVirtualHost::aliases);
        field(SiteKeys::allowAllOverrides, &CVWebVirtualHost::allowAllOverrides);
        field(SiteKeys::allowFolderListing, &CVWebVirtualHost::allowFolderListing);
        field(SiteKeys::allowCGIExecution, &CVWebVirtualHost::allowCGIExecution);
        field(SiteKeys::enableServerSideIncludes, &CVWebVirtualHost::enableServerSideIncludes);
        field(SiteKeys::errorLogPath, &CVWebVirtualHost::errorLogPath);
        field(SiteKeys::customLogPath, &CVWebVirtualHost::customLogPath);
    });
    return described;
}

const CVObjectClass& CVWebVirtualHost::objectClass() const {
    return describedClass();
}

void CVWebVirtualHost::registerClasses() {
    // A site's class names those of the records it holds, which describes them in turn.
    describedClass();
    // No site holds a main host, so its class is not reached through the site's description and
    // has to be named here.
    CVWebMainHost::describedClass();
}

}  // namespace corvane
