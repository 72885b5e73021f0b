#pragma once

#include <CorvaneFoundation/Categories/CVObject.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// A reverse-proxy entry: the URL path that is proxied and the back ends it goes to. A value record,
/// archived as "CVWebProxy" (see CVWebAlias.h).
class CORVANE_EXPORT CVWebProxy final : public CVObject {
public:
    static constexpr const char* kClassName = "CVWebProxy";

    std::vector<Url> urls;
    std::optional<std::string> path;

    CVWebProxy() = default;
    /// From its settings object; a back-end text that is no URL is skipped. The engine's
    /// "keysAndValues" is not read.
    explicit CVWebProxy(const Dictionary& settings);
    /// The settings object, the back ends as their texts.
    Dictionary settings() const;

    static const CVObjectClass& describedClass();
    const CVObjectClass& objectClass() const override;
    friend bool operator==(const CVWebProxy& a, const CVWebProxy& b) { return a.isEqual(b); }
};

}  // namespace corvane
