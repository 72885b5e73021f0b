#include <CorvaneFoundation/Monitoring/Rules/CVEventMonitorRuleAction.h>
#include <CorvaneFoundation/Monitoring/Rules/CVEventMonitorRuleEmailAction.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <functional>
#include <map>

namespace corvane {

namespace {

using ActionFactory = std::function<std::shared_ptr<CVEventMonitorRuleAction>(Dictionary, CVEventMonitorRule*)>;

struct ActionClass {
    std::string name;
    ActionFactory make;
};

/// The action classes that interpret their type, by lower-cased type.
const std::map<std::string, ActionClass, std::less<>>& actionClassesByType() {
    static const std::map<std::string, ActionClass, std::less<>> classes = {
        {toLower(CVEventMonitorRuleEmailAction::kActionType),
         {CVEventMonitorRuleEmailAction::kClassName,
          [](Dictionary dictionary, CVEventMonitorRule* rule) {
              return std::make_shared<CVEventMonitorRuleEmailAction>(std::move(dictionary), rule);
          }}},
    };
    return classes;
}

}  // namespace

CVEventMonitorRuleAction::CVEventMonitorRuleAction(Dictionary dictionary, CVEventMonitorRule* rule)
    : dictionary_(std::move(dictionary)), rule_(rule) {}

CVEventMonitorRuleAction::~CVEventMonitorRuleAction() = default;

std::string CVEventMonitorRuleAction::classForActionType(std::optional<std::string_view> type) {
    if (type) {
        if (auto found = actionClassesByType().find(toLower(*type)); found != actionClassesByType().end())
            return found->second.name;
    }
    return kClassName;
}

std::shared_ptr<CVEventMonitorRuleAction> CVEventMonitorRuleAction::actionWithConfigurationDictionary(
    Dictionary dictionary, CVEventMonitorRule* rule) {
    const auto& classes = actionClassesByType();
    if (auto type = dictionary.find("type"); type != dictionary.end() && type->second.isString()) {
        if (auto found = classes.find(toLower(*type->second.string())); found != classes.end())
            return found->second.make(std::move(dictionary), rule);
    }
    return std::make_shared<CVEventMonitorRuleAction>(std::move(dictionary), rule);
}

}  // namespace corvane
