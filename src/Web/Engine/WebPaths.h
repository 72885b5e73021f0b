#pragma once

#include <string_view>

namespace corvane::web {

/// Fixed paths of the web configuration, as the product names them. Every use resolves them under the
/// product root (underRoot, Root.h); log and error texts show them as written here.
inline constexpr std::string_view kWebConfigDirectory = "/Library/Corvane/Web/Config/apache2";
inline constexpr std::string_view kWebConfigPropertiesPath =
    "/Library/Corvane/Web/Config/apache2/WebConfigProperties.plist";
inline constexpr std::string_view kMainConfigFilePath = "/Library/Corvane/Web/Config/apache2/httpd_corvane_app.conf";
inline constexpr std::string_view kSitesDirectory = "/Library/Corvane/Web/Config/apache2/sites";
inline constexpr std::string_view kLaunchctlPath = "/bin/launchctl";

/// The suffixes of the copies kept beside a configuration file.
inline constexpr std::string_view kPreviousFileSuffix = ".prev";
inline constexpr std::string_view kDefaultFileSuffix = ".default";

}  // namespace corvane::web
