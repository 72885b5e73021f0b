#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class CVAlert;
class CVAlertAction;

/// "/Applications/Corvane.app/Contents/CorvaneRoot/System/Library/Alerts", under the product root.
CORVANE_EXPORT std::filesystem::path CVAlertsDirectory();

/// Loads "<CVAlertsDirectory>/<name>.bundle" and its module, once. False when the name is not one
/// plain file name, no bundle is there, or its code does not load. Thread-safe.
CORVANE_EXPORT bool CVLoadAlertBundle(std::string_view bundleName);
/// Loads every bundle of the alerts directory not loaded yet; true when at least one loaded.
CORVANE_EXPORT bool CVLoadAllAlertBundles();

/// The name (without ".bundle") of the bundle that registered the class `className`: the library's
/// own for the classes it defines; empty for an unknown class.
CORVANE_EXPORT std::string CVGetAlertBundleForClass(std::string_view className);
CORVANE_EXPORT std::string CVBundleForClass(std::string_view className);
/// The folder of that bundle; null for an unknown class.
CORVANE_EXPORT std::optional<std::filesystem::path> CVBundlePathForClass(std::string_view className);

using CVAlertFactory = std::function<std::shared_ptr<CVAlert>()>;
using CVAlertActionFactory = std::function<std::shared_ptr<CVAlertAction>(std::shared_ptr<CVAlert> alert)>;

/// Registers an alert or an alert-action class by name, for the bundle whose module is loading
/// (the library's own outside a load). A module calls these from a static initialiser; the first
/// registration of a name holds. The two kinds are kept apart, so a name made into an alert is
/// always an alert. Thread-safe.
CORVANE_EXPORT void CVRegisterAlertClass(std::string className, CVAlertFactory factory);
CORVANE_EXPORT void CVRegisterAlertActionClass(std::string className, CVAlertActionFactory factory);

/// A new instance of a registered alert class made from `from`, or null.
CORVANE_EXPORT std::shared_ptr<CVAlert> CVMakeRegisteredAlert(std::string_view className, const CVAlert& from);
/// A new instance of a registered action class for `alert`, or null.
CORVANE_EXPORT std::shared_ptr<CVAlertAction> CVMakeRegisteredAlertAction(std::string_view className,
                                                                          std::shared_ptr<CVAlert> alert);

}  // namespace corvane
