#pragma once

#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::web {

/// A reverse-proxy mapping of a web app: a URL path and the back ends it goes to. A plain value; any
/// thread that owns it.
struct Proxy {
    std::string path;
    /// Null for a proxy that a definition gave no list: such a proxy is never placed (WebApp).
    std::optional<std::vector<std::string>> urls = std::vector<std::string>{};
    /// Extra ProxyPass parameters, written as they are after the balancer's name.
    std::string keysAndValues;

    /// {"path", "urls", "keysAndValues"}; null urls leave out their key.
    Dictionary settings() const;
    /// A proxy from a settings or definition entry: "path", "urls" when present, no parameters.
    static Proxy fromSettings(const Dictionary& settings);

    /// The directives for web app `webAppName`: no URLs exclude the path from proxying
    /// ("\tProxyPass /p !\n"); one URL (outside "/auth") maps it with ProxyPass and ProxyPassReverse;
    /// several URLs, or one under "/auth", go through the balancer
    /// "balancer://balancer-group-webapp-<name>-<path with every "/" as "-">" with one BalancerMember
    /// line per URL. Every value is one argument (DirectiveText.h).
    std::string reconstruct(std::string_view webAppName) const;

    /// The balancer's name for this proxy of `webAppName`.
    std::string balancerName(std::string_view webAppName) const;

    friend bool operator==(const Proxy&, const Proxy&) = default;
};

}  // namespace corvane::web
