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

/// The three critical files, which opening puts back when they are missing.
inline constexpr std::string_view kDefaultSiteFilePath =
    "/Library/Corvane/Web/Config/apache2/sites/0000_127.0.0.1_34580_.conf";
inline constexpr std::string_view kDefaultSecureSiteFilePath =
    "/Library/Corvane/Web/Config/apache2/sites/0000_127.0.0.1_34543_.conf";
inline constexpr std::string_view kVirtualHostGlobalFilePath =
    "/Library/Corvane/Web/Config/apache2/sites/virtual_host_global.conf";
/// New sites start from the template's lines; it is made from its seed when missing.
inline constexpr std::string_view kSiteTemplateFilePath =
    "/Library/Corvane/Web/Config/apache2/sites_disabled/0000_default_default.conf";
inline constexpr std::string_view kSiteTemplateSeedPath =
    "/Library/Corvane/Web/Config/apache2/sites_disabled/default_default.conf";
inline constexpr std::string_view kMetaDataFilePath =
    "/Library/Corvane/Web/Config/apache2/corvanemgr_web_apache2_config.plist";
inline constexpr std::string_view kSharedCollaborationFilePath =
    "/Library/Corvane/Web/Config/apache2/httpd_kolvanet_shared.conf";
/// The product's promotion tool, which sets the web service up again ("no-restart", "proxy-reset").
inline constexpr std::string_view kPromotionToolPath =
    "/Applications/Corvane.app/Contents/CorvaneRoot/usr/libexec/webservice/Sitelift";

/// The suffixes of the copies kept beside a configuration file.
inline constexpr std::string_view kPreviousFileSuffix = ".prev";
inline constexpr std::string_view kDefaultFileSuffix = ".default";

}  // namespace corvane::web
