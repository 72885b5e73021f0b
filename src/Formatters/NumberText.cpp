/*
 * Reads numbers typed in the user's script and locale, and builds the messages that refuse them.
 * readInteger and readDecimal both go through asciiNumberText, which rejects foreign characters
 * and leaves plain ASCII, so the arithmetic after it needs no further check of the characters.
 * Numbers beyond the range are not refused but saturate, to the 64-bit limits or to an infinity.
 */
#include "Formatters/NumberText.h"

#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Locale.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <charconv>
#include <limits>
#include <string>

namespace corvane::formatters {

namespace {

/// `text` with its digits in ASCII and the decimal separator as ".", or nothing when it holds
/// anything else.
std::optional<std::string> asciiNumberText(std::string_view text, bool allowsFraction) {
    if (!isValidUtf8(text)) return std::nullopt;
    const std::string separator = decimalSeparator();
    std::string ascii;
    bool fraction = false;
    bool digits = false;
    std::size_t at = 0;
    if (text.starts_with('-')) {
        ascii += '-';
        at = 1;
    }
    for (; at < text.size();) {
        // The separator may be longer than a byte and is taken once; a second one falls through to
        // the digit reading and refuses the text. Without allowsFraction the first one does so
        // already.
        if (allowsFraction && !fraction && !separator.empty() && text.substr(at).starts_with(separator)) {
            ascii += '.';
            fraction = true;
            at += separator.size();
            continue;
        }
        std::size_t length = 1;
        while (at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) ++length;
        const std::u32string c = decodeUtf8(text.substr(at, length));
        // Digits of other scripts become ASCII here: U+0663 has the value 3 and gives '3'.
        const auto digit = c.size() == 1 ? decimalDigitValue(c[0]) : std::nullopt;
        if (!digit) return std::nullopt;
        ascii += static_cast<char>('0' + *digit);
        digits = true;
        at += length;
    }
    // A lone "-" passes because it is the beginning of a negative number; both readers turn it
    // into 0. An empty text has no digits and is refused.
    if (!digits && ascii != "-") return std::nullopt;
    return ascii;
}

}  // namespace

std::optional<std::int64_t> readInteger(std::string_view text) {
    const auto ascii = asciiNumberText(text, false);
    if (!ascii) return std::nullopt;
    const bool negative = ascii->starts_with('-');
    std::int64_t value = 0;
    for (char c : std::string_view(*ascii).substr(negative ? 1 : 0)) {
        const int digit = c - '0';
        // Negative numbers are built downwards, since the minimum has a magnitude one larger than
        // the maximum can hold.
        if (negative) {
            // Tests before multiplying, as signed overflow is undefined. With value
            // -922337203685477580, the digit 8 gives a bound of the same number and reaches the
            // minimum exactly; the digit 9 gives a bound ending in 579, so the minimum is
            // returned.
            if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
                return std::numeric_limits<std::int64_t>::min();
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                return std::numeric_limits<std::int64_t>::max();
            value = value * 10 + digit;
        }
    }
    return value;
}

std::optional<double> readDecimal(std::string_view text) {
    auto ascii = asciiNumberText(text, true);
    if (!ascii) return std::nullopt;
    if (*ascii == "-") return 0.0;
    if (*ascii == "." || *ascii == "-.") return std::nullopt;
    const bool negative = ascii->starts_with('-');
    // The sign is put back at the end, so the range handling below deals with magnitudes only and
    // an infinity gets its sign too.
    std::string_view magnitude = std::string_view(*ascii).substr(negative ? 1 : 0);
    double value = 0;
    const auto [end, ec] =
        std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // Too large, or too small to be told from 0.
        const std::string_view whole = magnitude.substr(0, magnitude.find('.'));
        // A whole part without a nonzero digit means the number was too small: "0." with hundreds
        // of zeros and a 1 gives 0, a 1 with 400 zeros gives infinity.
        value = whole.find_first_not_of('0') == whole.npos ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc() || end != magnitude.data() + magnitude.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

CVValueCheck emptyNumberCheck(bool allowsEmptyString) {
    if (allowsEmptyString) return {.accepted = true};
    return {.accepted = false,
            .value = {},
            .errorDescription = CVFoundationLocalizedString("You must enter a value.",
                                                            "Error shown when a number field is left empty")};
}

bool decodeAllowsEmptyString(KeyedUnarchiver& coder) {
    return coder.decodeBool(coder.containsKey("allowsNilValue") ? "allowsNilValue" : "allowsEmptyString");
}

std::string rangeMessage(std::string_view minimum, std::string_view maximum) {
    std::string message = CVFoundationLocalizedString(
        "The value must be between %d and %d.",
        "Error shown when a number is out of range; the numbers are the minimum and the maximum");
    // Each "%d" (also in its positional form "%1$d") shows a limit's text instead.
    for (std::size_t at = message.find('%'); at != message.npos && at + 1 < message.size();
         at = message.find('%', at + 1)) {
        // Skips the second "%" of an escaped pair; otherwise the "%d" in "%%d" would be taken for
        // a conversion.
        if (message[at + 1] == '%') {
            ++at;
            continue;
        }
        std::size_t conversion = at + 1;
        while (conversion < message.size() && message[conversion] >= '0' && message[conversion] <= '9') ++conversion;
        // In "%1$d" the scan passes "1" and "$" and changes the "d", giving "%1$@". The position
        // survives, so a translation may name the maximum first.
        if (conversion > at + 1 && conversion < message.size() && message[conversion] == '$') ++conversion;
        if (conversion < message.size() && message[conversion] == 'd') message[conversion] = '@';
    }
    return format(message, minimum, maximum);
}

}  // namespace corvane::formatters
