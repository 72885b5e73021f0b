#pragma once

#include <CorvaneFoundation/Categories/CVObject.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>
#include <CorvaneFoundation/Web/Model/CVWebProxy.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// A web application: what it needs of the web server (included files, modules, other web apps, TLS),
/// its launchd jobs and its commands. A site that lists one uses it; the configuration's defined web
/// apps are those of the definition files. A value record, archived as "CVWebApp" (see CVWebAlias.h).
class CORVANE_EXPORT CVWebApp final : public CVObject {
public:
    static constexpr const char* kClassName = "CVWebApp";

    std::optional<std::string> name;  ///< unique; service web apps begin with "com.tarvik.webapp."
    std::optional<std::string> displayName = std::string();
    std::map<std::string, CVWebProxy> proxies;
    std::vector<std::string> includeFiles;
    std::vector<std::string> launchKeys;
    std::vector<std::string> requiredModuleNames;
    std::vector<std::string> requiredWebAppNames;
    std::vector<std::string> requiredByWebAppNames;
    std::optional<std::string> preflightCommand = std::string();
    std::optional<std::string> startCommand = std::string();
    std::optional<std::string> stopCommand = std::string();
    std::int64_t sslPolicy = 0;  ///< 0 to 3: where it goes among plain and TLS sites
    bool requiresSSL = false;

    CVWebApp() = default;
    /// From its settings object. A missing key, or a value of another kind, reads as absent.
    explicit CVWebApp(const Dictionary& settings);
    Dictionary settings() const;

    static const CVObjectClass& describedClass();
    const CVObjectClass& objectClass() const override;
    friend bool operator==(const CVWebApp& a, const CVWebApp& b) { return a.isEqual(b); }
};

}  // namespace corvane
