// Feeds arbitrary texts to every formatter's checks and conversions. The first byte picks the
// settings; the rest is the text, also split at a cursor position for the edit checks.
#include <CorvaneFoundation/Formatters/CVCharacterSetFormatter.h>
#include <CorvaneFoundation/Formatters/CVDomainNameFormatter.h>
#include <CorvaneFoundation/Formatters/CVEmailAddressFormatter.h>
#include <CorvaneFoundation/Formatters/CVOrganizationNameFormatter.h>
#include <CorvaneFoundation/Formatters/CVValueTransformer.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

using namespace corvane;

namespace {

std::vector<std::shared_ptr<CVFormatter>> formatters(std::uint8_t settings) {
    auto domain = std::make_shared<CVDomainNameFormatter>();
    domain->setAllowsMultipleValues(settings & 1);
    domain->setAllowsPortSuffix(settings & 2);
    domain->setAllowsWildcardDomains(settings & 4);
    auto email = std::make_shared<CVEmailAddressFormatter>();
    email->setAllowsMultipleAddresses(settings & 8);
    auto characters = std::make_shared<CVCharacterSetFormatter>(CVCharacterSet("abc\u00E4"), settings >> 4);
    characters->setLengthIsLimitedByBytes(settings & 16);
    return {domain,
            email,
            characters,
            std::make_shared<CVShortNameFormatter>(),
            std::make_shared<CVPhoneNumberFormatter>(),
            std::make_shared<CVOrganizationNameFormatter>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cursor = data[0] % (text.size() + 1);
    for (const auto& f : formatters(data[0])) {
        (void)f->isPartialStringValid(text);
        (void)f->isPartialStringValid(
            CVTextEdit{.proposed = text, .proposedSelectionLocation = cursor, .original = text.substr(0, cursor)});
        const CVValueCheck check = f->getObjectValue(text);
        (void)f->stringForObjectValue(check.value);
    }
    (void)CVCommaSeparatedListTransformer().reverseTransformedValue(Value(text));
    (void)CVNumberToStringTransformer().reverseTransformedValue(Value(text));
    return 0;
}
