#include <CorvaneFoundation/Categories/NumberFormatAdditions.h>
#include <CorvaneFoundation/Categories/StringAdditions.h>
#include <CorvaneFoundation/Formatters/CVDecimalFormatter.h>
#include <CorvaneFoundation/Formatters/CVIntegerFormatter.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Locale.h>

#include "Formatters/NumberText.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr double kFloatMaximum = std::numeric_limits<float>::max();
/// 2^63: the magnitudes from here on are beyond the 64-bit range.
constexpr double kBeyondInt64 = 9223372036854775808.0;

/// `value` as the nearest 32-bit float, saturated to the finite floats.
float toFloat(double value) {
    return static_cast<float>(std::clamp(value, -kFloatMaximum, kFloatMaximum));
}

/// A limit with every digit of its integer part and its fraction up to the precision of a double.
std::string limitText(double limit) {
    return formatNumberWithPattern(limit, "#,##0.################");
}

}  // namespace

double SoftDecimalLimit(double limit) {
    const double whole = std::trunc(limit);
    if (!(std::fabs(whole) >= 10) || std::fabs(whole) >= kBeyondInt64) return limit;
    return static_cast<double>(SoftLimit(static_cast<std::int64_t>(whole)));
}

CVDecimalFormatter::CVDecimalFormatter(double minimum, double maximum) {
    maximum_ = std::numeric_limits<double>::max();
    setMinimum(minimum);
    setMaximum(maximum);
}

void CVDecimalFormatter::setMaximum(double maximum) {
    maximum_ = std::max(maximum, minimum_);
    updateSoftLimits();
}

void CVDecimalFormatter::setMinimum(double minimum) {
    minimum_ = std::min(minimum, maximum_);
    updateSoftLimits();
}

void CVDecimalFormatter::updateSoftLimits() {
    softMaximum_ = SoftDecimalLimit(maximum_);
    softMinimum_ = SoftDecimalLimit(minimum_);
    formatters::widenSoftLimitsToZero(softMinimum_, softMaximum_);
}

CVEditCheck CVDecimalFormatter::isPartialStringValid(std::string_view text) const {
    return formatters::partialNumberCheck(
        text, minimum_, softMinimum_, softMaximum_,
        [](std::string_view number) { return isValidDecimalString(number); },
        [](std::string_view number) -> double { return toFloat(formatters::readDecimal(number).value_or(0)); });
}

CVValueCheck CVDecimalFormatter::getObjectValue(std::string_view text) const {
    if (text.empty()) return formatters::emptyNumberCheck(allowsEmptyString_);
    const auto read = formatters::readDecimal(text);
    if (!read) return {};
    const float value = toFloat(*read);
    // Compared as floats: a limit that no float holds exactly is reached by its nearest float.
    const float clamped = toFloat(std::clamp(static_cast<double>(value), minimum_, maximum_));
    if (clamped == value) return {.accepted = true, .value = Value(clamped), .errorDescription = {}};
    return {.accepted = false,
            .value = Value(clamped),
            .errorDescription = formatters::rangeMessage(limitText(minimum_), limitText(maximum_))};
}

std::optional<std::string> CVDecimalFormatter::stringForObjectValue(const Value& value) const {
    CVValueCheck check;
    if (value.isNumber()) {
        const float number = toFloat(value.doubleValue());
        const float clamped = toFloat(std::clamp(static_cast<double>(number), minimum_, maximum_));
        if (std::isnan(number)) return std::nullopt;
        check.value = Value(clamped);
    } else if (const std::string* string = value.string()) {
        check = getObjectValue(*string);
    } else {
        return std::nullopt;
    }
    if (check.value.isNull()) return std::nullopt;
    return localizedDecimalNumericString(check.value);
}

void CVDecimalFormatter::encode(KeyedArchiver& archiver) const {
    archiver.encode("maximum", Value(toFloat(maximum_)));
    archiver.encode("minimum", Value(toFloat(minimum_)));
    archiver.encode("allowsEmptyString", allowsEmptyString_);
}

std::shared_ptr<const CodedObject> CVDecimalFormatter::decode(KeyedUnarchiver& coder) {
    auto formatter = std::make_shared<CVDecimalFormatter>();
    *formatter = CVDecimalFormatter(toFloat(coder.decodeDouble("minimum")), toFloat(coder.decodeDouble("maximum")));
    formatter->allowsEmptyString_ = formatters::decodeAllowsEmptyString(coder);
    return formatter;
}

}  // namespace corvane
