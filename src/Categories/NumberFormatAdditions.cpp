#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Categories/NumberFormatAdditions.h>

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Locale.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

/// "##0" followed, for n places, by "." and n "#": at most n fraction digits, trailing zeros left out.
std::string amountPattern(unsigned decimalPlaces) {
    std::string pattern = "##0";
    if (decimalPlaces > 0) pattern += "." + std::string(decimalPlaces, '#');
    return pattern;
}

/// The localized prefix of a power of ten that is a multiple of 3 from 3 to 24, else null.
std::optional<std::string> prefixForPower(long power) {
    switch (power) {
        case 3:
            return CVFoundationLocalizedString("K", "Prefix for Kilo (x1024)");
        case 6:
            return CVFoundationLocalizedString("M", "Prefix for Mega (x1024^2)");
        case 9:
            return CVFoundationLocalizedString("G", "Prefix for Giga (x1024^3)");
        case 12:
            return CVFoundationLocalizedString("T", "Prefix for Tera (x1024^4)");
        case 15:
            return CVFoundationLocalizedString("P", "Prefix for Peta (x1024^5)");
        case 18:
            return CVFoundationLocalizedString("E", "Prefix for Exa (x1024^6)");
        case 21:
            return CVFoundationLocalizedString("Z", "Prefix for Zetta (x1024^7)");
        case 24:
            return CVFoundationLocalizedString("Y", "Prefix for Yotta (x1024^8)");
        default:
            return std::nullopt;
    }
}

/// 3 × the number of whole steps of the base in `magnitude`; 0 or a negative power where there is none.
long powerOf(double magnitude, bool binaryBase) {
    const double logarithm = binaryBase ? std::log2(magnitude) : std::log10(magnitude);
    if (!std::isfinite(logarithm)) return 0;
    const auto whole = static_cast<long>(std::trunc(logarithm));
    return 3 * (binaryBase ? whole / 10 : whole / 3);
}

AmountUnits byteUnits() {
    return {CVFoundationLocalizedString("byte", "Byte unit string (singular) with no prefix"),
            CVFoundationLocalizedString("bytes", "Byte unit string (plural) with no prefix"),
            CVFoundationLocalizedString("B", "Byte unit string for use with prefix")};
}

AmountUnits hertzUnits() {
    const std::string hertz = CVFoundationLocalizedString("Hz", "Hertz unit string for use with prefix");
    return {hertz, hertz, hertz};
}

/// The text with every run of decimal digits replaced by the plain text of its value.
std::string localizedDigitRuns(std::string_view text) {
    const std::u32string characters = decodeUtf8(text);
    std::string out;
    std::u32string other;
    for (std::size_t i = 0; i < characters.size();) {
        if (!isDecimalDigit(characters[i])) {
            other += characters[i++];
            continue;
        }
        out += encodeUtf8(other);
        other.clear();
        // Saturates like the platform's integer reading of a digit run.
        std::int64_t value = 0;
        for (; i < characters.size() && isDecimalDigit(characters[i]); ++i) {
            const int digit = decimalDigitValue(characters[i]).value_or(0);
            value = value > (std::numeric_limits<std::int64_t>::max() - digit) / 10
                        ? std::numeric_limits<std::int64_t>::max()
                        : value * 10 + digit;
        }
        out += formatInteger(value, NumberStyle::Plain);
    }
    return out + encodeUtf8(other);
}

}  // namespace

std::string stringWithDecimalPlaces(const Value& number, unsigned decimalPlaces, bool binaryBase,
                                    const AmountUnits& units) {
    const double value = number.doubleValue();
    long power = powerOf(std::fabs(value), binaryBase);
    std::optional<std::string> prefix = prefixForPower(power);
    if (!prefix) {
        power = 0;
        prefix = CVFoundationLocalizedString("", "Empty string");
    }
    const double base = binaryBase ? 1024.0 : 1000.0;
    const long steps = power / 3;  // exact: the power is a multiple of 3
    const double scaled = value / std::pow(base, static_cast<double>(steps));
    const std::string& unit = power != 0 ? units.prefixed : (value == 1.0 ? units.singular : units.plural);
    return format("%@ %@%@", formatNumberWithPattern(scaled, amountPattern(decimalPlaces)), *prefix, unit);
}

std::string byteAmountString(const Value& number) {
    return byteAmountStringWithDecimalPlaces(number, 2);
}

std::string byteAmountStringWithDecimalPlaces(const Value& number, unsigned decimalPlaces) {
    return stringWithDecimalPlaces(number, decimalPlaces, true, byteUnits());
}

std::string decimalByteAmountString(const Value& number) {
    return decimalByteAmountStringWithDecimalPlaces(number, 2);
}

std::string decimalByteAmountStringWithDecimalPlaces(const Value& number, unsigned decimalPlaces) {
    return stringWithDecimalPlaces(number, decimalPlaces, false, byteUnits());
}

std::string hertzAmountString(const Value& number) {
    return hertzAmountStringWithDecimalPlaces(number, 2);
}

std::string hertzAmountStringWithDecimalPlaces(const Value& number, unsigned decimalPlaces) {
    return stringWithDecimalPlaces(number, decimalPlaces, false, hertzUnits());
}

std::string localizedNumericString(const Value& numberOrText) {
    if (const auto* text = numberOrText.string()) return localizedDigitRuns(*text);
    switch (numberOrText.kind()) {
        case Value::Kind::Boolean:
        case Value::Kind::Integer:
            return formatInteger(numberOrText.int64Value(), NumberStyle::Plain);
        default:
            return formatNumber(numberOrText.doubleValue(), NumberStyle::Plain);
    }
}

std::string localizedDecimalNumericString(const Value& number) {
    return formatNumber(number.doubleValue(), NumberStyle::Decimal);
}

std::string localizedStringFromLongValue(std::int64_t value) {
    return formatInteger(value, NumberStyle::Plain);
}

}  // namespace corvane
