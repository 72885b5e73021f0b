#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

/// Small text operations: UUIDs, numeric readings and validation of number texts. Texts are UTF-8;
/// "digit" means any Unicode decimal digit, not only ASCII. Stateless; any thread.
///
/// Comparing with runs of digits by value is numericCompare (Unicode.h); localizing the digit runs of
/// a text is localizedNumericString (NumberFormatAdditions.h).

/// The text of a new random UUID, upper case, 8-4-4-4-12.
CORVANE_EXPORT std::string makeUUIDString();

/// The leading integer of `text` (white space skipped, optional sign, 0 when there is none) read as a
/// signed 32-bit or 64-bit number, saturated, and returned in the unsigned type, as a number would be.
CORVANE_EXPORT std::uint32_t unsignedIntValue(std::string_view text);
CORVANE_EXPORT std::uint64_t unsignedIntegerValue(std::string_view text);
CORVANE_EXPORT std::uint64_t unsignedLongLongValue(std::string_view text);

/// isStringValidIntegerString(text, true, false).
CORVANE_EXPORT bool isValidIntegerString(std::string_view text);
/// True for the empty text and for digits with an optional leading minus sign (when
/// `allowNegativeValues`); without `allowLeadingZeros`, "0" is the only text whose digits begin with 0.
CORVANE_EXPORT bool isStringValidIntegerString(std::string_view text, bool allowNegativeValues, bool allowLeadingZeros);
/// True for the empty text, an integer, or an integer and a fraction of digits around the current
/// locale's decimal separator; either side may be empty ("5.", ".5"), and "-0" may stand before a
/// fraction ("-0.5").
CORVANE_EXPORT bool isValidDecimalString(std::string_view text);

CORVANE_EXPORT bool containsSubstring(std::string_view text, std::string_view part);
/// True when some character of `text` is in the set that `isMember` describes.
CORVANE_EXPORT bool containsCharacterInSet(std::string_view text, const std::function<bool(char32_t)>& isMember);

}  // namespace corvane
