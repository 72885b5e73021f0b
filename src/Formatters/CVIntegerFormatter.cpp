#include <CorvaneFoundation/Categories/NumberFormatAdditions.h>
#include <CorvaneFoundation/Categories/StringAdditions.h>
#include <CorvaneFoundation/Formatters/CVIntegerFormatter.h>

#include "Formatters/NumberText.h"

#include <algorithm>
#include <limits>

namespace corvane {

std::int64_t SoftLimit(std::int64_t limit) {
    // The magnitude as unsigned, so that the lowest integer has one too.
    const std::uint64_t magnitude =
        limit < 0 ? static_cast<std::uint64_t>(-(limit + 1)) + 1 : static_cast<std::uint64_t>(limit);
    if (magnitude < 10) return limit;
    std::uint64_t nines = 9;
    for (std::uint64_t rest = magnitude / 10; rest != 0; rest /= 10) nines = nines * 10 + 9;
    if (nines > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return limit;
    const auto soft = static_cast<std::int64_t>(nines);
    return limit < 0 ? -soft : soft;
}

CVIntegerFormatter::CVIntegerFormatter(std::int64_t minimum, std::int64_t maximum) {
    // Widen first, so that neither limit is bounded by a default one.
    maximum_ = std::numeric_limits<std::int64_t>::max();
    setMinimum(minimum);
    setMaximum(maximum);
}

void CVIntegerFormatter::setMaximum(std::int64_t maximum) {
    maximum_ = std::max(maximum, minimum_);
    updateSoftLimits();
}

void CVIntegerFormatter::setMinimum(std::int64_t minimum) {
    minimum_ = std::min(minimum, maximum_);
    updateSoftLimits();
}

void CVIntegerFormatter::updateSoftLimits() {
    softMaximum_ = SoftLimit(maximum_);
    softMinimum_ = SoftLimit(minimum_);
    formatters::widenSoftLimitsToZero(softMinimum_, softMaximum_);
}

CVEditCheck CVIntegerFormatter::isPartialStringValid(std::string_view text) const {
    return formatters::partialNumberCheck(
        text, minimum_, softMinimum_, softMaximum_,
        [](std::string_view number) { return isValidIntegerString(number); },
        [](std::string_view number) -> std::int64_t { return formatters::readInteger(number).value_or(0); });
}

CVValueCheck CVIntegerFormatter::getObjectValue(std::string_view text) const {
    if (text.empty()) return formatters::emptyNumberCheck(allowsEmptyString_);
    const auto value = formatters::readInteger(text);
    if (!value) return {};
    const std::int64_t clamped = std::clamp(*value, minimum_, maximum_);
    if (clamped == *value) return {.accepted = true, .value = Value(clamped), .errorDescription = {}};
    return {.accepted = false,
            .value = Value(clamped),
            .errorDescription = formatters::rangeMessage(std::to_string(minimum_), std::to_string(maximum_))};
}

std::optional<std::string> CVIntegerFormatter::stringForObjectValue(const Value& value) const {
    std::string text;
    if (value.isNumber())
        text = std::to_string(value.int64Value());
    else if (const std::string* string = value.string())
        text = *string;
    else
        return std::nullopt;
    const CVValueCheck check = getObjectValue(text);
    if (check.value.isNull()) return std::nullopt;
    return localizedNumericString(check.value);
}

void CVIntegerFormatter::encode(KeyedArchiver& archiver) const {
    archiver.encode("maximum", maximum_);
    archiver.encode("minimum", minimum_);
    archiver.encode("allowsEmptyString", allowsEmptyString_);
}

std::shared_ptr<const CodedObject> CVIntegerFormatter::decode(KeyedUnarchiver& coder) {
    auto formatter = std::make_shared<CVIntegerFormatter>();
    *formatter = CVIntegerFormatter(coder.decodeInt64("minimum"), coder.decodeInt64("maximum"));
    formatter->allowsEmptyString_ = formatters::decodeAllowsEmptyString(coder);
    return formatter;
}

}  // namespace corvane
