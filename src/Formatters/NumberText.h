#pragma once

#include <CorvaneFoundation/Formatters/CVFormatter.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::formatters {

/// Readings of the number texts that the numeric formatters accept. Digits are Unicode decimal
/// digits of any script.

/// The value of "-" (0), or of an optional "-" and digits, saturated to the 64-bit range; nothing
/// for any other text.
std::optional<std::int64_t> readInteger(std::string_view text);
/// The value of "-" (0), or of an optional "-", digits, the current locale's decimal separator and
/// digits (either side may be empty, not both); nothing for any other text. Digits beyond the
/// range of a double read as an infinity.
std::optional<double> readDecimal(std::string_view text);

/// The localized range message "The value must be between %d and %d." filled with the texts of the
/// two limits, so that neither is cut to the 32 bits of "%d" nor to an integer.
std::string rangeMessage(std::string_view minimum, std::string_view maximum);

/// The full check of an empty number text: accepted when the formatter allows it, else refused with
/// "You must enter a value.".
CVValueCheck emptyNumberCheck(bool allowsEmptyString);

/// The typing check of the numeric formatters: the empty text; "-", unless `minimum` is 0 or more; or
/// a text that `isNumberText` takes, unless it starts with "-" and `minimum` is 0 or more, whose value
/// `read` lies within the soft limits.
template <class T, class IsNumberText, class Read>
CVEditCheck partialNumberCheck(std::string_view text, T minimum, T softMinimum, T softMaximum,
                               const IsNumberText& isNumberText, const Read& read) {
    if (text.empty()) return {};
    if (text != "-" && !isNumberText(text)) return {.accepted = false};
    if (minimum >= 0 && text.starts_with('-')) return {.accepted = false};
    const T value = read(text);
    return {.accepted = value >= softMinimum && value <= softMaximum};
}

/// The archived "allowsEmptyString", or the older "allowsNilValue" when that is present.
bool decodeAllowsEmptyString(KeyedUnarchiver& coder);

/// Widens soft limits so that every beginning of an allowed number can be typed: a soft range
/// above 0 reaching 10 or more starts at 0, one below 0 reaching -10 or less ends at 0.
template <class T>
void widenSoftLimitsToZero(T& softMinimum, T& softMaximum) {
    if (softMaximum >= 10 && softMinimum > 0)
        softMinimum = 0;
    else if (softMaximum < 0 && softMinimum <= -10)
        softMaximum = 0;
}

}  // namespace corvane::formatters
