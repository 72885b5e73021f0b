#include <CorvaneFoundation/Formatters/CVEthernetAddressFormatter.h>

#include "Formatters/FormatterText.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr std::string_view kTemplate = "hh:hh:hh:hh:hh:hh";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool fitsTemplate(std::string_view text) {
    if (text.size() > kTemplate.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (kTemplate[i] == ':' ? text[i] != ':' : !isHexDigit(text[i])) return false;
    return true;
}

/// The text ends a group and the template's next character is a colon.
bool colonIsDue(std::string_view text) {
    return !text.empty() && isHexDigit(text.back()) && text.size() < kTemplate.size() && kTemplate[text.size()] == ':';
}

std::string asciiLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

}  // namespace

std::shared_ptr<const CVEthernetAddressFormatter> CVEthernetAddressFormatter::formatter() {
    static const auto* shared =
        new std::shared_ptr<const CVEthernetAddressFormatter>(std::make_shared<CVEthernetAddressFormatter>());
    return *shared;
}

std::optional<std::string> CVEthernetAddressFormatter::stringForObjectValue(const Value& value) const {
    if (!value.isString()) return std::nullopt;
    CVValueCheck check = getObjectValue(*value.string());
    if (!check.accepted || !check.value.isString()) return std::nullopt;
    return *check.value.string();
}

CVValueCheck CVEthernetAddressFormatter::getObjectValue(std::string_view text) const {
    if (text.empty()) return {.accepted = true};
    if (!fitsTemplate(text)) return {};
    const auto groups = formatters::split(text, ":");
    if (groups.size() != 6 || !std::all_of(groups.begin(), groups.end(), [](auto g) { return g.size() == 2; }))
        return {};
    return {.accepted = true, .value = Value(text), .errorDescription = {}};
}

CVEditCheck CVEthernetAddressFormatter::isPartialStringValid(const CVTextEdit& edit) const {
    if (!fitsTemplate(edit.proposed)) return {.accepted = false};
    std::string text = asciiLower(edit.proposed);
    bool replaced = text != edit.proposed;
    std::optional<std::size_t> selection;
    if (colonIsDue(text) && !edit.original.ends_with(':')) {
        text += ':';
        selection = edit.proposedSelectionLocation + 1;
        replaced = true;
    }
    if (!replaced) return {};
    return {.accepted = false, .newEditingString = std::move(text), .newSelectionLocation = selection};
}

}  // namespace corvane
