#pragma once

#include <CorvaneFoundation/Monitoring/Rules/CVEventMonitorRuleAction.h>

#include <string>
#include <vector>

namespace corvane {

/// The "SendEmail" action: whom the alert goes to, its subject and its text. Setting a property
/// marks the action dirty. Written back over the dictionary as read, so its other keys survive; an
/// empty property leaves the stored value of its key in place. Not thread-safe.
class CORVANE_EXPORT CVEventMonitorRuleEmailAction final : public CVEventMonitorRuleAction {
public:
    static constexpr const char* kClassName = "CVEventMonitorRuleEmailAction";
    static constexpr const char* kActionType = "SendEmail";

    CVEventMonitorRuleEmailAction(Dictionary dictionary, CVEventMonitorRule* rule);

    std::optional<std::string> actionType() const override { return kActionType; }
    std::vector<std::string> keyPathsForValuesAffectingDirtyState() const override;
    Dictionary configurationDictionary() const override;
    void setConfigurationFromDictionary(Dictionary dictionary) override;

    const Array& recipientAddresses() const { return recipientAddresses_; }
    void setRecipientAddresses(Array addresses);
    const Array& ccAddresses() const { return ccAddresses_; }
    void setCcAddresses(Array addresses);
    const std::string& subject() const { return subject_; }
    void setSubject(std::string subject);
    const std::string& message() const { return message_; }
    void setMessage(std::string message);

private:
    Array recipientAddresses_;
    Array ccAddresses_;
    std::string subject_;
    std::string message_;
};

}  // namespace corvane
