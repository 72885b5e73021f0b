#include <CorvaneFoundation/Formatters/CVCharacterSetFormatter.h>
#include <CorvaneFoundation/Formatters/CVDomainNameFormatter.h>
#include <CorvaneFoundation/Formatters/CVEmailAddressFormatter.h>
#include <CorvaneFoundation/Formatters/CVFormatter.h>
#include <CorvaneFoundation/Formatters/CVOrganizationNameFormatter.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include <mutex>

namespace corvane {

CVFormatter::CVFormatter() {
    registerClasses();
}

CVEditCheck CVFormatter::isPartialStringValid(std::string_view) const {
    return {};
}

CVEditCheck CVFormatter::isPartialStringValid(const CVTextEdit& edit) const {
    return isPartialStringValid(edit.proposed);
}

void CVFormatter::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::vector<std::string> formatter = {"NSFormatter", "NSObject"};
        const std::vector<std::string> characterSet = {"CVCharacterSetFormatter", "NSFormatter", "NSObject"};
        ClassRegistry::registerClass("CVCharacterSetFormatter", &CVCharacterSetFormatter::decode, formatter);
        ClassRegistry::registerClass("CVShortNameFormatter", &CVShortNameFormatter::decode, characterSet);
        ClassRegistry::registerClass("CVPhoneNumberFormatter", &CVPhoneNumberFormatter::decode, characterSet);
        ClassRegistry::registerClass("CVDomainNameFormatter", &CVDomainNameFormatter::decode, characterSet);
        ClassRegistry::registerClass("CVEmailAddressFormatter", &CVEmailAddressFormatter::decode, characterSet);
        ClassRegistry::registerClass("CVOrganizationNameFormatter", &CVOrganizationNameFormatter::decode, formatter);
    });
}

}  // namespace corvane
