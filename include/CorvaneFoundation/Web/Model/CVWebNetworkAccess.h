#pragma once

#include <CorvaneFoundation/Categories/CVObject.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// An address restriction on a URL path of a site: only the local host and the listed addresses or
/// networks may reach it. A value record, archived as "CVWebNetworkAccess" (see CVWebAlias.h).
class CORVANE_EXPORT CVWebNetworkAccess final : public CVObject {
public:
    static constexpr const char* kClassName = "CVWebNetworkAccess";

    std::optional<std::string> urlPath = std::string();
    std::vector<std::string> allowedAddresses;

    CVWebNetworkAccess() = default;
    /// From its settings object. A missing key, or a value of another kind, reads as absent.
    explicit CVWebNetworkAccess(const Dictionary& settings);
    Dictionary settings() const;

    static const CVObjectClass& describedClass();
    const CVObjectClass& objectClass() const override;
    friend bool operator==(const CVWebNetworkAccess& a, const CVWebNetworkAccess& b) { return a.isEqual(b); }
};

}  // namespace corvane
