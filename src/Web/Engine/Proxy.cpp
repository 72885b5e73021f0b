/*
 * Writes a web app's proxy mapping as Apache directives and moves it to and from a settings
 * dictionary. Writing the dictionary goes through a shared field table, while reading takes the
 * path and URLs by hand and leaves the parameters empty. The number of URLs decides the text: an
 * exclusion, a direct mapping, or a balancer named after the app and the path.
 */
#include "Web/Engine/Proxy.h"

#include "Web/Engine/DirectiveText.h"
#include "Web/Engine/SettingsFields.h"

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include <algorithm>

namespace corvane::web {
namespace {

const SettingsFields<Proxy>& fields() {
    static const SettingsFields<Proxy> f = SettingsFields<Proxy>()
                                               .field(ProxyKeys::path, &Proxy::path)
                                               .field(ProxyKeys::urls, &Proxy::urls)
                                               .field(ProxyKeys::keysAndValues, &Proxy::keysAndValues);
    return f;
}

}  // namespace

Dictionary Proxy::settings() const {
    return fields().settings(*this);
}

Proxy Proxy::fromSettings(const Dictionary& settings) {
    Proxy proxy;
    proxy.path = SettingsValue<std::string>::read(settingsMember(settings, ProxyKeys::path));
    // Without the key the proxy keeps its default empty list, which reconstruct writes as an
    // exclusion.
    if (const Value* urls = settingsMember(settings, ProxyKeys::urls))
        proxy.urls = SettingsValue<std::vector<std::string>>::read(urls);
    return proxy;
}

// The path's leading "/" becomes a dash too: "/a/b" of web app "shop" ends the name in
// "webapp-shop--a-b".
std::string Proxy::balancerName(std::string_view webAppName) const {
    std::string dashed = path;
    std::replace(dashed.begin(), dashed.end(), '/', '-');
    return directiveWord(format("balancer://balancer-group-webapp-%@-%@", webAppName, dashed));
}

std::string Proxy::reconstruct(std::string_view webAppName) const {
    const std::string from = directiveWord(path);
    const std::vector<std::string> none;
    // Null urls count as an empty list here, so both give the "!" line.
    const auto& targets = urls ? *urls : none;
    if (targets.empty()) return format("\tProxyPass %@ !\n", from);
    if (targets.size() == 1 && !path.starts_with("/auth")) {
        const std::string to = directiveWord(targets.front());
        return format("\tProxyPass %@ %@\n\tProxyPassReverse %@ %@\n", from, to, from, to);
    }
    const std::string balancer = balancerName(webAppName);
    std::string text = format("\tProxyPass %@ %@ %@\n\tProxyPassReverse %@ %@\n", from, balancer,
                              directiveValue(keysAndValues), from, balancer);
    for (const auto& url : targets) text += format("\t\tBalancerMember %@ %@\n", balancer, directiveWord(url));
    return text;
}

}  // namespace corvane::web
