#include "System/Authentication/AuthenticationText.h"

#include <CorvaneFoundation/Categories/Base64.h>

#include <algorithm>
#include <vector>

namespace corvane {

std::string base64Text(std::string_view bytes) {
    std::vector<char> encoded(static_cast<std::size_t>(Base64encode_len(static_cast<int>(bytes.size()))));
    const int written = Base64encode(encoded.data(), bytes.data(), static_cast<int>(bytes.size()));
    return {encoded.data(), static_cast<std::size_t>(std::max(written - 1, 0))};
}

std::optional<std::string> base64Bytes(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    if (padding > 2) return std::nullopt;
    const bool alphabet = std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    });
    if (!alphabet) return std::nullopt;
    const std::string terminated(text);
    std::vector<char> decoded(static_cast<std::size_t>(Base64decode_len(terminated.c_str())) + 1);
    const int length = Base64decode(decoded.data(), terminated.c_str());
    return std::string(decoded.data(), static_cast<std::size_t>(std::max(length, 0)));
}

std::optional<std::string> quotedHeaderValue(std::string_view value) {
    std::string quoted;
    for (const char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted;
}

std::string withoutPrefix(std::string_view text, std::string_view prefix) {
    if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return std::string(text);
}

}  // namespace corvane
