#pragma once

#include <CorvaneFoundation/Platform/CodedObject.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/Value.h>
#include <CorvaneFoundation/Web/Model/CVWebApp.h>
#include <CorvaneFoundation/Web/Model/CVWebMainHost.h>
#include <CorvaneFoundation/Web/Model/CVWebVirtualHost.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

namespace web {
class WebConfig;
}

/// The web service's configuration as a model: read it, change the records, synchronise.
///
/// Owns one engine for its whole life. Making one (also by decoding or copying) opens that engine,
/// which puts back missing critical files, runs the web server's syntax check and loads the web-app
/// definitions, but parses no file: `read` parses them all, and `synchronize` writes the model back.
/// Between the two sides only the settings JSON passes. Engine failures come back as errors of
/// CVCorvaneFoundationErrorDomain (the codes below), after a console line.
///
/// Reading replaces the records wholesale; synchronising leaves them as they were, so a caller that
/// wants the engine's view of the new state (identifiers of new sites) reads again. Records are held
/// by shared pointer: a copy of the configuration shares them. One thread at a time; two
/// configurations in one process share the engine's process-wide parts.
class CORVANE_EXPORT CVWebConfig final : public CodedObject {
public:
    static constexpr const char* kClassName = "CVWebConfig";

    /// Error codes.
    static constexpr std::int64_t kReadFailed = 4;        ///< "Failed to read setting"
    static constexpr std::int64_t kSerializeFailed = 5;   ///< "Failed to serialize settings."
    static constexpr std::int64_t kUnarchiveFailed = 6;   ///< "Failed to unarchive settings."
    static constexpr std::int64_t kWriteFailed = 7;       ///< writing or a factory restore failed
    static constexpr std::int64_t kRecordFailed = 8;      ///< a site or web app could not be made
    static constexpr std::int64_t kReadOnlySetting = 11;  ///< a fixed value of a default site was changed
    static constexpr std::int64_t kExceptionCaught = 13;  ///< the code of every handled exception

    using Sites = std::vector<std::shared_ptr<CVWebVirtualHost>>;
    using WebApps = std::vector<std::shared_ptr<CVWebApp>>;

    /// A new model (new records, no custom sites) over a new engine on the product's main file. Throws
    /// the engine's exception when the site template can be neither opened nor restored.
    CVWebConfig();
    ~CVWebConfig() override;
    CVWebConfig(const CVWebConfig&) = delete;
    CVWebConfig& operator=(const CVWebConfig&) = delete;

    /// A new configuration over an engine of its own that shares this one's main host, default sites,
    /// web apps and data location, and holds a list of its own of the same custom sites.
    std::shared_ptr<CVWebConfig> copy() const;

    /// Fills the model from the engine's settings. On failure the model may be partly replaced (the
    /// custom sites are emptied first).
    [[nodiscard]] Result<void> read();
    /// Writes the model back through the engine.
    [[nodiscard]] Result<void> synchronize();
    /// Hands `text` to the engine's write as it is and answers its result (0, or 11 for a refused
    /// change of a default site). The engine's exceptions pass through.
    std::int64_t synchronizeWithWriteString(const std::optional<std::string>& text);
    /// Moves the sites aside into a backup folder and has the web service set up again.
    [[nodiscard]] Result<void> restoreFactorySettings();

    /// The settings object of the model.
    Dictionary settings() const;

    /// For no name, "", "*" and "127.0.0.1" the default site and the default secure site first; then
    /// every custom site whose server name is `serverName`, in order.
    Sites virtualHostsWithServerName(const std::optional<std::string>& serverName) const;
    /// The first defined web app of that name; null for none.
    std::shared_ptr<CVWebApp> definedWebAppWithName(std::string_view name) const;

    /// Switch one web app on or off across the configuration; false for a name that is not defined.
    /// The engine's exceptions pass through.
    bool enablewebapp(const std::string& name);
    bool disablewebapp(const std::string& name);

    /// What the engine repaired on its own (a restored file, restored factory settings), keyed as in
    /// CVWebConfigChangeKeys.h; null while there is nothing to report.
    std::optional<Dictionary> configChangeStatus() const;
    void clearConfigChangeStatus();

    /// What the error paths make of a caught exception: always code kExceptionCaught, and the text that
    /// they log, "EXCEPTION: <reason> <name>" ("no info" for an empty reason), or "" for none.
    struct HandledException {
        std::int64_t code = kExceptionCaught;
        std::string text;
    };
    static HandledException handleException(const std::exception* exception);

    const std::shared_ptr<CVWebMainHost>& mainHost() const { return mainHost_; }
    void setMainHost(std::shared_ptr<CVWebMainHost> host) { mainHost_ = std::move(host); }
    const std::shared_ptr<CVWebVirtualHost>& defaultVirtualHost() const { return defaultVirtualHost_; }
    void setDefaultVirtualHost(std::shared_ptr<CVWebVirtualHost> site) { defaultVirtualHost_ = std::move(site); }
    const std::shared_ptr<CVWebVirtualHost>& defaultSecureVirtualHost() const { return defaultSecureVirtualHost_; }
    void setDefaultSecureVirtualHost(std::shared_ptr<CVWebVirtualHost> site) {
        defaultSecureVirtualHost_ = std::move(site);
    }
    /// The custom sites, which callers add to and remove from in place.
    Sites& customVirtualHosts() { return customVirtualHosts_; }
    const Sites& customVirtualHosts() const { return customVirtualHosts_; }
    void setCustomVirtualHosts(Sites sites) { customVirtualHosts_ = std::move(sites); }
    const WebApps& definedWebApps() const { return definedWebApps_; }
    void setDefinedWebApps(WebApps apps) { definedWebApps_ = std::move(apps); }
    /// The folder of the web data; null when the engine's settings named none.
    const std::optional<std::string>& dataLocation() const { return dataLocation_; }
    void setDataLocation(std::optional<std::string> location) { dataLocation_ = std::move(location); }
    /// Kept for programs; nothing in the library reads it.
    bool useLegacyRubyTask() const { return useLegacyRubyTask_; }
    void setUseLegacyRubyTask(bool value) { useLegacyRubyTask_ = value; }
    /// The engine.
    web::WebConfig& webConfig() const { return *webConfig_; }

    std::string className() const override { return kClassName; }
    /// Writes the records and the data location; the engine is never archived.
    void encode(KeyedArchiver& archiver) const override;
    /// Registers "CVWebConfig" and the records for decoding; a made configuration does it itself. A
    /// decoded configuration opens an engine of its own and holds the decoded records.
    static void registerClasses();

private:
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);

    std::shared_ptr<CVWebMainHost> mainHost_;
    std::shared_ptr<CVWebVirtualHost> defaultVirtualHost_;
    std::shared_ptr<CVWebVirtualHost> defaultSecureVirtualHost_;
    Sites customVirtualHosts_;
    WebApps definedWebApps_;
    std::optional<std::string> dataLocation_ = std::string();
    bool useLegacyRubyTask_ = false;
    std::unique_ptr<web::WebConfig> webConfig_;
};

}  // namespace corvane
