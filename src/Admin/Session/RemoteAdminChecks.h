#pragma once

// What the remote transport refuses to put into a URL or a header line.

#include <algorithm>
#include <string_view>

namespace corvane::remote_admin {

inline bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

/// Letters, digits, "_", "-" and "."; not a path step such as "..".
inline bool isSafePluginName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

/// A host name or address that cannot end the authority or open a path, query, fragment or user part.
inline bool isSafeServerAddress(std::string_view address) {
    return !address.empty() && std::none_of(address.begin(), address.end(), [](unsigned char c) {
        return isControl(c) || c == ' ' ||
               std::string_view("/?#@[]\\").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

/// A header value that stays one header line.
inline bool isSafeSessionID(std::string_view identifier) {
    return std::none_of(identifier.begin(), identifier.end(), [](unsigned char c) { return isControl(c); });
}

}  // namespace corvane::remote_admin
