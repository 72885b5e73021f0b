#pragma once

#include <CorvaneFoundation/Monitoring/Rules/CVEventMonitorRuleAction.h>
#include <CorvaneFoundation/Platform/CodedObject.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

inline constexpr std::string_view CVEventMonitorRuleNameKey = "name";
inline constexpr std::string_view CVEventMonitorRuleEnabledKey = "enabled";
inline constexpr std::string_view CVEventMonitorRuleAllowPartialCriterionMatchKey = "allowPartialCriterionMatch";
inline constexpr std::string_view CVEventMonitorRuleMatchingEventTypesKey = "eventTypes";
inline constexpr std::string_view CVEventMonitorRuleCriterionKey = "criterion";
inline constexpr std::string_view CVEventMonitorRuleVariablesKey = "variables";
inline constexpr std::string_view CVEventMonitorRuleActionsKey = "actions";

using CVEventMonitorRuleActions = std::vector<std::shared_ptr<CVEventMonitorRuleAction>>;

/// One rule of an event-monitor rules file: which events it matches and what it does. It keeps the
/// dictionary it was read from, so keys the library does not know, and the order of its event
/// types while they are unchanged, survive a rewrite. Setters mark the rule dirty; reading does not.
///
/// The rule owns its actions. Archived as "CVEventMonitorRule" with "configurationDictionary",
/// "filePath" and "dirty". Not thread-safe.
class CORVANE_EXPORT CVEventMonitorRule final : public CodedObject {
public:
    static constexpr const char* kClassName = "CVEventMonitorRule";

    CVEventMonitorRule();
    /// A clean rule of `dictionary`, read from `filePath`.
    CVEventMonitorRule(const Dictionary& dictionary, std::string filePath);
    CVEventMonitorRule(const CVEventMonitorRule&) = delete;
    CVEventMonitorRule& operator=(const CVEventMonitorRule&) = delete;

    /// Reads the known keys; absent "name", "criterion" or "variables" empty their fields, absent or
    /// empty "eventTypes" keeps the event types. Leaves the dirty flags alone.
    void setConfigurationFromDictionary(const Dictionary& dictionary);
    /// The dictionary as read with the known keys as they stand now; absent values leave their key out.
    Dictionary configurationDictionary() const;

    const std::string& filePath() const { return filePath_; }
    void setFilePath(std::string path) { filePath_ = std::move(path); }
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name);
    const std::set<std::string>& matchingEventTypes() const { return matchingEventTypes_; }
    void setMatchingEventTypes(std::set<std::string> types);
    const std::optional<Array>& criterion() const { return criterion_; }
    void setCriterion(std::optional<Array> criterion);
    const std::optional<Dictionary>& variablesToSet() const { return variablesToSet_; }
    void setVariablesToSet(std::optional<Dictionary> variables);
    const CVEventMonitorRuleActions& actions() const { return actions_; }
    /// Takes the actions and becomes their rule.
    void setActions(CVEventMonitorRuleActions actions);

    /// Yes unless "enabled" says no.
    bool isEnabled() const;
    void setEnabled(bool enabled);
    /// No unless "allowPartialCriterionMatch" says yes.
    bool allowsPartialCriterionMatch() const;
    void setAllowsPartialCriterionMatch(bool allows);

    /// Its own flag, or any action's.
    bool isDirty() const;
    /// Sets its own flag only.
    void setDirty(bool dirty) { dirty_ = dirty; }
    static std::vector<std::string> keyPathsForValuesAffectingDirtyState();

    std::string className() const override { return kClassName; }
    void encode(KeyedArchiver& archiver) const override;
    static std::shared_ptr<const CodedObject> decode(KeyedUnarchiver& coder);

private:
    Dictionary stored_;
    std::string filePath_;
    std::optional<std::string> name_;
    std::set<std::string> matchingEventTypes_;
    std::optional<Array> criterion_;
    std::optional<Dictionary> variablesToSet_;
    CVEventMonitorRuleActions actions_;
    std::optional<Value> enabled_;
    std::optional<Value> allowsPartialCriterionMatch_;
    bool dirty_ = false;
};

}  // namespace corvane
