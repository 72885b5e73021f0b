#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <string>

namespace corvane {

/// Localized texts of numbers: byte amounts and frequencies with unit prefixes, and plain and decimal
/// number texts, in the current locale (Locale.h) and the user's preferred localization (Bundle.h).
/// Numbers are read with Value's numeric readings. Stateless; any thread.

/// The units of an amount: singular and plural without a prefix, and the unit after a prefix.
struct AmountUnits {
    std::string singular;
    std::string plural;
    std::string prefixed;
};

/// "<number> <prefix><unit>": `number` scaled by the largest power of the base (1024 when `binaryBase`,
/// else 1000) up to the eighth whose prefix (K M G T P E Z Y) keeps it at 1 or more, shown with at most
/// `decimalPlaces` fraction digits. Unscaled it takes the singular unit for exactly 1, else the plural;
/// amounts beyond the last prefix stay unscaled. 1536 in base 1024 gives "1.5 KB".
CORVANE_EXPORT std::string stringWithDecimalPlaces(const Value& number, unsigned decimalPlaces, bool binaryBase,
                                                   const AmountUnits& units);

/// Bytes in base 1024 ("1.5 KB") and in base 1000, with two or the given number of places.
CORVANE_EXPORT std::string byteAmountString(const Value& number);
CORVANE_EXPORT std::string byteAmountStringWithDecimalPlaces(const Value& number, unsigned decimalPlaces);
CORVANE_EXPORT std::string decimalByteAmountString(const Value& number);
CORVANE_EXPORT std::string decimalByteAmountStringWithDecimalPlaces(const Value& number, unsigned decimalPlaces);
/// Frequencies in base 1000, never pluralised: "2.4 GHz".
CORVANE_EXPORT std::string hertzAmountString(const Value& number);
CORVANE_EXPORT std::string hertzAmountStringWithDecimalPlaces(const Value& number, unsigned decimalPlaces);

/// A number in the plain style, without grouping: 1234 gives "1234". A text instead has every run of
/// decimal digits (any script) replaced by the plain text of its value: "Disk 007 of 12" gives
/// "Disk 7 of 12"; its other characters are copied.
CORVANE_EXPORT std::string localizedNumericString(const Value& numberOrText);
/// A number in the decimal style: 1234.5 gives "1,234.5" in English.
CORVANE_EXPORT std::string localizedDecimalNumericString(const Value& number);
/// A signed 64-bit integer in the plain style.
CORVANE_EXPORT std::string localizedStringFromLongValue(std::int64_t value);

}  // namespace corvane
