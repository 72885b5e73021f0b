/*
 * Checks text as URLs with one of a configured set of protocols, and archives that set.
 * isPartialStringValid judges text while it is typed and is content with a beginning;
 * getObjectValue runs it first, then demands a whole protocol, escapes if asked to and checks each
 * character. stringForObjectValue sends a stored string through getObjectValue, so shown and
 * entered texts obey the same rules. Schemes are compared in lower case on both sides.
 */
#include <CorvaneFoundation/Formatters/CVURLFormatter.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include "Formatters/FormatterText.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr std::string_view kSeparator = "://";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// The characters that may stand in a URL as they are: unreserved and reserved ones.
bool standsInUrl(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Works byte by byte, so a character of several UTF-8 bytes becomes several escapes: "é" (C3 A9)
// gives "%C3%A9". A "%" would itself become "%25", which is why the caller keeps texts that hold
// one away from here.
std::string percentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        if (standsInUrl(c)) {
            encoded += c;
        } else {
            // Without the cast a byte from 0x80 up could be negative and index kHex out of bounds.
            const auto byte = static_cast<unsigned char>(c);
            encoded += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        }
    }
    return encoded;
}

/// The text parses as a URL: only characters that stand in one, and every "%" starts an escape.
bool isUrlText(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Both digits must lie inside the text: "%4" at the end fails because i + 2 equals the
            // size.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
            i += 2;
        } else if (!standsInUrl(text[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string CVURLFormatter::validProtocolsString() const {
    std::vector<std::string_view> sorted(validProtocols_.begin(), validProtocols_.end());
    return formatters::join(sorted, " ");
}

// Replaces the earlier protocols. Doubled spaces leave empty pieces, which are dropped. An empty
// text leaves no protocol, and then isPartialStringValid refuses all but the empty text.
void CVURLFormatter::setValidProtocolsString(std::string_view text) {
    validProtocols_.clear();
    for (std::string_view protocol : formatters::split(text, " "))
        if (!protocol.empty()) validProtocols_.emplace(protocol);
}

CVEditCheck CVURLFormatter::isPartialStringValid(std::string_view text) const {
    if (text.empty()) return {};
    if (!isValidUtf8(text)) return {.accepted = false};
    const std::size_t colon = text.find(':');
    const std::string scheme = toLower(text.substr(0, colon));
    // The first protocol that the scheme part begins decides.
    const auto protocol = std::find_if(validProtocols_.begin(), validProtocols_.end(),
                                       [&](const std::string& p) { return toLower(p).starts_with(scheme); });
    if (protocol == validProtocols_.end()) return {.accepted = false};
    if (colon == text.npos) return {};
    // Compares at most three characters from the colon: "http:/" gives ":/", a beginning of "://",
    // and passes, while "http:x" gives ":x" and fails.
    return {.accepted = kSeparator.starts_with(text.substr(colon, kSeparator.size()))};
}

CVValueCheck CVURLFormatter::getObjectValue(std::string_view text) const {
    if (text.empty()) return {.accepted = true};
    if (!isPartialStringValid(text).accepted) return {};
    const std::string lower = toLower(text);
    // The typing check also passes a mere "ht", so the whole protocol with its "://" is required
    // here.
    const bool hasProtocol = std::any_of(validProtocols_.begin(), validProtocols_.end(), [&](const std::string& p) {
        return lower.starts_with(format("%@://", toLower(p)));
    });
    if (!hasProtocol) return {};
    std::string url(text);
    // A text with a "%" counts as escaped already; encoding it again would turn "%20" into
    // "%2520". Trimming happens only on this path.
    if (escapesInvalidCharacters_ && text.find('%') == text.npos)
        url = percentEncoded(formatters::trimWhitespace(text));
    if (!isUrlText(url)) return {};
    return {.accepted = true, .value = Value(url), .errorDescription = {}};
}

std::optional<std::string> CVURLFormatter::stringForObjectValue(const Value& value) const {
    if (!value.isString()) return std::nullopt;
    CVValueCheck check = getObjectValue(*value.string());
    // Acceptance alone does not promise a string: an empty text is accepted with no value set.
    if (!check.accepted || !check.value.isString()) return std::nullopt;
    return *check.value.string();
}

void CVURLFormatter::encode(KeyedArchiver& archiver) const {
    ValueSet protocols;
    for (const std::string& protocol : validProtocols_) protocols.insert(Value(protocol));
    archiver.encode("escapesInvalidCharacters", escapesInvalidCharacters_);
    archiver.encode("validProtocols", Value(std::move(protocols)));
}

std::shared_ptr<const CodedObject> CVURLFormatter::decode(KeyedUnarchiver& coder) {
    auto formatter = std::make_shared<CVURLFormatter>();
    formatter->escapesInvalidCharacters_ = coder.decodeBool("escapesInvalidCharacters");
    // `set` points into `protocols`, which lives until the end of the if statement. When no set
    // was archived, the protocols from the constructor stay.
    if (const Value protocols = coder.decode("validProtocols", {"NSSet", "NSMutableSet", "NSString"});
        const ValueSet* set = protocols.set()) {
        formatter->validProtocols_.clear();
        for (const Value& protocol : *set)
            if (protocol.isString()) formatter->validProtocols_.insert(*protocol.string());
    }
    return formatter;
}

}  // namespace corvane
