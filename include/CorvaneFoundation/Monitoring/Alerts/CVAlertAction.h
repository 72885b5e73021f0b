#pragma once

#include <CorvaneFoundation/Monitoring/Alerts/CVAlert.h>
#include <CorvaneFoundation/Platform/Error.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvane {

/// A recovery action that an administrator can run from an alert. Subclasses live in alert bundles,
/// registered by class name (CVAlertBundles.h), and override the texts and run(). The base does
/// nothing. alert() may be read and set from any thread.
class CORVANE_EXPORT CVAlertAction {
public:
    explicit CVAlertAction(std::shared_ptr<CVAlert> alert);
    virtual ~CVAlertAction();
    CVAlertAction(const CVAlertAction&) = delete;
    CVAlertAction& operator=(const CVAlertAction&) = delete;

    /// A new instance of the action class `className` for `alert`, loading the alert's bundle when
    /// the class is not registered yet: "Alert action %@ not found." or "Alert bundle %@ not found."
    [[nodiscard]] static Result<std::shared_ptr<CVAlertAction>> alertActionWithClassName(
        const std::string& className, const std::shared_ptr<CVAlert>& alert);

    std::shared_ptr<CVAlert> alert() const;
    void setAlert(std::shared_ptr<CVAlert> alert);

    /// "No Action", "Does nothing." and "Recover" in the base.
    virtual std::string nameWithLocalization(const std::optional<std::string>& localization) const;
    virtual std::string descriptionWithLocalization(const std::optional<std::string>& localization) const;
    virtual std::string confirmationWithLocalization(const std::optional<std::string>& localization) const;
    std::string name() const { return nameWithLocalization(std::nullopt); }
    std::string description() const { return descriptionWithLocalization(std::nullopt); }
    std::string confirmation() const { return confirmationWithLocalization(std::nullopt); }

    /// What a subclass offers to guide the administrator through the recovery; none in the base.
    virtual std::shared_ptr<void> assistant() const { return nullptr; }

    /// Performs the recovery; the error when it failed. The base does nothing.
    virtual std::optional<Error> run() { return std::nullopt; }
    /// run(); the localization is for subclasses that talk.
    virtual std::optional<Error> runWithLocalization(const std::optional<std::string>& localization);
    [[nodiscard]] Result<void> runWithLocalizationError(const std::optional<std::string>& localization);
    virtual bool hasBeenResolved() const { return false; }

    /// As the alert's, with the bundle of the class named by the alert's type.
    std::string localizedString(const std::string& key, const std::optional<std::string>& localization) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<CVAlert> alert_;
};

}  // namespace corvane
