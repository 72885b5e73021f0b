#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// Text operations that need Unicode's tables. Texts are UTF-8; invalid sequences count as U+FFFD.

CORVANE_EXPORT bool isValidUtf8(std::string_view text);
/// The length in UTF-16 code units, as the platform's string length counts.
CORVANE_EXPORT std::size_t utf16Length(std::string_view text);
/// The code points of `text`.
CORVANE_EXPORT std::u32string decodeUtf8(std::string_view text);
CORVANE_EXPORT std::string encodeUtf8(std::u32string_view text);

/// Unicode's decimal digits (general category Nd), not only ASCII; and their numeric value.
CORVANE_EXPORT bool isDecimalDigit(char32_t c);
CORVANE_EXPORT std::optional<int> decimalDigitValue(char32_t c);

/// Unicode's general category groups: letters (L), marks (M) and numbers (N); and white space
/// (the White_Space property, newlines included).
CORVANE_EXPORT bool isLetter(char32_t c);
CORVANE_EXPORT bool isMark(char32_t c);
CORVANE_EXPORT bool isNumber(char32_t c);
CORVANE_EXPORT bool isWhitespace(char32_t c);

CORVANE_EXPORT std::string toLower(std::string_view text);
CORVANE_EXPORT std::string toUpper(std::string_view text);
/// Canonical composition (NFC).
CORVANE_EXPORT std::string normalizeNfc(std::string_view text);

/// Compares ignoring letter case, with runs of digits compared by numeric value ("file9" before
/// "file10"): -1, 0 or 1.
CORVANE_EXPORT int numericCompare(std::string_view a, std::string_view b);

}  // namespace corvane
