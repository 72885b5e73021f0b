#pragma once

#include <CorvaneFoundation/Platform/Bundle.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The bundle that registered the alert or alert-action class `className`; null for an unknown
/// class. Loaded bundles stay loaded, and so alive, for the rest of the process.
std::shared_ptr<const Bundle> bundleOfAlertClass(std::string_view className);

/// `key` in the "Localizable" table for `localization` of the bundle of `className`, else that
/// bundle's text for the preferred languages, else `key`.
std::string localizedStringOfClass(std::string_view className, const std::string& key,
                                   const std::optional<std::string>& localization);

}  // namespace corvane
