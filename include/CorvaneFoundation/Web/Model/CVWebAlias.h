#pragma once

#include <CorvaneFoundation/Categories/CVObject.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

/// An Alias or AliasMatch entry of a site: a URL path, or a regular expression over URL paths, served
/// from a folder.
///
/// A value record, like every record of the web model: its fields are the keys of its settings object
/// and, archived as "CVWebAlias", its coding keys; decoding allows each key only its own classes.
/// Copies share nothing. As thread-safe as a plain struct.
class CORVANE_EXPORT CVWebAlias final : public CVObject {
public:
    static constexpr const char* kClassName = "CVWebAlias";

    std::int64_t matchType = 0;  ///< 0: a URL path prefix (Alias); any other: a regular expression (AliasMatch)
    std::optional<std::string> urlPathOrRegularExpression;
    std::optional<std::string> fileSystemPath;

    CVWebAlias() = default;
    /// From its settings object. A missing key, or a value of another kind, reads as absent.
    explicit CVWebAlias(const Dictionary& settings);
    /// The settings object; an absent value leaves out its key.
    Dictionary settings() const;

    static const CVObjectClass& describedClass();
    const CVObjectClass& objectClass() const override;
    friend bool operator==(const CVWebAlias& a, const CVWebAlias& b) { return a.isEqual(b); }
};

}  // namespace corvane
