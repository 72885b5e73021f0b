#include <CorvaneFoundation/Formatters/CVOrganizationNameFormatter.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <algorithm>

namespace corvane {

namespace {

constexpr std::size_t kMaximumBytes = 255;

bool isNewline(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

}  // namespace

CVEditCheck CVOrganizationNameFormatter::isPartialStringValid(std::string_view text) const {
    if (text.empty()) return {};
    if (!isValidUtf8(text) || text.size() > kMaximumBytes) return {.accepted = false};
    const std::u32string characters = decodeUtf8(text);
    if (std::all_of(characters.begin(), characters.end(), isWhitespace)) return {.accepted = false};
    if (std::any_of(characters.begin(), characters.end(), isNewline)) return {.accepted = false};
    return {.accepted = text.find("..") == text.npos && text.find('/') == text.npos};
}

CVValueCheck CVOrganizationNameFormatter::getObjectValue(std::string_view text) const {
    if (text.empty()) return {.accepted = true};
    if (!isPartialStringValid(text).accepted) return {};
    return {.accepted = true, .value = Value(text), .errorDescription = {}};
}

std::optional<std::string> CVOrganizationNameFormatter::stringForObjectValue(const Value& value) const {
    if (!value.isString()) return std::nullopt;
    CVValueCheck check = getObjectValue(*value.string());
    if (!check.accepted || !check.value.isString()) return std::nullopt;
    return *check.value.string();
}

}  // namespace corvane
