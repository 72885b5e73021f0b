#include <CorvaneFoundation/Admin/Session/CVAdminStringAdditions.h>

namespace corvane {
namespace {

bool isAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

/// RFC 2396: the unreserved characters (alphanumerics and "-_.!~*'()") and the reserved ones
/// (";/?:@&=+$,"), less those that the admin protocol escapes all the same.
bool passesUnescaped(char c) {
    static constexpr std::string_view kLegal = "-_.!~*'();/?:@&=+$,";
    static constexpr std::string_view kEscapedAnyway = "&+/()";
    if (isAsciiAlphanumeric(c)) return true;
    return kLegal.find(c) != std::string_view::npos && kEscapedAnyway.find(c) == std::string_view::npos;
}

}  // namespace

std::string urlFriendlyStringWithSlashes(std::string_view text, bool withSlashes) {
    std::string kept;
    for (char c : text) {
        if (isAsciiAlphanumeric(c) || c == '-' || c == '_' || (withSlashes && (c == '/' || c == '.'))) kept += c;
    }
    return kept;
}

std::string urlFriendlyString(std::string_view text) {
    return urlFriendlyStringWithSlashes(text, true);
}

std::string urlEncodedString(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (passesUnescaped(c)) {
            escaped += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0x0F];
        }
    }
    return escaped;
}

}  // namespace corvane
