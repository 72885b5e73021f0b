// Applying a settings dictionary to the model just read from disk, and writing the files it governs.

#include "Web/Engine/ConfigException.h"
#include "Web/Engine/ConfigFile.h"
#include "Web/Engine/ConfigMetaData.h"
#include "Web/Engine/DirectiveText.h"
#include "Web/Engine/HelperAdditions.h"
#include "Web/Engine/MainHost.h"
#include "Web/Engine/SettingsFields.h"
#include "Web/Engine/TextHelpers.h"
#include "Web/Engine/VHostGlobal.h"
#include "Web/Engine/WebAppController.h"
#include "Web/Engine/WebConfig.h"
#include "Web/Engine/WebConfigLogger.h"
#include "Web/Engine/WebPaths.h"
#include "Web/Engine/WebVHost.h"

#include <CorvaneFoundation/Categories/StringAdditions.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include <unordered_map>
#include <unordered_set>

namespace corvane::web {
namespace {

/// The four kinds of site that the pass writes, which take their fields by slightly different rules.
enum class SiteKind { added, updated, defaultSite, defaultSecureSite };

// The callers here test the result with empty() and do not ask whether the key was present, so an
// absent text and an empty one lead to the same branch.
std::string text(const Dictionary& object, std::string_view key) {
    return SettingsValue<std::string>::read(settingsMember(object, key));
}

bool flag(const Dictionary& object, std::string_view key) {
    return SettingsValue<bool>::read(settingsMember(object, key));
}

/// The dictionaries whose non-empty text under `key` is among `ids` (`known`), or those whose is not.
/// Empty when either list is.
Array dictsByKnownKey(std::string_view key, const Array& dicts, const std::vector<std::string>& ids, bool known) {
    // With no ids the result is empty even when `known` is false: two dictionaries checked against
    // an empty id list give none as not found, not both.
    Array out;
    if (dicts.empty() || ids.empty()) return out;
    const std::unordered_set<std::string> idSet(ids.begin(), ids.end());
    for (const auto& element : dicts) {
        const Value* value = element.find(key);
        // An entry whose value is missing, empty or not a string counts as not found. With ids {a}
        // and entries a, b and one without the key, `known` true gives a, and `known` false gives
        // b and the one without the key.
        const bool found = value && value->string() && !value->string()->empty() && idSet.contains(*value->string());
        if (found == known) out.push_back(element);
    }
    return out;
}

std::vector<std::string> texts(const Dictionary& object, std::string_view key) {
    return SettingsValue<std::vector<std::string>>::read(settingsMember(object, key));
}

// Gives null both for an absent key and for a value of another kind, so callers need a single
// test. The result is a pointer, not a copy, and must not be used after the settings are gone.
const Dictionary* object(const Dictionary& settings, std::string_view key) {
    const Value* value = settingsMember(settings, key);
    return value ? value->dictionary() : nullptr;
}

/// The site objects of an array, skipping what is not one.
std::vector<const Dictionary*> objects(const Dictionary& settings, std::string_view key) {
    // The order of the array is kept and repeats are not removed; planSites depends on that order
    // when two objects could match the same site.
    std::vector<const Dictionary*> out;
    if (const Value* value = settingsMember(settings, key); value && value->array())
        for (const auto& element : *value->array())
            if (const Dictionary* site = element.dictionary()) out.push_back(site);
    return out;
}

/// The name, port and address that a custom site object gives: "*" for no name or address, the plain
/// port when none is given.
struct SiteIdentity {
    std::string serverName, port, serverAddress;
};

SiteIdentity identityOf(const Dictionary& site) {
    SiteIdentity identity;
    identity.serverName = text(site, SiteKeys::serverName);
    if (identity.serverName.empty()) identity.serverName = "*";
    const Value* port = settingsMember(site, SiteKeys::port);
    // A string is taken as it stands and a number is turned into text, so "80" and 80 give the
    // same port and therefore the same file name and key. A null value counts as no port.
    identity.port = port && !port->isNull() ? (port->string() ? *port->string() : std::to_string(port->int64Value()))
                                            : std::string("34580");
    identity.serverAddress = text(site, SiteKeys::serverAddress);
    if (identity.serverAddress.empty()) identity.serverAddress = "*";
    return identity;
}

// The SSL configuration holds its own copy of the site name, so the two are set together here.
// Code that replaces sslConfig afterwards, as createSite does, has to set the name again.
void applyIdentity(WebVHost& site, const SiteIdentity& identity) {
    site.serverName = identity.serverName;
    site.port = identity.port;
    site.serverAddress = identity.serverAddress;
    site.sslConfig.setSiteName(identity.serverName);
}

/// A scratch site with `identity`, for the names and paths that it would have.
WebVHost siteWithIdentity(const SiteIdentity& identity) {
    // This object never joins vHosts_ and is never written. It lets the planning steps ask for
    // metaDataKey() and configFilePath() without changing the real site.
    WebVHost site;
    applyIdentity(site, identity);
    return site;
}

// A webapp that a site refers to directly is listed as required by itself. The test keeps the name
// single when several sites refer to the same webapp.
void markInUse(WebApp& webApp) {
    if (!includeString(webApp.requiredByWebAppNames, webApp.name)) webApp.requiredByWebAppNames.push_back(webApp.name);
}

}  // namespace

/// One settings pass: the parsed settings, the singletons it works with and the plan it made before it
/// touched anything.
struct WebConfig::SettingsPass {
    // Held by reference, and `added` and `Update::object` point into it, so the dictionary must
    // outlive the pass and stay unchanged while it runs.
    const Dictionary& settings;
    std::shared_ptr<ConfigMetaData> metaData;
    std::shared_ptr<WebAppController> controller;
    struct Update {
        const Dictionary* object;
        std::shared_ptr<WebVHost> site;
    };
    // planSites fills these three lists, and checkPlannedFiles may then remove entries from
    // `added`. setSettings carries them out in the order deleted, added, updated.
    std::vector<const Dictionary*> added;
    std::vector<Update> updated;
    std::vector<std::shared_ptr<WebVHost>> deleted;

