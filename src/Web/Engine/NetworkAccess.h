#pragma once

#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::web {

/// An address restriction on a URL path of a site: only the listed addresses and the local host may
/// reach it. A plain value; any thread that owns it.
struct NetworkAccess {
    std::optional<std::string> urlPath = std::string();
    std::optional<std::vector<std::string>> allowedAddresses = std::vector<std::string>{};

    /// {"allowedAddresses", "urlPath"}; null values leave out their key.
    Dictionary settings() const;
    /// Both fields from their keys (null when missing). Null `settings` changes nothing.
    void setSettings(const Dictionary* settings);

    /// The URL path of a LocationMatch argument as reconstruct writes it: one pair of enclosing double
    /// quotes (with every quote at either end), then "^" and "?" at either end removed, so that
    /// "\"^/private/?\"" gives "/private/". Null stays null.
    static std::optional<std::string> stripPath(const std::optional<std::string>& argument);

    /// "" without a path or without addresses; else a LocationMatch block for the path (with a
    /// trailing "/") holding one "Require ip" line for each address and "Require local".
    std::string reconstruct() const;

    friend bool operator==(const NetworkAccess&, const NetworkAccess&) = default;
};

}  // namespace corvane::web
