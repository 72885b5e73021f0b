#include <CorvaneFoundation/CVActions/CVActionChildFailure.h>

#include <CorvaneFoundation/CVActions/CVAction.h>
#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Platform/CodedObject.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

namespace corvane {
namespace {

/// An action inside an error's user info.
class FailedAction final : public CodedObject {
public:
    explicit FailedAction(std::shared_ptr<CVAction> action) : action_(std::move(action)) {}

    std::string className() const override { return "CVAction"; }
    void encode(KeyedArchiver& archiver) const override {
        if (const auto text = action_->description()) archiver.encode("description", Value(*text));
    }
    std::string description() const override { return action_->description().value_or("<no description>"); }

    const std::shared_ptr<CVAction>& action() const { return action_; }

private:
    std::shared_ptr<CVAction> action_;
};

}  // namespace

Error childFailureError(std::vector<std::shared_ptr<CVAction>> failed) {
    Array listed;
    listed.reserve(failed.size());
    for (auto& action : failed)
        listed.emplace_back(
            std::static_pointer_cast<const CodedObject>(std::make_shared<FailedAction>(std::move(action))));
    auto error = Error::withDescription(
        std::string(CVActionErrorDomain), CVActionErrorChildFailed,
        CVFoundationLocalizedString("A child action failed", "Action queue localized error description"));
    error.setUserInfoValue(std::string(CVActionErrorActionsKey), Value(std::move(listed)));
    return error;
}

std::vector<std::shared_ptr<CVAction>> failedActionsInError(const Error& error) {
    std::vector<std::shared_ptr<CVAction>> failed;
    const auto at = error.userInfo().find(CVActionErrorActionsKey);
    if (at == error.userInfo().end() || !at->second.array()) return failed;
    for (const auto& item : *at->second.array())
        if (auto listed = item.objectAs<FailedAction>()) failed.push_back(listed->action());
    return failed;
}

}  // namespace corvane