    void applyCommonFields(WebVHost& site, const Dictionary& object, SiteKind kind) const;
    void applyDirectives(WebVHost& site, const Dictionary& object) const;
    void applyWebApps(WebConfig& engine, WebVHost& site, const Dictionary& object, SiteKind kind) const;
};

// For a custom site the identity must be applied first, because the choice of document root below
// reads serverName and vhid().
void WebConfig::SettingsPass::applyCommonFields(WebVHost& site, const Dictionary& object, SiteKind kind) const {
    const bool isDefault = kind == SiteKind::defaultSite || kind == SiteKind::defaultSecureSite;
    const Value* root = settingsMember(object, SiteKeys::documentRoot);
    // Any string counts here, even an empty one. Without a string, a default site keeps the root
    // read from its file while a custom site loses its own and may get a generated one below.
    if (root && root->string()) {
        site.documentRoot = *root->string();
    } else if (!isDefault) {
        site.documentRoot.clear();
    }
    // A custom site without a name gets a folder of its own in the data location; one with a name gets
    // it when it is written.
    if (!isDefault && site.documentRoot.empty() && site.serverName == "*") {
        // This is still the location recorded earlier, since setSettings stores the new one only
        // after the sites are done. For an updated site, checkAndUpdateDataLocation then swaps the
        // prefix. With a recorded "/Data" the root becomes "/Data/Sites/" followed by the vhid.
        const std::string& location = metaData->dataLocation();
        site.documentRoot =
            (location.empty() ? std::string(kDefaultWebDataLocation) : location) + "/Sites/" + site.vhid();
    }
    // From here to the options, the fields are assigned whether or not the object has the key, so
    // the values in the file do not survive, unlike the log paths and the redirect further down.
    site.serverAliases = texts(object, SiteKeys::serverAliases);
    site.directoryIndexes = texts(object, SiteKeys::directoryIndexes);
    site.override = flag(object, SiteKeys::allowAllOverrides) ? "All" : "None";
    // The optional must hold a value before its members are set. An existing one is kept, so that
    // options other than the three below stay as they were read.
    if (!site.optionsConfig) site.optionsConfig = OptionsConfig{};
    site.optionsConfig->allowFolderListing = flag(object, SiteKeys::allowFolderListing);
    site.optionsConfig->allowCGIExecution = flag(object, SiteKeys::allowCGIExecution);
    site.optionsConfig->enableServerSideIncludes = flag(object, SiteKeys::enableServerSideIncludes);
    // A log path or redirect that the settings leave out stays as the file has it.
    if (const Value* path = settingsMember(object, SiteKeys::errorLogPath); path && path->string())
        site.errorLogPath = *path->string();
    if (const Value* path = settingsMember(object, SiteKeys::customLogPath); path && path->string())
        site.customLogPath = *path->string();
    if (const Value* target = settingsMember(object, SiteKeys::fullSiteRedirectToOtherSite); target && target->string())
        site.fullSiteRedirectToOtherSite = *target->string();
    // The settings replace the whole table: a status that they no longer list disappears, and an
    // object without error documents leaves none. Entries whose value is not a string are skipped.
    site.errorDocuments.clear();
    if (const Dictionary* documents = WebConfig::objectOf(object, SiteKeys::errorDocuments)) {
        for (const auto& [status, document] : *documents)
            if (const std::string* page = document.string()) site.errorDocuments.emplace(status, *page);
    }
}

// Each of the five collections is emptied and rebuilt from the settings, so leaving a key out
// removes what the file had. Entries that are not dictionaries are skipped, and the three lists
// keep the order of their arrays.
void WebConfig::SettingsPass::applyDirectives(WebVHost& site, const Dictionary& object) const {
    site.proxies.clear();
    if (const Dictionary* proxies = WebConfig::objectOf(object, SiteKeys::proxies)) {
        for (const auto& [key, value] : *proxies)
            if (const Dictionary* proxy = value.dictionary()) site.proxies.emplace(key, Proxy::fromSettings(*proxy));
    }
    site.realms.clear();
    if (const Dictionary* realms = WebConfig::objectOf(object, SiteKeys::realms)) {
        for (const auto& [key, value] : *realms)
            if (const Dictionary* realm = value.dictionary()) site.realms.emplace(key, Realm::fromSettings(*realm));
    }
    site.aliases.clear();
    site.redirects.clear();
    site.networkAccesses.clear();
    for (const Dictionary* entry : objects(object, SiteKeys::aliases)) site.aliases.emplace_back().setSettings(entry);
    for (const Dictionary* entry : objects(object, SiteKeys::redirects))
        site.redirects.emplace_back().setSettings(entry);
    for (const Dictionary* entry : objects(object, SiteKeys::networkAccesses))
        site.networkAccesses.emplace_back().setSettings(entry);
}

// Attaches the named webapps and the ones they require to the site, and records them in the
// controller's list. What is attached depends on the kind of site, so a change to one case should
// be checked against the other three.
void WebConfig::SettingsPass::applyWebApps(WebConfig& engine, WebVHost& site, const Dictionary& object,
                                           SiteKind kind) const {
    // A reference to the controller's own list: additions below are seen by markRequiredBy, which
    // setSettings calls after the last site.
    WebAppList& inUse = controller->webApps();
    for (const Dictionary* entry : objects(object, SiteKeys::webApps)) {
        const std::string name = text(*entry, WebAppKeys::name);
        // The webapps of the default sites are not cleared before this call, so one already
        // attached is passed over along with its requirements. A webapp that the default site has
        // just shared with the secure site is likewise skipped when the secure site's turn comes.
        if ((kind == SiteKind::defaultSite || kind == SiteKind::defaultSecureSite) && site.webApps.contains(name))
            continue;
        const auto webApp = controller->webAppWithName(name);
        // An unknown name costs only that entry: it is logged and the rest of the site is still
        // applied.
        if (!webApp) {
            if (kind == SiteKind::defaultSite)
                webLogWarning("Ignoring undefined webapp %@ referenced by default vhost", name);
            else if (kind == SiteKind::defaultSecureSite)
                webLogWarning("Ignoring undefined webapp %@ referenced by default secure vhost", name);
            else
                webLogWarning("Ignoring undefined webapp %@ referenced by vhost %@", name, site.serverName);
            continue;
        }
        // Only an added site takes global or main-only webapps from its own list; for the other
        // kinds they are passed over before being marked in use.
        if (kind != SiteKind::added && (webApp->isGlobal() || webApp->isMainOnly())) continue;
        markInUse(*webApp);
        // A service is kept off updated sites and the default secure site, but still reaches the
        // in-use list below.
        const bool service = webApp->isService();
        switch (kind) {
            case SiteKind::added:
                site.webApps.addUnique(webApp);
                break;
            case SiteKind::updated:
            case SiteKind::defaultSecureSite:
                if (!service) site.webApps.addUnique(webApp);
                break;
            case SiteKind::defaultSite:
                site.webApps.addUnique(webApp);
                // What the default site gains is given to the default secure site too, which is
                // why the default site has to be processed first.
                if (engine.defaultSecureVHost_) engine.defaultSecureVHost_->webApps.addUnique(webApp);
                break;
        }
        inUse.addUnique(webApp);
        // Requirements follow the same split by kind, with differences: an updated site takes none
        // from a service, while the default secure site takes them even though the service itself
        // was not attached.
        for (const auto& requiredName : controller->allRequiredWebAppNames(name)) {
            const auto required = controller->webAppWithName(requiredName);
            // A required name without a definition is passed over without a log line, unlike a
            // name that the settings give directly.
            if (!required) continue;
            switch (kind) {
                case SiteKind::added:
                case SiteKind::defaultSecureSite:
                    site.webApps.addUnique(required);
                    break;
                case SiteKind::updated:
                    if (!service) site.webApps.addUnique(required);
                    break;
                case SiteKind::defaultSite:
                    site.webApps.addUnique(required);
                    // Only a requirement without a display name is passed on to the secure site;
                    // one that has a display name stays with the default site unless the secure
                    // site's own list brings it in.
                    if (required->displayName.empty() && engine.defaultSecureVHost_)
                        engine.defaultSecureVHost_->webApps.addUnique(required);
                    break;
            }
            inUse.addUnique(required);
        }
    }
}

// Gives the members of SettingsPass a way to the file-local helper: their parameter named `object`
// hides the function of that name.
const Dictionary* WebConfig::objectOf(const Dictionary& settings, std::string_view key) {
    return object(settings, key);
}

// Keeps order and repeats; entries whose value is missing, empty or not a string add nothing, so
// the result can be shorter than `dicts`.
std::vector<std::string> WebConfig::collectStringsInDictArrayWithKey(std::string_view key, const Array& dicts) {
    std::vector<std::string> out;
    for (const auto& element : dicts) {
        const Value* value = element.find(key);
        if (value && value->string() && !value->string()->empty()) out.push_back(*value->string());
    }
    return out;
}

// Entries with no usable text under `key` are part of this result, but an empty `ids` gives an
// empty result, not all of `dicts`.
Array WebConfig::notFoundDictsInArrayWithKeyArray(std::string_view key, const Array& dicts,
                                                  const std::vector<std::string>& ids) {
    return dictsByKnownKey(key, dicts, ids, false);
}

Array WebConfig::selectDictsInArrayWithKey(std::string_view key, const Array& dicts,
                                           const std::vector<std::string>& ids) {
    return dictsByKnownKey(key, dicts, ids, true);
}

// An empty `match` can succeed here, against an entry whose text is empty; an entry without the
// key never matches.
bool WebConfig::detectKeyobjEqualToStringInDicts(const Array& dicts, std::string_view key, std::string_view match) {
    for (const auto& element : dicts) {
        const Value* value = element.find(key);
        if (value && value->string() && *value->string() == match) return true;
    }
    return false;
}

// Sorts the custom site objects into added and updated, and the remaining sites into deleted,
// without changing a site. A site that no object claims is deleted, so settings without custom
// sites remove every custom site.
void WebConfig::planSites(SettingsPass& pass) const {
    // Identifiers are inode numbers: every write gives a site a new one, and the system hands old ones
    // to other files. So an identifier counts only while the object's file name agrees with it; then the
    // file name, and then the name, port and address, find the site of an object that carries a stale one.
    std::unordered_set<const WebVHost*> claimed;
    // Looks a site up without reserving it, because the caller may still reject the match on its
    // file name. The reservation is made once the search is over.
    auto claim = [&](const std::unordered_map<std::string, std::shared_ptr<WebVHost>>& index,
                     const std::string& key) -> std::shared_ptr<WebVHost> {
        // An object without an identifier or file name must not match a site that was indexed
        // under an empty key.
        if (key.empty()) return nullptr;
        const auto found = index.find(key);
        if (found == index.end()) return nullptr;
        const auto& site = found->second;
        // The default sites have their own settings objects and cannot be claimed by a custom one.
        // A site already claimed is refused as well, so two objects never update the same site;
        // the earlier one in the array gets it.
        if (site == defaultVHost_ || site == defaultSecureVHost_ || claimed.contains(site.get())) return nullptr;
        return site;
    };
    for (const Dictionary* object : objects(pass.settings, WebConfigKeys::customSites)) {
        const std::string id = text(*object, SiteKeys::identifier);
        const std::string fileName = text(*object, SiteKeys::fileName);
        std::shared_ptr<WebVHost> site = claim(byID_, id);
        // Say an object has identifier 12 and file B, but 12 now belongs to the site in file A.
        // The match is dropped and the next lookup finds the site by file B. Without a file name
        // in the object, the identifier alone decides.
        if (site && !fileName.empty()) {
            const auto file = site->configFile();
            if ((file ? file->filePath() : site->filePath) != fileName) site = nullptr;
        }
        if (!site) site = claim(byFilePath_, fileName);
        // An object with neither identifier nor file name is meant as new, so it is not matched by
        // name, port and address. If a site with the same three exists and nothing else claims it,
        // that site is deleted and the object creates its replacement.
        if (!site && !(id.empty() && fileName.empty())) {
            site = claim(byKey_, siteWithIdentity(identityOf(*object)).metaDataKey());
        }
        if (site) {
            claimed.insert(site.get());
            pass.updated.push_back({object, site});
        } else {
            pass.added.push_back(object);
        }
    }
    for (const auto& site : vHosts_) {
        if (site != defaultVHost_ && site != defaultSecureVHost_ && !claimed.contains(site.get()))
            pass.deleted.push_back(site);
    }
}

void WebConfig::checkPlannedFiles(SettingsPass& pass) const {
    // Every site of the pass needs a file of its own: one that would land on another's is refused
    // before anything is written. A new site on a site recorded by the previous write is skipped.
    std::unordered_set<std::string> deletedKeys;
    // Keys serve to recognise a new site that replaces a deleted one; the pointers collected next
    // serve to leave deleted sites out of `current`, which frees their paths for others.
    for (const auto& site : pass.deleted) deletedKeys.insert(site->metaDataKey());
    std::unordered_set<const WebVHost*> deleted;
    for (const auto& site : pass.deleted) deleted.insert(site.get());
    std::unordered_map<std::string, const WebVHost*> current;  // the files that stay where they are until renamed
    for (const auto& site : vHosts_) {
        if (deleted.contains(site.get())) continue;
        const auto file = site->configFile();
        current.emplace(file ? file->filePath() : site->filePath, site.get());
    }
    // The default sites take their paths first, so a custom site that would land on one of them is
    // refused.
    std::unordered_set<std::string> targets;
    if (defaultVHost_) targets.insert(defaultVHost_->configFilePath());
    if (defaultSecureVHost_) targets.insert(defaultSecureVHost_->configFilePath());
    auto take = [&](const std::string& path, const WebVHost* owner, const std::string& name) {
        const auto holder = current.find(path);
        // Refuses a path that was already taken in this pass or that another site's file still
        // holds. If A is to move to b.conf while B has it, A is refused even when B is moving away
        // too, because files are renamed one at a time. A site that keeps its own path passes,
        // since holder and owner are the same.
        if (!targets.insert(path).second || (holder != current.end() && holder->second != owner)) {
            raiseConfigException(format("Two sites would share the file %@ (site %@)", path, name));
        }
    };
    for (const auto& update : pass.updated) {
        const WebVHost renamed = siteWithIdentity(identityOf(*update.object));
        take(renamed.configFilePath(), update.site.get(), renamed.serverName);
    }
    // Runs before the new sites take their paths, so a skipped object cannot cause a clash. It is
    // logged and dropped, whereas a shared file stops the whole pass.
    std::erase_if(pass.added, [&](const Dictionary* object) {
        const WebVHost site = siteWithIdentity(identityOf(*object));
        const std::string key = site.metaDataKey();
        // A recorded key is acceptable when its site is being deleted in this pass: that is a
        // replacement, not a second site with the same signature.
        if (pass.metaData->oldSiteEntry(key) && !deletedKeys.contains(key)) {
            webLogError("Skipping attempted new site with signature of existing site: %@", key);
            return true;
        }
        return false;
    });
    for (const Dictionary* object : pass.added) {
        // A new site has no present owner, so any file still held by a remaining site counts as a
        // clash.
        const WebVHost site = siteWithIdentity(identityOf(*object));
        take(site.configFilePath(), nullptr, site.serverName);
    }
}

// The order of steps matters: plan and check first, then delete, create and update the custom
// sites, then the default sites, then the data location, and last the files that describe all
// sites together.
void WebConfig::setSettings(const Dictionary& settings) {
    SettingsPass pass{settings, ConfigMetaData::defaultConfig(), WebAppController::defaultController(), {}, {}, {}};
    // Must come first: the check for recorded sites, the restart flags and the data location all
    // compare against what the previous write recorded.
    pass.metaData->read();
    if (mainHost_) mainHost_->setSettings(object(settings, WebConfigKeys::mainHost));

    planSites(pass);
    checkPlannedFiles(pass);
    // The lists below serve only the log, so they are not built unless debug messages are
    // accepted.
    if (WebConfigLogger::defaultLogger().accepts(WebConfigLogger::kDebug)) {
        std::vector<std::string> oldIds, newIds;
        for (const auto& site : vHosts_)
            if (!site->id.empty() && !includeString(oldIds, site->id)) oldIds.push_back(site->id);
        for (const Dictionary* object : objects(settings, WebConfigKeys::customSites))
            if (std::string id = text(*object, SiteKeys::identifier); !id.empty()) newIds.push_back(std::move(id));
        for (const auto key : {WebConfigKeys::defaultSite, WebConfigKeys::defaultSecureSite})
            if (const Dictionary* site = object(settings, key))
                if (std::string id = text(*site, SiteKeys::identifier); !id.empty()) newIds.push_back(std::move(id));
        webLogDebug("vHostsOldIds = %@", stringListValue(oldIds));
        webLogDebug("vHostsNewIds = %@", stringListValue(newIds));
        std::vector<std::string> added, updated, deleted;
        for (const Dictionary* object : pass.added) added.push_back(text(*object, SiteKeys::serverName));
        // Nothing has been applied yet, so this logs the name a site had before the update, while
        // the added sites are logged with the name from the settings.
        for (const auto& update : pass.updated) updated.push_back(update.site->serverName);
        for (const auto& site : pass.deleted) deleted.push_back(site->serverName);
        webLogDebug("vhostsAdded = %@", stringListValue(added));
        webLogDebug("vhostsUpdated = %@", stringListValue(updated));
        webLogDebug("vhostsDeleted = %@", stringListValue(deleted));
    }

    // Deletion precedes creation because a new site may take over the path of a deleted one, and a
    // created file must not exist yet.
    for (const auto& site : pass.deleted) deleteSite(site);
    std::unordered_set<const WebVHost*> deleted;
    for (const auto& site : pass.deleted) deleted.insert(site.get());
    // The plan still holds shared pointers to these sites, so they stay alive until the pass ends,
    // though the model no longer lists them.
    std::erase_if(vHosts_, [&](const auto& site) { return deleted.contains(site.get()); });
    for (const Dictionary* object : pass.added) createSite(pass, *object);
    for (const auto& update : pass.updated) updateSite(pass, *update.object, *update.site);

    const std::string dataLocation = text(settings, WebConfigKeys::dataLocation);
    // The default site goes before the secure one, since it hands webapps over to it.
    if (defaultVHost_) updateDefaultSite(pass, object(settings, WebConfigKeys::defaultSite), *defaultVHost_, false);
    if (defaultSecureVHost_)
        updateDefaultSite(pass, object(settings, WebConfigKeys::defaultSecureSite), *defaultSecureVHost_, true);
    // Needs the complete in-use list, so it follows the last call that attaches webapps.
    pass.controller->markRequiredBy();

    // These calls compare the new location with the recorded one, so they must precede
    // setDataLocation; after it the two would be equal and no path would be moved. They also
    // precede the writes, so that the moved paths reach the default sites' files.
    checkAndUpdateDataLocation(dataLocation, defaultVHost_.get());
    checkAndUpdateDataLocation(dataLocation, defaultSecureVHost_.get());
    // A null site selects the shared collaboration file instead of a site.
    checkAndUpdateDataLocation(dataLocation, nullptr);
    pass.metaData->setDataLocation(dataLocation);

    if (defaultSecureVHost_) defaultSecureVHost_->write();
    if (defaultVHost_) defaultVHost_->write();

    // Rebuilt from scratch so that deleted sites drop out and created ones come in; the default
    // sites follow the custom ones. The global file is updated from this list and must be written
    // after it is complete.
    allVHosts_ = vHosts_;
    if (defaultVHost_) allVHosts_.push_back(defaultVHost_);
    if (defaultSecureVHost_) allVHosts_.push_back(defaultSecureVHost_);
    vHostGlobal_->update(allVHosts_, mainHost_.get());
    vHostGlobal_->write();
    if (mainHost_) mainHost_->write();
}

// Deals with the site's file only; setSettings removes the site from vHosts_ once all deletions
// are done.
void WebConfig::deleteSite(const std::shared_ptr<WebVHost>& site) {
    webLogInfo("deleting vhost: %@", site->serverName);
    webLogDebug("inspect vhost: %@", site->inspect());
    (void)site->deleteFile();
}

void WebConfig::createSite(SettingsPass& pass, const Dictionary& object) {
    webLogInfo("creating vhost: %@", text(object, SiteKeys::serverName));
    // The new site starts from the template's lines and is written to a file of its own, which must
    // not exist yet.
    const SiteIdentity identity = identityOf(object);
    const auto file = templateVHostConfigFile_->makeCopyForPath(siteWithIdentity(identity).configFilePath());
    const auto site = WebVHost::makeForFile(file);
    // Replaces the identity that came from the template, and must precede applyCommonFields, which
    // reads the name.
    applyIdentity(*site, identity);
    pass.applyCommonFields(*site, object, SiteKind::added);
    // Starts from a fresh configuration, so that no SSL setting of the template carries over. It
    // replaces the one that applyIdentity named, hence the name is set again.
    SSLConfig ssl;
    ssl.setSiteName(site->serverName);
    ssl.setRequiresSSL(flag(object, SiteKeys::requiresSSL));
    if (const Value* id = settingsMember(object, SiteKeys::sslCertificateIdentifier); id && id->string())
        ssl.setCertIDFromPathOrNewOrOldID(*id->string());
    site->sslConfig = ssl;
    pass.applyDirectives(*site, object);
    pass.applyWebApps(*this, *site, object, SiteKind::added);
    // Joining vHosts_ is what brings the new site into allVHosts_ and the global file at the end
    // of the pass.
    vHosts_.push_back(site);
    site->write();
}

// Reads the site's file into the model, lays the settings over it and writes it back, possibly
// under a new path. What the settings do not govern stays as it was read.
void WebConfig::updateSite(SettingsPass& pass, const Dictionary& object, WebVHost& site) {
    webLogInfo("updating vhost: %@", text(object, SiteKeys::serverName));
    site.parse();
    // Taken after the parse and before the settings are applied, so that it is the certificate
    // from the file.
    const std::string oldCertID = site.sslConfig.certID();
    applyIdentity(site, identityOf(object));
    if (const auto file = site.configFile()) {
        // The path follows from the name, port and address, so the rename comes after
        // applyIdentity. filePath is then brought into line with the file, because lookups fall
        // back on it when a site has no file object.
        file->newPath(site.configFilePath());
        site.filePath = file->filePath();
    }
    pass.applyCommonFields(site, object, SiteKind::updated);
    site.sslConfig.setRequiresSSL(flag(object, SiteKeys::requiresSSL));
    if (const Value* id = settingsMember(object, SiteKeys::sslCertificateIdentifier); id && id->string())
        site.sslConfig.setCertIDFromPathOrNewOrOldID(*id->string());
    // Only logs: the restart flags are set in setRestartFlags, from the default secure site alone.
    if (site.sslConfig.requiresSSL() && site.sslConfig.certID() == oldCertID) {
        webLogDebug(
            "Updating host %@. The old sslCertificateIdentifier is the same as the new: %@. A full restart is "
            "not needed for this host",
            site.vhid(), oldCertID);
    }
    pass.applyDirectives(site, object);
    // Clearing first lets a webapp that the settings no longer name leave the site; the default
    // sites are not cleared in this way.
    site.webApps.clear();
    pass.applyWebApps(*this, site, object, SiteKind::updated);
    // Works on the document root and realms that the settings have just supplied, so it has to
    // follow them and come before the write.
    checkAndUpdateDataLocation(text(pass.settings, WebConfigKeys::dataLocation), &site);
    site.write();
}

// Leaves the site unwritten: setSettings writes both default sites later, after webapps have been
// shared between them and the data location has been applied.
void WebConfig::updateDefaultSite(SettingsPass& pass, const Dictionary* object, WebVHost& site, bool secure) {
    webLogDebug(secure ? "updating default secure vhost" : "updating default vhost");
    site.parse();
    site.isDefaultSite = true;
    static const Dictionary none;
    // An absent object acts as an empty one: proxies, realms, aliases, redirects and network
    // accesses are cleared, while the document root, log paths and webapps stay as read.
    const Dictionary& settings = object ? *object : none;
    pass.applyCommonFields(site, settings, secure ? SiteKind::defaultSecureSite : SiteKind::defaultSite);
    if (secure) {
        site.sslConfig.setRequiresSSL(flag(settings, SiteKeys::requiresSSL));
        site.sslConfig.setSiteName(site.serverName);
        if (const Value* id = settingsMember(settings, SiteKeys::sslCertificateIdentifier); id && id->string()) {
            webLogInfo("Setting sslCertificateIdentifier to %@", *id->string());
            site.sslConfig.setCertIDFromPathOrNewOrOldID(*id->string());
        }
        // Has to follow the certificate settings above, because it compares the site's SSL
        // configuration with the record.
        setRestartFlags(*pass.metaData);
    }
    pass.applyDirectives(site, settings);
    pass.applyWebApps(*this, site, settings, secure ? SiteKind::defaultSecureSite : SiteKind::defaultSite);
}

void WebConfig::setRestartFlags(const ConfigMetaData& metaData) {
    // A full restart unless the previous write recorded the same certificate for the default secure site.
    requiresFullRestart_ = sslChanged_ = true;
    // Uses defaultSecureVHost_ without a test; the only call comes while that site is being
    // updated, so it exists.
    const Dictionary* entry = metaData.oldSiteEntry(defaultSecureVHost_->metaDataKey());
    const Value* passPhrase = entry ? settingsMember(*entry, "SSLPassPhrase") : nullptr;
    const Value* recorded = passPhrase ? passPhrase->find("sslCertificateIdentifier") : nullptr;
    if (recorded && recorded->string() && *recorded->string() == defaultSecureVHost_->sslConfig.oldCertID())
        requiresFullRestart_ = sslChanged_ = false;
}

void WebConfig::checkAndUpdateDataLocation(const std::string& location, WebVHost* site) {
    // Settings without a data location leave sites and the shared file as they are.
    if (location.empty()) return;
    if (!site) {
        updateSharedCollaborationFile(location);
        return;
    }
    const auto metaData = ConfigMetaData::defaultConfig();
    if (location == metaData->dataLocation()) return;
    // An empty record stands for the default location, so moving away from the default also
    // rewrites the paths.
    const std::string old =
        metaData->dataLocation().empty() ? std::string(kDefaultWebDataLocation) : metaData->dataLocation();
    const std::string oldPrefix = old + "/Sites/";
    std::string newPrefix = location + "/Sites/";
    // A location of "/" would give "//Sites/"; dropping one slash makes it "/Sites/".
    if (newPrefix.starts_with("//")) newPrefix.erase(0, 1);

    // Moved realms are set aside and put back after the loop, because the loop could otherwise
    // meet them again. Going from "/Data" to "/Vol/Data", the new key "/Vol/Data/Sites/x" still
    // contains "/Data/Sites/" and would be changed twice.
    std::vector<std::pair<std::string, Realm>> moved;
    for (auto realm = site->realms.begin(); realm != site->realms.end();) {
        if (!realm->first.empty() && containsSubstring(realm->first, oldPrefix)) {
            std::string key = realm->first;
            key.replace(key.find(oldPrefix), oldPrefix.size(), newPrefix);
            Realm changed = realm->second;
            // The folder inside the realm repeats its key, so both have to change together.
            changed.folder = key;
            moved.emplace_back(std::move(key), std::move(changed));
            realm = site->realms.erase(realm);
        } else {
            ++realm;
        }
    }
    // If a realm already exists under the new key, the moved one replaces it.
    for (auto& [key, realm] : moved) site->realms.insert_or_assign(key, std::move(realm));
    // Only the first occurrence changes: from "/Data" to "/Vol", "/Data/Sites/a" becomes
    // "/Vol/Sites/a". A root outside the old Sites folder is left alone.
    if (const auto at = site->documentRoot.find(oldPrefix); at != std::string::npos)
        site->documentRoot.replace(at, oldPrefix.size(), newPrefix);
}

// Changes directives that are already there and adds none, so a file without an active
// XSendFilePath line is left unwritten.
void WebConfig::updateSharedCollaborationFile(const std::string& location) {
    const auto file = ConfigFile::open(underRoot(kSharedCollaborationFilePath).string());
    file->read();
    if (file->lastReadFailed())
        raiseConfigException(format("The shared collaboration file '%@' could not be read", file->filePath()));
    std::string value = location;
    constexpr std::string_view dataSuffix = "/Web/Data";
    // "/Srv/Web/Data" becomes "/Srv/Wiki/FileData", while "/Srv/Data" has another ending and is
    // used unchanged.
    if (value.ends_with(dataSuffix))
        value.replace(value.size() - dataSuffix.size(), dataSuffix.size(), "/Wiki/FileData");
    // One argument whatever the location holds: quoted when it has a blank, its quotes escaped.
    const std::string argument = directiveWord(value);
    bool changed = false;
    for (ParsedLine& line : file->parsedLines()) {
        if (line.isCommentedOut() || !equalsIgnoringCase(line.cmd(), "XSendFilePath")) continue;
        // Compares with the plain value, not the form written to the file, so a line that differs
        // only in quoting does not cause a rewrite.
        if (argumentValue(line.getArg(0)) == value) continue;
        webLogDebug("Updating dataLocation-related argument from %@ to %@ in file %@", line.getArg(0), argument,
                    file->filePath());
        line.setArgs({argument});
        changed = true;
    }
    // The file is written once, after all its lines, and not at all when each already had the
    // right value.
    if (changed) file->write();
}

}  // namespace corvane::web
