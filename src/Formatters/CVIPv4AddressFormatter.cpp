#include <CorvaneFoundation/Formatters/CVIPv4AddressFormatter.h>

#include "Formatters/FormatterText.h"

#include <algorithm>
#include <array>

namespace corvane {

namespace {

using formatters::asciiNumber;
using formatters::split;

constexpr std::size_t kMaximumAddressLength = 15;  // 255.255.255.255
constexpr std::size_t kMaximumCIDRLength = 18;     // and "/32"
constexpr std::size_t kParts = 4;
constexpr std::uint64_t kMaximumPrefixLength = 32;

/// The values of a part of a mask that stop its ones.
constexpr std::array<std::uint64_t, 8> kMaskEnds = {254, 252, 248, 240, 224, 192, 128, 0};

bool isMaskEnd(std::uint64_t value) {
    return std::find(kMaskEnds.begin(), kMaskEnds.end(), value) != kMaskEnds.end();
}

/// Reads the parts of a mask, or of its beginning, from the left. A part up to 99 that is not a
/// mask value of its own may still grow into one while the user types.
class MaskReader {
public:
    explicit MaskReader(bool complete) : complete_(complete) {}

    bool accepts(std::optional<std::uint64_t> part) {
        const std::uint64_t value = part.value_or(0);
        if (closed_) return value == 0;
        if (value == 255) return true;
        if (isMaskEnd(value)) {
            closed_ = true;
            return true;
        }
        return !complete_ && value <= 99;
    }

private:
    bool complete_;
    bool closed_ = false;
};

bool isDigitsAndDots(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

bool CVIPv4AddressFormatter::isValidCIDRNotation(std::string_view text) {
    const std::size_t slash = text.rfind('/');
    if (slash == text.npos || text.size() < 3 || text.size() - slash > 3) return false;
    const std::string_view suffix = text.substr(slash + 1);
    if (suffix.empty()) return true;
    auto bits = asciiNumber(suffix, 2);
    return bits && *bits <= kMaximumPrefixLength;
}

std::string_view CVIPv4AddressFormatter::addressPart(std::string_view text) const {
    if ((allowsCIDRNotation_ || requiresCIDRNotation_) && isValidCIDRNotation(text))
        return text.substr(0, text.rfind('/'));
    return text;
}

CVEditCheck CVIPv4AddressFormatter::isPartialStringValid(std::string_view text) const {
    if (text.empty()) return {};
    const bool cidr = allowsCIDRNotation_ || requiresCIDRNotation_;
    if (text.size() > (cidr ? kMaximumCIDRLength : kMaximumAddressLength)) return {.accepted = false};
    const std::string_view address = addressPart(text);
    if (!isDigitsAndDots(address)) return {.accepted = false};
    const auto parts = split(address, ".");
    if (parts.size() > kParts) return {.accepted = false};
    MaskReader mask(false);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && parts[i - 1].empty()) return {.accepted = false};
        if (parts[i].size() > 3) return {.accepted = false};
        const auto value = asciiNumber(parts[i], 3);
        if (value.value_or(0) > 255) return {.accepted = false};
        if (restrictsToMask_ && !mask.accepts(value)) return {.accepted = false, .errorDescription = kBadMaskError};
    }
    return {};
}

CVValueCheck CVIPv4AddressFormatter::getObjectValue(std::string_view text) const {
    if (text.empty()) return {.accepted = true};
    const CVEditCheck partial = isPartialStringValid(text);
    if (!partial.accepted) return {.accepted = false, .value = {}, .errorDescription = partial.errorDescription};
    const std::string_view address = addressPart(text);
    const auto parts = split(address, ".");
    if (parts.size() != kParts || std::any_of(parts.begin(), parts.end(), [](auto p) { return p.empty(); })) return {};
    // A "/" needs its prefix length once the text is complete.
    if (address.size() != text.size() && text.ends_with('/')) return {};
    if (requiresCIDRNotation_ && !isValidCIDRNotation(text)) return {};
    if (restrictsToMask_) {
        MaskReader mask(true);
        for (std::string_view part : parts)
            if (!mask.accepts(asciiNumber(part, 3)))
                return {.accepted = false, .value = {}, .errorDescription = kBadMaskError};
    }
    return {.accepted = true, .value = Value(text), .errorDescription = {}};
}

std::optional<std::string> CVIPv4AddressFormatter::stringForObjectValue(const Value& value) const {
    if (!value.isString()) return std::nullopt;
    CVValueCheck check = getObjectValue(*value.string());
    if (!check.accepted || !check.value.isString()) return std::nullopt;
    return *check.value.string();
}

void CVIPv4AddressFormatter::encode(KeyedArchiver& archiver) const {
    archiver.encode("restrictToMask", restrictsToMask_);
}

void CVIPv4AddressFormatter::decodeSettings(KeyedUnarchiver& coder) {
    restrictsToMask_ = coder.decodeBool("restrictToMask");
}

std::shared_ptr<const CodedObject> CVIPv4AddressFormatter::decode(KeyedUnarchiver& coder) {
    auto formatter = std::make_shared<CVIPv4AddressFormatter>();
    formatter->decodeSettings(coder);
    return formatter;
}

std::shared_ptr<const CodedObject> CVIPv4SubnetFormatter::decode(KeyedUnarchiver& coder) {
    auto formatter = std::make_shared<CVIPv4SubnetFormatter>();
    formatter->decodeSettings(coder);
    return formatter;
}

}  // namespace corvane
