#include <CorvaneFoundation/Formatters/CVDomainNameFormatter.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include "Formatters/FormatterText.h"

#include <algorithm>

namespace corvane {

namespace {

using formatters::asciiNumber;
using formatters::split;

constexpr std::size_t kMaximumNameLength = 255;
constexpr std::size_t kMaximumLabels = 127;
constexpr std::size_t kMaximumLabelLength = 63;

bool isPort(std::string_view text) {
    auto port = asciiNumber(text, 5);
    return port && *port >= 1 && *port <= 65535;
}

bool isLabelValid(std::string_view label, bool allowsWildcards) {
    if (label.empty() || label.size() > kMaximumLabelLength) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    if (label.find('*') != std::string_view::npos) return allowsWildcards && label == "*";
    return true;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return text.find(p) != text.npos; });
}

}  // namespace

const CVCharacterSet& CVDomainNameFormatter::validCharacters() {
    static const auto* set = new CVCharacterSet("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:*");
    return *set;
}

const CVCharacterSet& CVDomainNameFormatter::separatorCharacters() {
    static const auto* set = new CVCharacterSet(",", CVCharacterSet::Whitespace);
    return *set;
}

bool CVDomainNameFormatter::isStringValidDomain(std::string_view text) const {
    if (text.empty()) return true;
    if (text.size() > kMaximumNameLength || !validCharacters().containsAll(text)) return false;
    if (text.find(':') != std::string_view::npos) {
        if (!allowsPortSuffix_) return false;
        const auto parts = split(text, ":");
        if (parts.size() != 2 || !isPort(parts[1])) return false;
        text = parts[0];
    }
    const auto labels = split(text, ".");
    if (labels.size() > kMaximumLabels) return false;
    return std::all_of(labels.begin(), labels.end(),
                       [this](std::string_view label) { return isLabelValid(label, allowsWildcardDomains_); });
}

bool CVDomainNameFormatter::isStringValid(std::string_view text) const {
    if (!isValidUtf8(text)) return false;
    const std::u32string characters = decodeUtf8(text);
    const auto isSeparator = [](char32_t c) { return separatorCharacters().contains(c); };
    if (std::none_of(characters.begin(), characters.end(), isSeparator)) return isStringValidDomain(text);
    if (!allowsMultipleValues_ || std::all_of(characters.begin(), characters.end(), isSeparator)) return false;
    // Split at every separator character, whatever its script.
    std::vector<std::string> pieces(1);
    for (char32_t c : characters) {
        if (isSeparator(c))
            pieces.emplace_back();
        else
            pieces.back() += encodeUtf8(std::u32string(1, c));
    }
    std::erase_if(pieces, [](const std::string& p) { return p.empty(); });
    if (pieces.size() < 2) return false;
    return std::all_of(pieces.begin(), pieces.end(), [this](const std::string& p) { return isStringValidDomain(p); });
}

std::optional<std::string> CVDomainNameFormatter::stringForObjectValue(const Value& value) const {
    if (!value.isString()) return std::nullopt;
    return *value.string();
}

CVValueCheck CVDomainNameFormatter::getObjectValue(std::string_view text) const {
    if (!isStringValid(text)) return {};
    return {.accepted = true, .value = Value(text), .errorDescription = {}};
}

CVEditCheck CVDomainNameFormatter::isPartialStringValid(const CVTextEdit& edit) const {
    const std::size_t cursor = formatters::clampToCharacter(edit.proposed, edit.proposedSelectionLocation);
    const std::string_view typed = edit.proposed.substr(0, cursor);
    if (!isValidUtf8(edit.proposed)) return {.accepted = false};
    for (char32_t c : decodeUtf8(typed))
        if (!validCharacters().contains(c) && !(allowsMultipleValues_ && separatorCharacters().contains(c)))
            return {.accepted = false};
    if (typed == "." || typed == "-" || containsAny(typed, {"..", ".-", "-."})) return {.accepted = false};
    if (typed.find(':') != std::string_view::npos) {
        if (!allowsPortSuffix_ || edit.proposed.substr(cursor).find(':') != std::string_view::npos)
            return {.accepted = false};
        const std::string_view port = edit.proposed.substr(edit.proposed.rfind(':') + 1);
        if (!port.empty() && !isPort(port)) return {.accepted = false};
    }
    if (typed.find('*') != std::string_view::npos) {
        if (!allowsWildcardDomains_) return {.accepted = false};
        for (std::string_view label : split(typed, "."))
            if (label.find('*') != std::string_view::npos && label != "*") return {.accepted = false};
    }
    return {};
}

void CVDomainNameFormatter::encode(KeyedArchiver& archiver) const {
    CVCharacterSetFormatter::encode(archiver);
    archiver.encode("allowsMultipleValues", allowsMultipleValues_);
    archiver.encode("allowsPortSuffix", allowsPortSuffix_);
    archiver.encode("allowsWildcardDomains", allowsWildcardDomains_);
}

std::shared_ptr<const CodedObject> CVDomainNameFormatter::decode(KeyedUnarchiver& coder) {
    auto formatter = std::make_shared<CVDomainNameFormatter>();
    formatter->decodeSettings(coder);
    formatter->allowsMultipleValues_ = coder.decodeBool("allowsMultipleValues");
    formatter->allowsPortSuffix_ = coder.decodeBool("allowsPortSuffix");
    formatter->allowsWildcardDomains_ = coder.decodeBool("allowsWildcardDomains");
    return formatter;
}

}  // namespace corvane
