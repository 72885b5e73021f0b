#pragma once

#include <CorvaneFoundation/Categories/CVObject.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>

namespace corvane {

/// The main server's limits. A value record, archived as "CVWebMainHost" (see CVWebAlias.h).
class CORVANE_EXPORT CVWebMainHost final : public CVObject {
public:
    static constexpr const char* kClassName = "CVWebMainHost";

    std::optional<std::string> maxClients;  ///< decimal digits: the most clients served at once
    double keepAliveTimeout = 0;            ///< seconds

    CVWebMainHost() = default;
    /// From its settings object. The time-out is read from a number or a text as a 32-bit real, then
    /// widened: 0.1 comes back as the double nearest to the float 0.1.
    explicit CVWebMainHost(const Dictionary& settings);
    Dictionary settings() const;

    static const CVObjectClass& describedClass();
    const CVObjectClass& objectClass() const override;
    friend bool operator==(const CVWebMainHost& a, const CVWebMainHost& b) { return a.isEqual(b); }
};

}  // namespace corvane
