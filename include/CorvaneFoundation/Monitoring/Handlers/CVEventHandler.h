#pragma once

#include <CorvaneFoundation/Monitoring/Handlers/CVEventRecoveryOption.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

using CVEventRecoveryOptions = std::vector<std::shared_ptr<CVEventRecoveryOption>>;

/// What the application shows for an event ("eventType" a.b.c): the title, description and recovery
/// options of the most specific handler bundle (c of a.b.c.bundle, a.b.bundle, a.bundle) in the
/// handlers folder, filled with the event's values. A bundle's principal class ("NSPrincipalClass",
/// else CVEventHandler) must be an event-handler class registered by name.
///
/// Handlers are cached by event type alone, process-wide (under a lock); callers get copies that
/// carry their event. A handler is not thread-safe.
class CORVANE_EXPORT CVEventHandler {
public:
    static constexpr const char* kClassName = "CVEventHandler";
    using Factory = std::function<std::shared_ptr<CVEventHandler>()>;

    CVEventHandler();
    virtual ~CVEventHandler();
    CVEventHandler(const CVEventHandler&) = delete;
    CVEventHandler& operator=(const CVEventHandler&) = delete;

    /// "/Applications/Corvane.app/Contents/CorvaneRoot/System/Library/EventHandlers", under the root.
    static std::filesystem::path defaultBundleDirectory();
    /// "Configuration": the handler bundle's resource of type "plist".
    static std::string configurationPlistName() { return "Configuration"; }
    /// Registers a handler class by name (the first registration holds); thread-safe.
    static void registerClass(std::string className, Factory factory);

    /// A handler for `event` from `directory` (the default when absent or empty), or null.
    static std::shared_ptr<CVEventHandler> eventHandlerWithEvent(const Dictionary& event,
                                                                 const std::optional<std::filesystem::path>& directory);
    /// Reads the configuration of the bundle at `bundlePath` for `eventType`; false when it is missing
    /// or holds neither an entry for the type nor "_LOCALIZABLE_".
    bool initWithContentsOfBundle(const std::filesystem::path& bundlePath, const std::string& eventType);

    /// Stores the event and fills its values into the texts and options (eventRead, eventPerformed).
    void setEvent(std::optional<Dictionary> event);
    const std::optional<Dictionary>& event() const { return event_; }
    /// A handler of the same class and bundle with copies of the options, given this one's event.
    std::shared_ptr<CVEventHandler> copy() const;

    virtual std::string className() const { return kClassName; }
    const std::filesystem::path& bundlePath() const { return bundlePath_; }
    const std::string& eventTitle() const { return eventTitle_; }
    const std::string& eventDescription() const { return eventDescription_; }
    bool isEventRead() const { return eventRead_; }
    bool isEventPerformed() const { return eventPerformed_; }
    const CVEventRecoveryOptions& recoveryOptions() const { return recoveryOptions_; }
    /// The default string table's translation of `key` in the handler's bundle, else `key`.
    std::string localizedString(const std::string& key) const;

    /// Texts expanded against `variables`; arrays and dictionaries element by element (see the
    /// documentation of each for what a failure leaves).
    [[nodiscard]] static Result<std::optional<Value>> resolveVariablesInObject(const Value& object,
                                                                               const Dictionary& variables);
    [[nodiscard]] static Result<std::optional<Value>> resolveVariablesInArray(const Array& array,
                                                                              const Dictionary& variables);
    [[nodiscard]] static Result<std::optional<Value>> resolveVariablesInDictionary(const Dictionary& dictionary,
                                                                                   const Dictionary& variables);

private:
    std::filesystem::path bundlePath_;
    /// The translated texts before any event was filled in, so that a copy fills them once.
    std::string templateTitle_, templateDescription_;
    std::string eventTitle_, eventDescription_;
    std::optional<Dictionary> event_;
    bool eventRead_ = false, eventPerformed_ = false;
    CVEventRecoveryOptions recoveryOptions_;
};

}  // namespace corvane
