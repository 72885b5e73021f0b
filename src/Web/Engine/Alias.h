#pragma once

#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::web {

/// An Alias (match type 0) or AliasMatch (any other type) of a site: a URL path or regular expression
/// served from a file-system path. A plain value; any thread that owns it.
struct Alias {
    explicit Alias(std::int64_t type = 0) : matchType(type) {}

    std::int64_t matchType = 0;
    std::optional<std::string> urlPathOrRegularExpression = std::string();
    std::optional<std::string> fileSystemPath = std::string();

    /// {"matchType", "urlPathOrRegularExpression", "fileSystemPath"}; null texts leave out their key.
    Dictionary settings() const;
    /// Every field from its key: 0 and null when missing. Null `settings` changes nothing.
    void setSettings(const Dictionary* settings);
    /// "\tAlias /url \"/path\"\n" or "\tAliasMatch ...".
    std::string reconstruct() const;

    friend bool operator==(const Alias&, const Alias&) = default;
};

}  // namespace corvane::web
