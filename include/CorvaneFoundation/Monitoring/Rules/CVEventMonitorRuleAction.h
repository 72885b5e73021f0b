#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class CVEventMonitorRule;

/// One action of an event-monitor rule, kept as the dictionary it was read from ("type" and the
/// type's own keys), so that types the library does not know are written back unchanged. Subclasses
/// interpret their type's keys; they are chosen by "type", without regard to case.
///
/// An action belongs to its rule, which it names by plain pointer. Not thread-safe.
class CORVANE_EXPORT CVEventMonitorRuleAction {
public:
    static constexpr const char* kClassName = "CVEventMonitorRuleAction";

    /// A clean action of `dictionary` owned by `rule`.
    CVEventMonitorRuleAction(Dictionary dictionary, CVEventMonitorRule* rule);
    virtual ~CVEventMonitorRuleAction();
    CVEventMonitorRuleAction(const CVEventMonitorRuleAction&) = delete;
    CVEventMonitorRuleAction& operator=(const CVEventMonitorRuleAction&) = delete;

    /// An action of the class registered for the dictionary's "type" (the base for other types or
    /// none), clean.
    static std::shared_ptr<CVEventMonitorRuleAction> actionWithConfigurationDictionary(Dictionary dictionary,
                                                                                       CVEventMonitorRule* rule);

    /// The class that interprets `type`, without regard to case: "CVEventMonitorRuleEmailAction" for
    /// "SendEmail", "CVEventMonitorRuleAction" (which keeps the dictionary unchanged) for any other.
    static std::string classForActionType(std::optional<std::string_view> type);

    /// The type that selects this class: none for the base.
    virtual std::optional<std::string> actionType() const { return std::nullopt; }
    /// The properties whose change marks the action dirty: none for the base.
    virtual std::vector<std::string> keyPathsForValuesAffectingDirtyState() const { return {}; }

    /// The dictionary to write; the base gives the stored one unchanged.
    virtual Dictionary configurationDictionary() const { return dictionary_; }
    /// Stores `dictionary`; subclasses read their keys from it. Leaves the dirty flag alone.
    virtual void setConfigurationFromDictionary(Dictionary dictionary) { dictionary_ = std::move(dictionary); }

    bool isDirty() const { return dirty_; }
    void setDirty(bool dirty) { dirty_ = dirty; }
    CVEventMonitorRule* rule() const { return rule_; }
    void setRule(CVEventMonitorRule* rule) { rule_ = rule; }

protected:
    /// For subclasses' constructors, which then call setConfigurationFromDictionary themselves.
    explicit CVEventMonitorRuleAction(CVEventMonitorRule* rule) : rule_(rule) {}
    const Dictionary& storedDictionary() const { return dictionary_; }

private:
    Dictionary dictionary_;
    CVEventMonitorRule* rule_ = nullptr;
    bool dirty_ = false;
};

}  // namespace corvane
