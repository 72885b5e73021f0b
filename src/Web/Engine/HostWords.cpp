/*
 * Accepts or refuses a value as it stands, without altering it.
 */
#include "Web/Engine/HostWords.h"

#include <algorithm>
#include <charconv>

namespace corvane::web {

bool isPlainHostWord(std::string_view word) {
    constexpr std::string_view kPunctuation = ".-_:*[]%";
    return !word.empty() && std::ranges::all_of(word, [&](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
               kPunctuation.find(c) != std::string_view::npos || byte >= 0x80;
    });
}

bool isListenPort(std::string_view port) {
    // Refuses "080" here; "70000" passes and fails the range test below.
    if (port.empty() || port.size() > 5 || port.front() == '0') return false;
    unsigned value = 0;
    // Parsing stops at the first non-digit: "80a" yields 80, but end falls short of the text's
    // end, so it is refused.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    return error == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

}  // namespace corvane::web
