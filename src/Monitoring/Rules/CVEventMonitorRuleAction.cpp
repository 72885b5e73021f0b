#include <CorvaneFoundation/Monitoring/Rules/CVEventMonitorRuleAction.h>
#include <CorvaneFoundation/Monitoring/Rules/CVEventMonitorRuleEmailAction.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <functional>
#include <map>

namespace corvane {

namespace {

using ActionFactory = std::function<std::shared_ptr<CVEventMonitorRuleAction>(Dictionary, CVEventMonitorRule*)>;

/// The action classes that interpret their type, by lower-cased type.
const std::map<std::string, ActionFactory, std::less<>>& actionClassesByType() {
    static const std::map<std::string, ActionFactory, std::less<>> classes = {
        {toLower(CVEventMonitorRuleEmailAction::kActionType),
         [](Dictionary dictionary, CVEventMonitorRule* rule) {
             return std::make_shared<CVEventMonitorRuleEmailAction>(std::move(dictionary), rule);
         }},
    };
    return classes;
}

}  // namespace

CVEventMonitorRuleAction::CVEventMonitorRuleAction(Dictionary dictionary, CVEventMonitorRule* rule)
    : dictionary_(std::move(dictionary)), rule_(rule) {}

CVEventMonitorRuleAction::~CVEventMonitorRuleAction() = default;

std::shared_ptr<CVEventMonitorRuleAction> CVEventMonitorRuleAction::actionWithConfigurationDictionary(
    Dictionary dictionary, CVEventMonitorRule* rule) {
    const auto& classes = actionClassesByType();
    if (auto type = dictionary.find("type"); type != dictionary.end() && type->second.isString()) {
        if (auto found = classes.find(toLower(*type->second.string())); found != classes.end())
            return found->second(std::move(dictionary), rule);
    }
    return std::make_shared<CVEventMonitorRuleAction>(std::move(dictionary), rule);
}

}  // namespace corvane
