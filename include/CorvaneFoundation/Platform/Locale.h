#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

/// The locale of number texts: an ICU locale name such as "en_US" or "de_DE". By default the one that
/// LC_ALL, LC_NUMERIC or LANG names, else "en_US". Thread-safe.
CORVANE_EXPORT std::string currentLocaleName();
/// Sets the locale for the rest of the process; empty goes back to the environment.
CORVANE_EXPORT void setCurrentLocaleName(std::string name);

enum class NumberStyle {
    Plain,    ///< no grouping, no fraction digits beyond what the value needs: 1234 gives "1234"
    Decimal,  ///< grouping and up to three fraction digits: 1234.5 gives "1,234.5" in English
};

/// A number in the current locale. Thread-safe; formatters are cached per locale.
CORVANE_EXPORT std::string formatNumber(double value, NumberStyle style);
CORVANE_EXPORT std::string formatInteger(std::int64_t value, NumberStyle style = NumberStyle::Plain);

/// A number after an ICU decimal pattern such as "##0.##" (half-even rounding), with the current
/// locale's separators and grouping on.
CORVANE_EXPORT std::string formatNumberWithPattern(double value, std::string_view pattern);

/// The current locale's decimal separator.
CORVANE_EXPORT std::string decimalSeparator();

}  // namespace corvane
