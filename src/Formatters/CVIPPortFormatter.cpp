#include <CorvaneFoundation/Formatters/CVIPPortFormatter.h>
#include <CorvaneFoundation/Platform/Locale.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <cmath>

namespace corvane {

CVIPPortFormatter::CVIPPortFormatter() : invalidCharacters_(invalidCharacters()) {}

const CVCharacterSet& CVIPPortFormatter::invalidCharacters() {
    static const auto* set = new CVCharacterSet(CVCharacterSet("", CVCharacterSet::DecimalDigits).inverted());
    return *set;
}

std::optional<std::int64_t> CVIPPortFormatter::port(std::string_view text) const {
    if (text.empty() || !isValidUtf8(text)) return std::nullopt;
    std::int64_t value = 0;
    for (char32_t c : decodeUtf8(text)) {
        if (invalidCharacters_.contains(c)) return std::nullopt;
        value = value * 10 + decimalDigitValue(c).value_or(0);
        if (value > kMaximumPort) return std::nullopt;
    }
    return value;
}

CVEditCheck CVIPPortFormatter::isPartialStringValid(std::string_view text) const {
    return {.accepted = text.empty() || port(text).has_value()};
}

CVValueCheck CVIPPortFormatter::getObjectValue(std::string_view text) const {
    if (text.empty()) return {.accepted = true};
    const auto value = port(text);
    if (!value) return {};
    return {.accepted = true, .value = Value(*value), .errorDescription = {}};
}

std::optional<std::string> CVIPPortFormatter::stringForObjectValue(const Value& value) const {
    if (!value.isNumber()) return std::nullopt;
    if (value.isInteger()) return formatInteger(value.int64Value());
    const double number = std::nearbyint(value.doubleValue());
    if (!std::isfinite(number) || std::fabs(number) > 9.0e18) return std::nullopt;
    return formatInteger(static_cast<std::int64_t>(number));
}

}  // namespace corvane
