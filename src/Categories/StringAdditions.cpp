#include <CorvaneFoundation/Categories/StringAdditions.h>

#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Locale.h>
#include <CorvaneFoundation/Platform/Unicode.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <algorithm>
#include <limits>

namespace corvane {
namespace {

/// The decimal parts of `text` between the occurrences of `separator`.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    for (std::size_t at; !separator.empty() && (at = text.find(separator)) != std::string_view::npos;) {
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
    parts.push_back(text);
    return parts;
}

}  // namespace

std::string makeUUIDString() {
    Bytes bytes = randomBytes(16);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

std::uint32_t unsignedIntValue(std::string_view text) {
    const std::int64_t value = std::clamp<std::int64_t>(
        Value(text).int64Value(), std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

std::uint64_t unsignedIntegerValue(std::string_view text) {
    return static_cast<std::uint64_t>(Value(text).int64Value());
}

std::uint64_t unsignedLongLongValue(std::string_view text) {
    return static_cast<std::uint64_t>(Value(text).int64Value());
}

bool isValidIntegerString(std::string_view text) {
    return isStringValidIntegerString(text, true, false);
}

bool isStringValidIntegerString(std::string_view text, bool allowNegativeValues, bool allowLeadingZeros) {
    const std::u32string characters = decodeUtf8(text);
    if (characters.empty()) return true;
    const bool negative = characters.front() == U'-';
    if (!isDecimalDigit(characters.front()) && !(negative && allowNegativeValues)) return false;
    if (characters.size() == 1) return !negative;
    const std::u32string_view digits = std::u32string_view(characters).substr(negative ? 1 : 0);
    if (!allowLeadingZeros && digits.front() == U'0') return false;
    return std::all_of(digits.begin(), digits.end(), isDecimalDigit);
}

bool isValidDecimalString(std::string_view text) {
    const auto parts = split(text, decimalSeparator());
    if (parts.size() == 1) return isStringValidIntegerString(parts[0], true, false);
    if (parts.size() != 2) return false;
    // "-0" is no integer of its own, but before a fraction it is the only way to write one below zero.
    const bool integerPart = isStringValidIntegerString(parts[0], true, false) || parts[0] == "-0";
    return integerPart && isStringValidIntegerString(parts[1], false, true);
}

bool containsSubstring(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool containsCharacterInSet(std::string_view text, const std::function<bool(char32_t)>& isMember) {
    const std::u32string characters = decodeUtf8(text);
    return std::any_of(characters.begin(), characters.end(), [&](char32_t c) { return isMember(c); });
}

}  // namespace corvane
