// A sample alert bundle: an alert that a volume is almost full, and the recovery action that clears
// the volume's old logs (here: writes the marker file that the alert names).

#include <CorvaneFoundation/Monitoring/Alerts/CVAlert.h>
#include <CorvaneFoundation/Monitoring/Alerts/CVAlertAction.h>
#include <CorvaneFoundation/Monitoring/Alerts/CVAlertBundles.h>
#include <CorvaneFoundation/Platform/Format.h>

#include <fstream>

namespace {

class SampleVolumeAlert final : public corvane::CVAlert {
public:
    static constexpr const char* kClassName = "SampleVolumeAlert";
    SampleVolumeAlert() : CVAlert(kClassName) {}

    // The name has to equal the one that the action class is registered under below, since it is
    // the only link between the two.
    std::vector<std::string> recoveryOptions() const override { return {"SampleRemoveLogsAction"}; }
    std::optional<std::string> imageName() const override { return "volume"; }
    std::string subjectWithLocalization(const std::optional<std::string>& localization) const override {
        return localizedString("Volume almost full", localization);
    }
    std::string messageWithLocalization(const std::optional<std::string>& localization) const override {
        // An alert without a volume still gives a full sentence: "The volume ? is almost full."
        auto volume = valueForUndefinedKey("volume").value_or(corvane::Value("?"));
        // The text is localized before the volume is filled in, so each translation has to keep
        // the %@.
        return corvane::format(localizedString("The volume %@ is almost full.", localization), volume);
    }
};

class SampleRemoveLogsAction final : public corvane::CVAlertAction {
public:
    using CVAlertAction::CVAlertAction;

    std::string nameWithLocalization(const std::optional<std::string>& localization) const override {
        return localizedString("Remove old logs", localization);
    }
    std::optional<corvane::Error> run() override {
        // An action may have no alert; that case and a missing or non-string marker all end in the
        // same error, before any file is touched.
        auto marker = alert() ? alert()->valueForUndefinedKey("marker") : std::nullopt;
        if (!marker || !marker->string())
            return corvane::Error::withDescription("SampleAlert", 1, "The alert names no marker file.");
        // Replaces what the file held. The temporary stream is closed at the end of the statement,
        // so the text is written out before run() returns.
        std::ofstream(*marker->string()) << "removed\n";
        return std::nullopt;
    }
};

// The initializer runs when the bundle is loaded, which registers both classes without any call
// into the bundle. The constant itself is never read.
[[maybe_unused]] const bool registered = [] {
    corvane::CVRegisterAlertClass(SampleVolumeAlert::kClassName, [] { return std::make_shared<SampleVolumeAlert>(); });
    // The factory receives the alert to act on and moves it into the new action.
    corvane::CVRegisterAlertActionClass("SampleRemoveLogsAction", [](std::shared_ptr<corvane::CVAlert> alert) {
        return std::make_shared<SampleRemoveLogsAction>(std::move(alert));
    });
    return true;
}();

}  // namespace
