#pragma once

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
