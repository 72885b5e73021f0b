#pragma once

#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::web {

/// A Redirect (match type 0) or RedirectMatch (any other type) of a site. A plain value; any thread
/// that owns it.
struct Redirect {
    explicit Redirect(std::int64_t type = 0) : matchType(type) {}

    std::int64_t matchType = 0;
    /// The HTTP status; null writes the directive without one, which Apache answers with 302.
    std::optional<std::string> status = std::string("302");
    std::optional<std::string> urlPathOrRegularExpression = std::string();
    std::optional<std::string> destinationURL = std::string();

    /// {"matchType", "status", "urlPathOrRegularExpression", "destinationURL"}; null texts leave out
    /// their key.
    Dictionary settings() const;
    /// Every field from its key: 0 and null when missing. Null `settings` changes nothing.
    void setSettings(const Dictionary* settings);
    /// "\tRedirect 302 /url https://target\n" or "\tRedirectMatch ...".
    std::string reconstruct() const;

    friend bool operator==(const Redirect&, const Redirect&) = default;
};

}  // namespace corvane::web
