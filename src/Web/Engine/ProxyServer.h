#pragma once

#include "Web/Engine/CommandRunning.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::web {

class WebVHost;

/// The service proxy: the second web server in front of Apache that serves ports 80 and 443 and
/// forwards to the sites' internal ports 34580 and 34543. It is not part of this library; this
/// class writes the file that names the custom sites it forwards, and asks for and restarts its job.
/// Stateless; calls block until the programs they run have ended.
class ProxyServer final {
public:
    ProxyServer() = delete;

    static constexpr std::string_view launchLabel = "com.tarvik.gateward";
    static constexpr std::string_view internalPlainPort = "34580";
    static constexpr std::string_view internalSecurePort = "34543";
    /// The proxy's control tool and the file that names the custom sites, as the product names them;
    /// both are used under the product root.
    static constexpr std::string_view controlToolPath =
        "/Applications/Corvane.app/Contents/CorvaneRoot/usr/sbin/razuzedidiv";
    static constexpr std::string_view customSitesPath =
        "/Library/Corvane/Web/Config/Proxy/apache_gateward_customsites.conf";

    /// Whether the service proxy terminates TLS for `port` ("443" and "34543").
    static constexpr bool isProxySSLPort(std::string_view port) { return port == "443" || port == internalSecurePort; }

    /// Whether launchd knows the proxy's job.
    static bool isRunning();

    /// Runs the control tool with "restart" and logs its status and output, which it answers.
    static RunCmdResult restart();

    /// Writes the custom-sites file for `sites`, or removes it when no custom site is on an internal
    /// port. Answers false, after logging why, when the file could not be written or removed.
    [[nodiscard]] static bool reconstructProxyCustomSitesConfig(const std::vector<std::shared_ptr<WebVHost>>& sites);

    /// The custom-sites file's text: for each custom site on 34580 a "Use VHost80" line, on 34543 a
    /// "Use VHost443" line, each followed by an empty line; the default sites and other ports give
    /// nothing. A site whose address or name is not one plain word is left out with an error line, as
    /// is an alias that is not, or a certificate ID that could not stand as one argument.
    static std::string proxyCustomSitesText(const std::vector<std::shared_ptr<WebVHost>>& sites);
};

}  // namespace corvane::web
