#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class CVAction;
class CVEventHandler;

/// One remedy that an event handler offers: texts translated in the handler's bundle and filled with
/// the event's values, and, in subclasses, an action that performs it. Options are made by the class
/// name in their dictionary's "handlerClass", from the option classes registered below.
///
/// An option belongs to its handler, which it names by plain pointer. Not thread-safe.
class CORVANE_EXPORT CVEventRecoveryOption {
public:
    static constexpr const char* kClassName = "CVEventRecoveryOption";
    using Factory = std::function<std::shared_ptr<CVEventRecoveryOption>()>;

    CVEventRecoveryOption();
    virtual ~CVEventRecoveryOption();
    CVEventRecoveryOption(const CVEventRecoveryOption&) = delete;
    CVEventRecoveryOption& operator=(const CVEventRecoveryOption&) = delete;

    /// Registers an option class by name (the first registration holds); thread-safe. The library
    /// registers "CVEventRecoveryOption" and "CVTaskEventRecoveryOption".
    static void registerClass(std::string className, Factory factory);
    /// An option of the registered class named by "handlerClass", for `handler`; null when the key is
    /// missing or empty or names no option class.
    static std::shared_ptr<CVEventRecoveryOption> remoteRecoveryOptionWithConfigurationDictionary(
        const Dictionary& configuration, CVEventHandler* handler);
    /// The option class registered for `type`, without regard to case, else "CVEventRecoveryOption".
    /// The table is made on first use from "CVAdminRemoteEventRecoveryOption" and
    /// "CVAdminRemoteTaskEventRecoveryOption", those of them registered by then that name a type.
    static std::string classForRecoveryOptionType(std::string_view type);
    /// An option made from `configuration` alone: none in the base.
    static std::shared_ptr<CVEventRecoveryOption> recoveryOptionWithConfigurationDictionary(const Dictionary&) {
        return nullptr;
    }

    /// The type that selects this class in classForRecoveryOptionType: none for the base.
    virtual std::optional<std::string> recoveryOptionType() const { return std::nullopt; }

    /// Sets the handler, then the configuration.
    void initWithConfigurationDictionary(const Dictionary& configuration, CVEventHandler* handler);
    /// Stores the dictionary and translates "title", "description" and "confirmationDescription" (from
    /// its "_LOCALIZABLE_" entry when there is one) in the handler's bundle; an empty confirmation
    /// becomes "Recover".
    virtual void setConfigurationFromDictionary(const Dictionary& configuration);
    virtual Dictionary configurationDictionary() const { return configuration_; }

    /// Fills the event's values into the title and the description; a failed expansion empties it.
    virtual void applyEvent(const Dictionary& event);
    /// Fills settings into what the option runs; nothing in the base.
    virtual void applySettings(const Dictionary&) {}
    /// The action that performs the option; none in the base.
    virtual std::shared_ptr<CVAction> executionAction() const { return nullptr; }
    virtual std::shared_ptr<CVAction> remoteExecutionAction() const { return nullptr; }

    /// A new option of the same class from the stored configuration, for `handler`: texts translated
    /// again, not filled.
    std::shared_ptr<CVEventRecoveryOption> copy(CVEventHandler* handler) const;

    virtual std::string className() const { return kClassName; }
    CVEventHandler* eventHandler() const { return eventHandler_; }
    void setEventHandler(CVEventHandler* handler) { eventHandler_ = handler; }
    const std::string& title() const { return title_; }
    const std::string& description() const { return description_; }
    const std::string& confirmationTitle() const { return confirmationTitle_; }

private:
    CVEventHandler* eventHandler_ = nullptr;
    Dictionary configuration_;
    bool configured_ = false;
    std::string title_, description_, confirmationTitle_;
};

}  // namespace corvane
