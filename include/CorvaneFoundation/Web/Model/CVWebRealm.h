#pragma once

#include <CorvaneFoundation/Categories/CVObject.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// An access realm over a folder of a site: only members of the groups may read it, and with no group
/// nobody may. A value record, archived as "CVWebRealm" (see CVWebAlias.h).
class CORVANE_EXPORT CVWebRealm final : public CVObject {
public:
    static constexpr const char* kClassName = "CVWebRealm";

    std::optional<std::string> folder;  ///< the protected folder's path
    std::vector<std::string> browseGroups;

    CVWebRealm() = default;
    /// From its settings object. A missing key, or a value of another kind, reads as absent.
    explicit CVWebRealm(const Dictionary& settings);
    Dictionary settings() const;

    static const CVObjectClass& describedClass();
    const CVObjectClass& objectClass() const override;
    friend bool operator==(const CVWebRealm& a, const CVWebRealm& b) { return a.isEqual(b); }
};

}  // namespace corvane
