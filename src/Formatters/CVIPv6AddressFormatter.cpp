#include <CorvaneFoundation/Formatters/CVIPv6AddressFormatter.h>

#include "Formatters/FormatterText.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr std::uint64_t kMaximumPrefixLength = 128;
constexpr std::size_t kGroups = 8;
constexpr std::size_t kMinimumGroups = 3;  // "::"
constexpr std::size_t kMaximumGroupLength = 4;

bool isHexGroup(std::string_view group) {
    return group.size() <= kMaximumGroupLength && std::all_of(group.begin(), group.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

/// In a complete address an empty group stands only for the "::": a lone colon at either end, or
/// an empty group anywhere else, is the beginning of something still to be typed.
bool emptyGroupsAreTheGap(std::string_view address, const std::vector<std::string_view>& groups) {
    const std::size_t gap = address.find("::");
    if (gap == address.npos) return std::none_of(groups.begin(), groups.end(), [](auto g) { return g.empty(); });
    if (address.starts_with(':') && gap != 0) return false;
    if (address.ends_with(':') && gap + 2 != address.size()) return false;
    // Besides the ends that belong to the gap, only the gap itself is empty.
    std::size_t empty = std::count_if(groups.begin(), groups.end(), [](auto g) { return g.empty(); });
    if (gap == 0) --empty;
    if (gap + 2 == address.size()) --empty;
    return empty == 1;
}

}  // namespace

bool CVIPv6AddressFormatter::isStringValidIPv6Address(std::string_view text, bool complete) const {
    std::string_view address = text;
    const std::size_t slash = text.find('/');
    if (slash == text.npos) {
        if (complete && requiresCIDRNotation_) return false;
    } else {
        if (!allowsCIDRNotation_ && !requiresCIDRNotation_) return false;
        const std::string_view suffix = text.substr(slash + 1);
        if (complete && suffix.empty()) return false;
        if (!suffix.empty()) {
            auto bits = formatters::asciiNumber(suffix, 3);
            if (!bits || *bits > kMaximumPrefixLength) return false;
        }
        address = text.substr(0, slash);
    }
    const auto groups = formatters::split(address, ":");
    const bool hasGap = address.find("::") != address.npos;
    if (complete &&
        (groups.size() < kMinimumGroups || groups.size() > kGroups || (!hasGap && groups.size() != kGroups)))
        return false;
    if (address.find(":::") != address.npos) return false;
    if (hasGap && address.find("::", address.find("::") + 1) != address.npos) return false;
    if (!std::all_of(groups.begin(), groups.end(), isHexGroup)) return false;
    return !complete || emptyGroupsAreTheGap(address, groups);
}

std::optional<std::string> CVIPv6AddressFormatter::stringForObjectValue(const Value& value) const {
    if (!value.isString()) return std::string();
    CVValueCheck check = getObjectValue(*value.string());
    if (!check.accepted || !check.value.isString()) return std::nullopt;
    return *check.value.string();
}

CVValueCheck CVIPv6AddressFormatter::getObjectValue(std::string_view text) const {
    if (text.empty()) return {.accepted = true, .value = Value(""), .errorDescription = {}};
    if (!isStringValidIPv6Address(text, true)) return {};
    return {.accepted = true, .value = Value(text), .errorDescription = {}};
}

CVEditCheck CVIPv6AddressFormatter::isPartialStringValid(std::string_view text) const {
    return {.accepted = isStringValidIPv6Address(text, false)};
}

void CVIPv6AddressFormatter::encode(KeyedArchiver& archiver) const {
    archiver.encode("allowsCIDRNotation", allowsCIDRNotation_);
    archiver.encode("requiresCIDRNotation", requiresCIDRNotation_);
}

std::shared_ptr<const CodedObject> CVIPv6AddressFormatter::decode(KeyedUnarchiver& coder) {
    auto formatter = std::make_shared<CVIPv6AddressFormatter>();
    formatter->allowsCIDRNotation_ = coder.decodeBool("allowsCIDRNotation");
    formatter->requiresCIDRNotation_ = coder.decodeBool("requiresCIDRNotation");
    return formatter;
}

}  // namespace corvane
