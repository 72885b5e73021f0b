#include <CorvaneFoundation/Formatters/CVEmailAddressFormatter.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include "Formatters/FormatterText.h"

#include <algorithm>

namespace corvane {

namespace {

using formatters::trimWhitespace;

constexpr std::size_t kMaximumLocalPart = 64;
constexpr std::size_t kMaximumDomain = 255;
constexpr std::uint64_t kMinimumAddressLength = 3;

}  // namespace

CVEmailAddressFormatter::CVEmailAddressFormatter() {
    setAllowedCharacters(singleAddressCharacters());
    setMinimumLength(kMinimumAddressLength);
    setMaximumLength(kMaximumAddressLength);
}

const CVCharacterSet& CVEmailAddressFormatter::singleAddressCharacters() {
    static const auto* set =
        new CVCharacterSet("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.$%&'*+-/=?@^_{|}~`");
    return *set;
}

void CVEmailAddressFormatter::setAllowsMultipleAddresses(bool allows) {
    allowsMultipleAddresses_ = allows;
    setMaximumLength(allows ? 0 : kMaximumAddressLength);
    setAllowedCharacters(allows ? singleAddressCharacters().adding(", \u00A0") : singleAddressCharacters());
}

bool CVEmailAddressFormatter::validPartialEmailAddress(std::string_view text) {
    if (!isValidUtf8(text)) return false;
    text = trimWhitespace(text);
    if (formatters::containsWhitespace(text) || text.starts_with('@')) return false;
    const std::size_t at = text.find('@');
    const std::string_view local = text.substr(0, at);
    const std::string_view domain = at == text.npos ? std::string_view() : text.substr(at + 1);
    if (domain.find('@') != std::string_view::npos) return false;
    return utf16Length(local) <= kMaximumLocalPart && utf16Length(domain) <= kMaximumDomain;
}

bool CVEmailAddressFormatter::validEmailAddress(std::string_view text) {
    if (!isValidUtf8(text) || utf16Length(text) < kMinimumAddressLength || !validPartialEmailAddress(text))
        return false;
    // White space around the address is not part of its extension: "a@b.c " has a one-letter one.
    text = trimWhitespace(text);
    const std::size_t at = text.find('@');
    const std::size_t dot = text.rfind('.');
    if (at == text.npos || dot == text.npos || dot < at) return false;
    return utf16Length(text.substr(dot + 1)) >= 2 && dot > at + 1;
}

std::vector<std::string_view> CVEmailAddressFormatter::addresses(std::string_view text) const {
    if (allowsMultipleAddresses_) return formatters::split(text, ",");
    return {text};
}

CVEditCheck CVEmailAddressFormatter::isPartialStringValid(std::string_view text) const {
    if (!CVCharacterSetFormatter::isPartialStringValid(text).accepted) return {.accepted = false};
    const auto pieces = addresses(text);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (validEmailAddress(pieces[i])) continue;
        const std::vector<std::string_view> kept(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(i + 1));
        return {.accepted = false, .newEditingString = formatters::join(kept, ",")};
    }
    return {.accepted = validPartialEmailAddress(pieces.back())};
}

CVValueCheck CVEmailAddressFormatter::getObjectValue(std::string_view text) const {
    if (text.empty()) return {.accepted = true};
    std::vector<std::string_view> trimmed;
    for (std::string_view address : addresses(text)) {
        if (!validEmailAddress(address)) return {};
        trimmed.push_back(trimWhitespace(address));
    }
    return {.accepted = true, .value = Value(formatters::join(trimmed, ", ")), .errorDescription = {}};
}

void CVEmailAddressFormatter::encode(KeyedArchiver& archiver) const {
    CVCharacterSetFormatter::encode(archiver);
    // Written as well as read, so that an archived formatter keeps the setting.
    archiver.encode("allowsMultipleAddresses", allowsMultipleAddresses_);
}

std::shared_ptr<const CodedObject> CVEmailAddressFormatter::decode(KeyedUnarchiver& coder) {
    auto formatter = std::make_shared<CVEmailAddressFormatter>();
    formatter->decodeSettings(coder);
    const bool multiple = coder.decodeBool("allowsMultipleAddresses");
    const std::uint64_t decodedMaximum = formatter->maximumLength();
    formatter->setAllowsMultipleAddresses(multiple);
    formatter->setMinimumLength(kMinimumAddressLength);
    if (multiple) formatter->setMaximumLength(decodedMaximum);  // only a single address has a fixed maximum
    return formatter;
}

}  // namespace corvane
