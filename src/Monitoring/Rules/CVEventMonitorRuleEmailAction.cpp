#include <CorvaneFoundation/Monitoring/Rules/CVEventMonitorRuleEmailAction.h>

namespace corvane {

namespace {

Array arrayAt(const Dictionary& dictionary, std::string_view key) {
    auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->second.array()) return {};
    return *found->second.array();
}

std::string stringAt(const Dictionary& dictionary, std::string_view key) {
    auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->second.string()) return {};
    return *found->second.string();
}

}  // namespace

CVEventMonitorRuleEmailAction::CVEventMonitorRuleEmailAction(Dictionary dictionary, CVEventMonitorRule* rule)
    : CVEventMonitorRuleAction(rule) {
    CVEventMonitorRuleEmailAction::setConfigurationFromDictionary(std::move(dictionary));
}

std::vector<std::string> CVEventMonitorRuleEmailAction::keyPathsForValuesAffectingDirtyState() const {
    return {"ccAddresses", "message", "recipientAddresses", "subject"};
}

void CVEventMonitorRuleEmailAction::setConfigurationFromDictionary(Dictionary dictionary) {
    recipientAddresses_ = arrayAt(dictionary, "recipientAddresses");
    ccAddresses_ = arrayAt(dictionary, "ccAddresses");
    subject_ = stringAt(dictionary, "subject");
    message_ = stringAt(dictionary, "message");
    CVEventMonitorRuleAction::setConfigurationFromDictionary(std::move(dictionary));
}

Dictionary CVEventMonitorRuleEmailAction::configurationDictionary() const {
    Dictionary dictionary = storedDictionary();
    dictionary.try_emplace("type", kActionType);
    // An empty property leaves the stored value: the form cannot tell "cleared" from "not shown".
    if (!recipientAddresses_.empty()) dictionary["recipientAddresses"] = recipientAddresses_;
    if (!ccAddresses_.empty()) dictionary["ccAddresses"] = ccAddresses_;
    if (!subject_.empty()) dictionary["subject"] = subject_;
    if (!message_.empty()) dictionary["message"] = message_;
    return dictionary;
}

void CVEventMonitorRuleEmailAction::setRecipientAddresses(Array addresses) {
    recipientAddresses_ = std::move(addresses);
    setDirty(true);
}

void CVEventMonitorRuleEmailAction::setCcAddresses(Array addresses) {
    ccAddresses_ = std::move(addresses);
    setDirty(true);
}

void CVEventMonitorRuleEmailAction::setSubject(std::string subject) {
    subject_ = std::move(subject);
    setDirty(true);
}

void CVEventMonitorRuleEmailAction::setMessage(std::string message) {
    message_ = std::move(message);
    setDirty(true);
}

}  // namespace corvane
