/*
 * Holds the web configuration as records (a main host, two default sites, lists of custom sites
 * and web apps, an optional data location) and moves it between memory, the web engine and keyed
 * archives. read() parses the engine's JSON text and replaces the records; synchronize() goes the
 * other way through settings() and turns the engine's status into a Result. encode() and decode()
 * carry the same records through an archive under their own key names. The lookups return pointers
 * to the held records, so an edit made through one shows in the next settings().
 */
#include <CorvaneFoundation/Categories/VariableExpansion.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Json.h>
#include <CorvaneFoundation/Web/Model/CVWebConfig.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include "Web/Engine/WebConfig.h"

#include <algorithm>
#include <mutex>

namespace corvane {

using web::WebConfigKeys;

namespace {

Error webConfigError(std::int64_t code, std::string description) {
    return Error::withDescription(std::string(CVCorvaneFoundationErrorDomain), code, std::move(description));
}

/// Runs an engine operation; an exception it raises is logged and becomes error `code`.
template <class Operation>
auto guarded(std::int64_t code, const char* description, Operation operation) -> Result<decltype(operation())> {
    // Only exceptions derived from std::exception are caught; others pass on to the caller. A
    // value that the operation returns counts as success here, so a status code has to be tested
    // by the caller, as synchronize() does.
    try {
        if constexpr (std::is_void_v<decltype(operation())>) {
            operation();
            return {};
        } else {
            return operation();
        }
    } catch (const std::exception& exception) {
        consoleLogFormat("cvwebconfig failed: %@", CVWebConfig::handleException(&exception).text);
        return fail(webConfigError(code, description));
    }
}

const Dictionary& objectAt(const Dictionary& settings, std::string_view key) {
    // The static dictionary outlives the call, so the returned reference holds when the key is
    // missing or its value is no object. Otherwise the reference points into `settings`, which
    // must stay alive while it is used.
    static const Dictionary empty;
    const auto found = settings.find(key);
    return found != settings.end() && found->second.dictionary() ? *found->second.dictionary() : empty;
}

const Array* arrayAt(const Dictionary& settings, std::string_view key) {
    const auto found = settings.find(key);
    return found == settings.end() ? nullptr : found->second.array();
}

/// Records of type R from an array of settings objects; an element that is no object fails.
template <class R>
Result<std::vector<std::shared_ptr<R>>> recordsAt(const Dictionary& settings, std::string_view key, const char* logLine,
                                                  const char* description) {
    std::vector<std::shared_ptr<R>> records;
    // A missing key, or a value that is no array, yields an empty list and counts as success. A
    // wrong element fails the whole call: with [{}, 5] the first record is made, then 5 ends the
    // loop and that record is dropped.
    if (const Array* elements = arrayAt(settings, key)) {
        for (const Value& element : *elements) {
            if (!element.dictionary()) {
                consoleLog(logLine);
                return fail(webConfigError(CVWebConfig::kRecordFailed, description));
            }
            records.push_back(std::make_shared<R>(*element.dictionary()));
        }
    }
    return records;
}

template <class R>
Value settingsOf(const std::shared_ptr<R>& record) {
    // A null record becomes a null Value, which settings() tests for and leaves out.
    return record ? Value(record->settings()) : Value();
}

template <class R>
Array settingsOf(const std::vector<std::shared_ptr<R>>& records) {
    Array out;
    for (const auto& record : records)
        if (record) out.emplace_back(record->settings());
    return out;
}

template <class R>
Value archived(const std::shared_ptr<R>& record) {
    return record ? Value(std::shared_ptr<const CodedObject>(record)) : Value();
}

template <class R>
Array archived(const std::vector<std::shared_ptr<R>>& records) {
    Array out;
    for (const auto& record : records)
        if (record) out.emplace_back(std::shared_ptr<const CodedObject>(record));
    return out;
}

/// The record decoded under `key`: null when the key is missing, a failed decoding when it holds
/// anything but an R.
template <class R>
std::shared_ptr<R> decodedRecord(KeyedUnarchiver& coder, std::string_view key) {
    const Value value = coder.decode(key, {R::kClassName});
    // The coder is tested as well as the value, because a failure under an earlier key still
    // stands here; returning at once adds no second error to it.
    if (coder.failed() || value.isNull()) return nullptr;
    auto record = value.objectAs<R>();
    if (!record) {
        coder.fail(Error::withDescription(std::string(kCocoaErrorDomain), 4864,
                                          format("%@ of CVWebConfig is no %@", key, R::kClassName)));
        return nullptr;
    }
    // Made by the decoder just now and held by this configuration alone.
    return std::const_pointer_cast<R>(record);
}

template <class R>
std::vector<std::shared_ptr<R>> decodedRecords(KeyedUnarchiver& coder, std::string_view key) {
    const Value value = coder.decode(key, {"NSArray", R::kClassName});
    std::vector<std::shared_ptr<R>> records;
    if (coder.failed() || value.isNull()) return records;
    const Array* elements = value.array();
    if (!elements) {
        coder.fail(
            Error::withDescription(std::string(kCocoaErrorDomain), 4864, format("%@ of CVWebConfig is no array", key)));
        return records;
    }
    for (const Value& element : *elements) {
        auto record = element.objectAs<R>();
        if (!record) {
            coder.fail(
                Error::withDescription(std::string(kCocoaErrorDomain), 4864,
                                       format("%@ of CVWebConfig holds something other than %@", key, R::kClassName)));
            // One wrong element discards the records gathered so far; decode() then sees the
            // failure and returns no configuration.
            return {};
        }
        records.push_back(std::const_pointer_cast<R>(record));
    }
    return records;
}

}  // namespace

// A new configuration starts with default records rather than null ones, and with an engine object
// of its own.
CVWebConfig::CVWebConfig()
    : mainHost_(std::make_shared<CVWebMainHost>()),
      defaultVirtualHost_(std::make_shared<CVWebVirtualHost>()),
      defaultSecureVirtualHost_(std::make_shared<CVWebVirtualHost>()),
      webConfig_(std::make_unique<web::WebConfig>()) {
    registerClasses();
}

CVWebConfig::~CVWebConfig() = default;

std::shared_ptr<CVWebConfig> CVWebConfig::copy() const {
    auto made = std::make_shared<CVWebConfig>();
    // Pointers are copied, not records: editing a site through the copy also changes it in the
    // original. The lists themselves are separate, so adding or removing an entry in one leaves
    // the other as it was. The engine object is not shared either; the copy's constructor made its
    // own.
    made->mainHost_ = mainHost_;
    made->defaultVirtualHost_ = defaultVirtualHost_;
    made->defaultSecureVirtualHost_ = defaultSecureVirtualHost_;
    made->customVirtualHosts_ = customVirtualHosts_;
    made->definedWebApps_ = definedWebApps_;
    made->dataLocation_ = dataLocation_;
    return made;
}

Result<void> CVWebConfig::read() {
    auto text = guarded(kReadFailed, "Failed to read setting", [this] { return webConfig_->read(); });
    if (!text) return fail(text.error());

    auto parsed = readJson(*text);
    // An engine failure, broken JSON or a top level that is no object returns before any record is
    // touched. From the custom sites on, the records are replaced step by step.
    if (!parsed || !parsed->dictionary()) {
        consoleLogFormat("Failed to unarchive settings. Error: %@",
                         parsed ? std::string("the settings are no object") : parsed.error().description());
        return fail(webConfigError(kUnarchiveFailed, "Failed to unarchive settings."));
    }
    const Dictionary& settings = *parsed->dictionary();

    customVirtualHosts_.clear();
    auto sites = recordsAt<CVWebVirtualHost>(settings, WebConfigKeys::customSites,
                                             "Failed to create and initialize virtual host",
                                             "Failed to create and initialize virtual host.");
    if (!sites) return fail(sites.error());
    customVirtualHosts_ = std::move(*sites);

    // A missing section arrives as an empty dictionary, so the three single records are made anew
    // and are not null after this. Pointers that callers took earlier keep the old records alive
    // but no longer belong to the configuration.
    defaultVirtualHost_ = std::make_shared<CVWebVirtualHost>(objectAt(settings, WebConfigKeys::defaultSite));
    defaultSecureVirtualHost_ =
        std::make_shared<CVWebVirtualHost>(objectAt(settings, WebConfigKeys::defaultSecureSite));
    mainHost_ = std::make_shared<CVWebMainHost>(objectAt(settings, WebConfigKeys::mainHost));

    definedWebApps_.clear();
    auto apps = recordsAt<CVWebApp>(settings, WebConfigKeys::definedWebApps, "Failed to create and initialize webApp",
                                    "Failed to create and initialize webApp.");
    if (!apps) return fail(apps.error());
    definedWebApps_ = std::move(*apps);

    const auto location = settings.find(WebConfigKeys::dataLocation);
    dataLocation_ = location != settings.end() && location->second.string()
                        ? std::optional<std::string>(*location->second.string())
                        : std::nullopt;
    return {};
}

Result<void> CVWebConfig::synchronize() {
    const Dictionary settings = this->settings();
    auto text = writeJson(Value(settings));
    if (!text) {
        consoleLogFormat("Failed to serialize. Settings: %@", Value(settings));
        return fail(webConfigError(kSerializeFailed, "Failed to serialize settings."));
    }
    auto written = guarded(kWriteFailed, "Failed to write settings.", [&] { return webConfig_->write(*text); });
    if (!written) return fail(written.error());
    // The engine reports a refusal by its status, not by an exception. The read-only case gets its
    // own error code; any other status shares kWriteFailed with an exception raised while writing.
    if (*written == web::WebConfig::kWritten) return {};
    if (*written == web::WebConfig::kReadOnlyDefaultSiteSetting)
        return fail(webConfigError(kReadOnlySetting, "Attempt to modify read-only settings on default virtual host"));
    return fail(webConfigError(kWriteFailed, "Failed to write settings."));
}

// Passes the text on as it is and returns the engine's own status. The held records play no part,
// and an exception from the engine reaches the caller.
std::int64_t CVWebConfig::synchronizeWithWriteString(const std::optional<std::string>& text) {
    return webConfig_->write(text);
}

// The engine alone acts here; the held records keep their values until read() is called.
Result<void> CVWebConfig::restoreFactorySettings() {
    return guarded(kWriteFailed, "Failed to restore factory settings",
                   [this] { (void)webConfig_->restoreFactorySettings(); });
}

Dictionary CVWebConfig::settings() const {
    // Both lists are present even when empty, whereas a null record or an unset data location
    // leaves its key out.
    Dictionary out{{std::string(WebConfigKeys::customSites), settingsOf(customVirtualHosts_)},
                   {std::string(WebConfigKeys::definedWebApps), settingsOf(definedWebApps_)}};
    // The elements of an initializer list are const, so each pair is taken by value; `value` can
    // then be moved into the result.
    for (auto [key, value] : {std::pair{WebConfigKeys::mainHost, settingsOf(mainHost_)},
                              std::pair{WebConfigKeys::defaultSite, settingsOf(defaultVirtualHost_)},
                              std::pair{WebConfigKeys::defaultSecureSite, settingsOf(defaultSecureVirtualHost_)}}) {
        if (!value.isNull()) out.emplace(std::string(key), std::move(value));
    }
    if (dataLocation_) out.emplace(std::string(WebConfigKeys::dataLocation), *dataLocation_);
    return out;
}

CVWebConfig::Sites CVWebConfig::virtualHostsWithServerName(const std::optional<std::string>& serverName) const {
    Sites sites;
    if (!serverName || serverName->empty() || *serverName == "*" || *serverName == "127.0.0.1") {
        for (const auto& site : {defaultVirtualHost_, defaultSecureVirtualHost_})
            if (site) sites.push_back(site);
    }
    if (!serverName) return sites;
    for (const auto& site : customVirtualHosts_)
        if (site && site->serverName == *serverName) sites.push_back(site);
    return sites;
}

std::shared_ptr<CVWebApp> CVWebConfig::definedWebAppWithName(std::string_view name) const {
    const auto found = std::find_if(definedWebApps_.begin(), definedWebApps_.end(),
                                    [&](const auto& app) { return app && app->name == name; });
    return found == definedWebApps_.end() ? nullptr : *found;
}

bool CVWebConfig::enablewebapp(const std::string& name) {
    return webConfig_->enablewebapp(name);
}

bool CVWebConfig::disablewebapp(const std::string& name) {
    return webConfig_->disablewebapp(name);
}

std::optional<Dictionary> CVWebConfig::configChangeStatus() const {
    return webConfig_->configError();
}

void CVWebConfig::clearConfigChangeStatus() {
    webConfig_->clearConfigError();
}

CVWebConfig::HandledException CVWebConfig::handleException(const std::exception* exception) {
    if (!exception) return {};
    // The library keeps no call stacks: the exception's name stands in their place.
    const auto* raised = dynamic_cast<const Exception*>(exception);
    // The library's own exceptions carry a reason and a name; others give what() and a fixed name.
    // An empty reason with the name X yields "EXCEPTION: no info X".
    const std::string reason = raised ? raised->reason() : exception->what();
    const std::string name = raised ? raised->name() : "std::exception";
    return {.text = format("EXCEPTION: %@ %@", reason.empty() ? std::string("no info") : reason, name)};
}

// These key names must match those in decode(). A renamed record key would not fail there: the
// record would come back null, or the list empty.
void CVWebConfig::encode(KeyedArchiver& archiver) const {
    archiver.encode("mainHost", archived(mainHost_));
    archiver.encode("defaultVirtualHost", archived(defaultVirtualHost_));
    archiver.encode("defaultSecureVirtualHost", archived(defaultSecureVirtualHost_));
    archiver.encode("customVirtualHosts", archived(customVirtualHosts_));
    archiver.encode("definedWebApps", archived(definedWebApps_));
    if (dataLocation_) archiver.encode("dataLocation", *dataLocation_);
}

std::shared_ptr<const CodedObject> CVWebConfig::decode(KeyedUnarchiver& coder) {
    std::shared_ptr<CVWebConfig> config;
    try {
        // Construction also makes the engine object and may throw, so a standard exception is
        // turned into a coder failure here instead of passing through the unarchiver.
        config = std::make_shared<CVWebConfig>();
    } catch (const std::exception& exception) {
        coder.fail(
            Error::withDescription(std::string(kCocoaErrorDomain), 4864,
                                   "The web configuration could not be opened: " + handleException(&exception).text));
        return nullptr;
    }
    // Archived values replace the constructor's defaults, so a missing key leaves a null record;
    // settings() and encode() both accept that.
    config->mainHost_ = decodedRecord<CVWebMainHost>(coder, "mainHost");
    config->defaultVirtualHost_ = decodedRecord<CVWebVirtualHost>(coder, "defaultVirtualHost");
    config->defaultSecureVirtualHost_ = decodedRecord<CVWebVirtualHost>(coder, "defaultSecureVirtualHost");
    config->customVirtualHosts_ = decodedRecords<CVWebVirtualHost>(coder, "customVirtualHosts");
    config->definedWebApps_ = decodedRecords<CVWebApp>(coder, "definedWebApps");
    config->dataLocation_ = coder.decodeString("dataLocation");
    // One test at the end covers the keys above, since the helpers answer a failure with null or
    // an empty list and let decoding run on.
    if (coder.failed()) return nullptr;
    return config;
}

void CVWebConfig::registerClasses() {
    static std::once_flag once;
    // Every constructor comes through here; call_once runs the registration a single time and
    // makes other threads wait until it is done.
    std::call_once(once, [] {
        CVWebVirtualHost::registerClasses();
        ClassRegistry::registerClass(kClassName, &CVWebConfig::decode);
    });
}

}  // namespace corvane
