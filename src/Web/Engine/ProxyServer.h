#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::web {

class WebVHost;

/// The service proxy: the second web server in front of Apache that serves ports 80 and 443 and
/// forwards to the sites' internal ports 34580 and 34543. It is not part of this library; this
/// class writes the file that names the custom sites it forwards, and asks for and restarts its job.
class ProxyServer final {
public:
    ProxyServer() = delete;

    static constexpr std::string_view launchLabel = "com.tarvik.gateward";
    static constexpr std::string_view internalPlainPort = "34580";
    static constexpr std::string_view internalSecurePort = "34543";

    /// Whether the service proxy terminates TLS for `port` ("443" and "34543").
    static constexpr bool isProxySSLPort(std::string_view port) { return port == "443" || port == internalSecurePort; }
};

}  // namespace corvane::web
