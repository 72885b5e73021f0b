// Feeds arbitrary texts to every formatter's checks and conversions. The first byte picks the
// settings; the rest is the text, also split at a cursor position for the edit checks. Whatever the
// full address checks accept, inet_pton must accept too (prefix lengths and IPv4 leading zeros aside).
#include <CorvaneFoundation/Formatters/CVCharacterSetFormatter.h>
#include <CorvaneFoundation/Formatters/CVDomainNameFormatter.h>
#include <CorvaneFoundation/Formatters/CVEmailAddressFormatter.h>
#include <CorvaneFoundation/Formatters/CVOrganizationNameFormatter.h>
#include <CorvaneFoundation/Formatters/CVDecimalFormatter.h>
#include <CorvaneFoundation/Formatters/CVEthernetAddressFormatter.h>
#include <CorvaneFoundation/Formatters/CVIntegerFormatter.h>
#include <CorvaneFoundation/Formatters/CVNetworkAddressFormatter.h>
#include <CorvaneFoundation/Formatters/CVTimeIntervalFormatter.h>
#include <CorvaneFoundation/Formatters/CVURLFormatter.h>
#include <CorvaneFoundation/Formatters/CVValueTransformer.h>

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace corvane;

namespace {

// Each run builds a fresh set of formatters, puts the text through both partial-string checks of
// each one, then converts it to a value and back. Those results are dropped, so such calls can
// only fail by crashing. The address check is the exception: it compares verdicts and traps on a
// disagreement. One settings byte serves everything, so its bits are shared: bit 1, for example,
// turns on port suffixes for domain names and network addresses, and the mask restriction in the
// IPv4 check.
std::vector<std::shared_ptr<CVFormatter>> formatters(std::uint8_t settings) {
    auto domain = std::make_shared<CVDomainNameFormatter>();
    domain->setAllowsMultipleValues(settings & 1);
    domain->setAllowsPortSuffix(settings & 2);
    domain->setAllowsWildcardDomains(settings & 4);
    auto email = std::make_shared<CVEmailAddressFormatter>();
    email->setAllowsMultipleAddresses(settings & 8);
    // The top four bits give a length from 0 to 15, and the lowest of them is also the byte-limit
    // flag below, so bytes are counted exactly when the length is odd: 0x35 gives length 3,
    // counted in bytes.
    auto characters = std::make_shared<CVCharacterSetFormatter>(CVCharacterSet("abc\u00E4"), settings >> 4);
    characters->setLengthIsLimitedByBytes(settings & 16);
    auto network = std::make_shared<CVNetworkAddressFormatter>();
    network->setAllowsDomainNames(settings & 1);
    network->setAllowsPortSuffix(settings & 2);
    network->setAllowsCIDRNotation(settings & 4);
    auto url = std::make_shared<CVURLFormatter>();
    url->setEscapesInvalidCharacters(settings & 8);
    auto time = std::make_shared<CVTimeIntervalFormatter>();
    return {domain,
            email,
            characters,
            std::make_shared<CVShortNameFormatter>(),
            std::make_shared<CVPhoneNumberFormatter>(),
            std::make_shared<CVOrganizationNameFormatter>(),
            std::make_shared<CVEthernetAddressFormatter>(),
            std::make_shared<CVIPPortFormatter>(),
            network,
            url,
            std::make_shared<CVIntegerFormatter>(-static_cast<std::int64_t>(settings) * 1000, settings),
            std::make_shared<CVDecimalFormatter>(-0.5, settings / 4.0),
            time};
}

/// `text` without its prefix length and, for IPv4, without the leading zeros of its parts.
std::string forInetPton(std::string_view text, bool ipv4) {
    text = text.substr(0, text.find('/'));
    if (!ipv4) return std::string(text);
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool partStart = at == 0 || text[at - 1] == '.';
        // Drop each leading zero that another digit of the same part follows.
        if (partStart)
            while (text[at] == '0' && at + 1 < text.size() && text[at + 1] != '.') ++at;
        out += text[at];
    }
    return out;
}

// The comparison runs one way: a text that a formatter refuses is never held against inet_pton.
void checkAgainstInetPton(std::string_view text, std::uint8_t settings) {
    // inet_pton refuses an empty string, so a formatter that accepts an empty field must not reach
    // the comparison.
    if (text.empty()) return;
    // Sixteen bytes hold an IPv6 address; an IPv4 one fills only four.
    unsigned char bytes[16];
    CVIPv4AddressFormatter ipv4;
    ipv4.setAllowsCIDRNotation(settings & 1);
    ipv4.setRestrictsToMask(settings & 2);
    if (ipv4.getObjectValue(text).accepted && inet_pton(AF_INET, forInetPton(text, true).c_str(), bytes) != 1)
        __builtin_trap();
    CVIPv6AddressFormatter ipv6;
    ipv6.setAllowsCIDRNotation(settings & 1);
    if (ipv6.getObjectValue(text).accepted && inet_pton(AF_INET6, forInetPton(text, false).c_str(), bytes) != 1)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The settings byte must exist before it is read, and size - 1 would wrap round at zero.
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // The added one lets the cursor stand at the end and avoids a division by zero for empty text:
    // with three characters, byte 7 gives 7 % 4 = 3.
    const std::size_t cursor = data[0] % (text.size() + 1);
    for (const auto& f : formatters(data[0])) {
        (void)f->isPartialStringValid(text);
        (void)f->isPartialStringValid(
            CVTextEdit{.proposed = text, .proposedSelectionLocation = cursor, .original = text.substr(0, cursor)});
        // The value goes on to be formatted even when the check refused the text.
        const CVValueCheck check = f->getObjectValue(text);
        (void)f->stringForObjectValue(check.value);
    }
    (void)CVTimeIntervalFormatter().stringForObjectValue(Value(static_cast<std::int64_t>(data[0]) * 3677));
    // Here the input serves as the format itself, not as the text to be read.
    CVTimeIntervalFormatter custom;
    custom.setFormat(std::string(text));
    (void)custom.stringForObjectValue(Value(static_cast<std::int64_t>(data[0]) * 86399));
    checkAgainstInetPton(text, data[0]);
    (void)CVCommaSeparatedListTransformer().reverseTransformedValue(Value(text));
    (void)CVNumberToStringTransformer().reverseTransformedValue(Value(text));
    return 0;
}
