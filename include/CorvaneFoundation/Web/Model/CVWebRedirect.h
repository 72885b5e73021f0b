#pragma once

#include <CorvaneFoundation/Categories/CVObject.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

/// A Redirect or RedirectMatch entry of a site. A value record, archived as "CVWebRedirect" (see
/// CVWebAlias.h).
class CORVANE_EXPORT CVWebRedirect final : public CVObject {
public:
    static constexpr const char* kClassName = "CVWebRedirect";

    std::int64_t matchType = 0;         ///< 0: Redirect; any other: RedirectMatch
    std::optional<std::string> status;  ///< the HTTP status, such as "302"
    std::optional<std::string> urlPathOrRegularExpression;
    std::optional<Url> destinationURL;

    CVWebRedirect() = default;
    /// From its settings object. The destination loses its double quotes before it is read as a URL;
    /// a text that is no URL reads as absent, as does a missing key or a value of another kind.
    explicit CVWebRedirect(const Dictionary& settings);
    Dictionary settings() const;

    static const CVObjectClass& describedClass();
    const CVObjectClass& objectClass() const override;
    friend bool operator==(const CVWebRedirect& a, const CVWebRedirect& b) { return a.isEqual(b); }
};

}  // namespace corvane
