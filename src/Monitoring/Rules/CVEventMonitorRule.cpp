#include <CorvaneFoundation/Monitoring/Rules/CVEventMonitorConfig.h>
#include <CorvaneFoundation/Monitoring/Rules/CVEventMonitorRule.h>

#include <algorithm>

namespace corvane {

namespace {

const Value* find(const Dictionary& dictionary, std::string_view key) {
    auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &found->second;
}

std::set<std::string> textsOf(const Array& array) {
    std::set<std::string> texts;
    for (const auto& element : array) {
        if (element.string()) texts.insert(*element.string());
    }
    return texts;
}

}  // namespace

CVEventMonitorRule::CVEventMonitorRule() {
    CVEventMonitorConfig::registerClasses();
}

CVEventMonitorRule::CVEventMonitorRule(const Dictionary& dictionary, std::string filePath) : CVEventMonitorRule() {
    setConfigurationFromDictionary(dictionary);
    filePath_ = std::move(filePath);
}

void CVEventMonitorRule::setConfigurationFromDictionary(const Dictionary& dictionary) {
    stored_ = dictionary;
    auto* name = find(dictionary, CVEventMonitorRuleNameKey);
    name_ = name && name->string() ? std::optional(*name->string()) : std::nullopt;
    auto* criterion = find(dictionary, CVEventMonitorRuleCriterionKey);
    criterion_ = criterion && criterion->array() ? std::optional(*criterion->array()) : std::nullopt;
    auto* variables = find(dictionary, CVEventMonitorRuleVariablesKey);
    variablesToSet_ = variables && variables->dictionary() ? std::optional(*variables->dictionary()) : std::nullopt;
    auto* enabled = find(dictionary, CVEventMonitorRuleEnabledKey);
    enabled_ = enabled ? std::optional(*enabled) : std::nullopt;
    auto* partial = find(dictionary, CVEventMonitorRuleAllowPartialCriterionMatchKey);
    allowsPartialCriterionMatch_ = partial ? std::optional(*partial) : std::nullopt;
    if (auto* types = find(dictionary, CVEventMonitorRuleMatchingEventTypesKey); types && types->array()) {
        if (!types->array()->empty()) matchingEventTypes_ = textsOf(*types->array());
    }
    actions_.clear();
    if (auto* actions = find(dictionary, CVEventMonitorRuleActionsKey); actions && actions->array()) {
        for (const auto& element : *actions->array()) {
            Dictionary action = element.dictionary() ? *element.dictionary() : Dictionary{};
            actions_.push_back(CVEventMonitorRuleAction::actionWithConfigurationDictionary(std::move(action), this));
        }
    }
}

Dictionary CVEventMonitorRule::configurationDictionary() const {
    // Keys the library does not know stay as they were read.
    Dictionary dictionary = stored_;
    auto put = [&](std::string_view key, std::optional<Value> value) {
        if (value) {
            dictionary[std::string(key)] = std::move(*value);
        } else {
            dictionary.erase(std::string(key));
        }
    };
    put(CVEventMonitorRuleNameKey, name_ ? std::optional<Value>(*name_) : std::nullopt);
    put(CVEventMonitorRuleEnabledKey, enabled_);
    put(CVEventMonitorRuleAllowPartialCriterionMatchKey, allowsPartialCriterionMatch_);

    // Event types keep the order they were read in for as long as they are the same ones.
    std::optional<Value> types;
    auto* storedTypes = find(stored_, CVEventMonitorRuleMatchingEventTypesKey);
    if (storedTypes && storedTypes->array() && textsOf(*storedTypes->array()) == matchingEventTypes_) {
        types = *storedTypes;
    } else if (!matchingEventTypes_.empty()) {
        types = Array(matchingEventTypes_.begin(), matchingEventTypes_.end());
    }
    put(CVEventMonitorRuleMatchingEventTypesKey, types);
    put(CVEventMonitorRuleCriterionKey, criterion_ ? std::optional<Value>(*criterion_) : std::nullopt);
    put(CVEventMonitorRuleVariablesKey, variablesToSet_ ? std::optional<Value>(*variablesToSet_) : std::nullopt);

    std::optional<Value> actions;
    if (!actions_.empty() || find(stored_, CVEventMonitorRuleActionsKey)) {
        Array array;
        for (const auto& action : actions_) {
            auto configuration = action->configurationDictionary();
            if (!configuration.empty()) array.emplace_back(std::move(configuration));
        }
        actions = std::move(array);
    }
    put(CVEventMonitorRuleActionsKey, actions);
    return dictionary;
}

void CVEventMonitorRule::setName(std::optional<std::string> name) {
    name_ = std::move(name);
    dirty_ = true;
}

void CVEventMonitorRule::setMatchingEventTypes(std::set<std::string> types) {
    matchingEventTypes_ = std::move(types);
    dirty_ = true;
}

void CVEventMonitorRule::setCriterion(std::optional<Array> criterion) {
    criterion_ = std::move(criterion);
    dirty_ = true;
}

void CVEventMonitorRule::setVariablesToSet(std::optional<Dictionary> variables) {
    variablesToSet_ = std::move(variables);
    dirty_ = true;
}

void CVEventMonitorRule::setActions(CVEventMonitorRuleActions actions) {
    actions_ = std::move(actions);
    for (const auto& action : actions_) action->setRule(this);
    dirty_ = true;
}

bool CVEventMonitorRule::isEnabled() const {
    return !enabled_ || enabled_->boolValue();
}

void CVEventMonitorRule::setEnabled(bool enabled) {
    enabled_ = Value(enabled);
    dirty_ = true;
}

bool CVEventMonitorRule::allowsPartialCriterionMatch() const {
    return allowsPartialCriterionMatch_ && allowsPartialCriterionMatch_->boolValue();
}

void CVEventMonitorRule::setAllowsPartialCriterionMatch(bool allows) {
    allowsPartialCriterionMatch_ = Value(allows);
    dirty_ = true;
}

bool CVEventMonitorRule::isDirty() const {
    return dirty_ || std::any_of(actions_.begin(), actions_.end(), [](const auto& a) { return a->isDirty(); });
}

std::vector<std::string> CVEventMonitorRule::keyPathsForValuesAffectingDirtyState() {
    return {"name",           "enabled", "allowsPartialCriterionMatch", "matchingEventTypes", "criterion",
            "variablesToSet", "actions"};
}

void CVEventMonitorRule::encode(KeyedArchiver& archiver) const {
    archiver.encode("configurationDictionary", configurationDictionary());
    archiver.encode("filePath", filePath_);
    archiver.encode("dirty", dirty_);
}

std::shared_ptr<const CodedObject> CVEventMonitorRule::decode(KeyedUnarchiver& coder) {
    auto rule = std::make_shared<CVEventMonitorRule>();
    auto configuration = coder.decode("configurationDictionary");
    if (const auto* dictionary = configuration.dictionary()) rule->setConfigurationFromDictionary(*dictionary);
    rule->filePath_ = coder.decodeString("filePath").value_or("");
    rule->dirty_ = coder.decodeBool("dirty");
    return rule;
}

}  // namespace corvane
