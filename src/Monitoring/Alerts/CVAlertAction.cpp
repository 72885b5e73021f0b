#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Monitoring/Alerts/CVAlertAction.h>
#include <CorvaneFoundation/Monitoring/Alerts/CVAlertBundles.h>
#include <CorvaneFoundation/Platform/Format.h>

#include "Monitoring/Alerts/AlertClassRegistry.h"

namespace corvane {

namespace {

Error actionError(std::string description) {
    return Error::withDescription("CVAlertAction", 100, std::move(description));
}

}  // namespace

CVAlertAction::CVAlertAction(std::shared_ptr<CVAlert> alert) : alert_(std::move(alert)) {}

CVAlertAction::~CVAlertAction() = default;

Result<std::shared_ptr<CVAlertAction>> CVAlertAction::alertActionWithClassName(const std::string& className,
                                                                               const std::shared_ptr<CVAlert>& alert) {
    if (auto made = CVMakeRegisteredAlertAction(className, alert)) return made;
    auto bundleName = alert ? alert->bundle() : std::string();
    if (!CVLoadAlertBundle(bundleName))
        return fail(actionError(
            format(CVFoundationLocalizedString("Alert bundle %@ not found.", "Alert bundle error"), bundleName)));
    if (auto made = CVMakeRegisteredAlertAction(className, alert)) return made;
    return fail(actionError(
        format(CVFoundationLocalizedString("Alert action %@ not found.", "Alert action error"), className)));
}

std::shared_ptr<CVAlert> CVAlertAction::alert() const {
    std::lock_guard guard(mutex_);
    return alert_;
}

void CVAlertAction::setAlert(std::shared_ptr<CVAlert> alert) {
    std::lock_guard guard(mutex_);
    alert_ = std::move(alert);
}

std::string CVAlertAction::nameWithLocalization(const std::optional<std::string>& localization) const {
    return localizedString("No Action", localization);
}

std::string CVAlertAction::descriptionWithLocalization(const std::optional<std::string>& localization) const {
    return localizedString("Does nothing.", localization);
}

std::string CVAlertAction::confirmationWithLocalization(const std::optional<std::string>& localization) const {
    return localizedString("Recover", localization);
}

std::optional<Error> CVAlertAction::runWithLocalization(const std::optional<std::string>&) {
    return run();
}

Result<void> CVAlertAction::runWithLocalizationError(const std::optional<std::string>& localization) {
    if (auto error = runWithLocalization(localization)) return fail(*error);
    return {};
}

std::string CVAlertAction::localizedString(const std::string& key,
                                           const std::optional<std::string>& localization) const {
    auto alert = this->alert();
    return localizedStringOfClass(alert ? alert->type() : std::string(), key, localization);
}

}  // namespace corvane
