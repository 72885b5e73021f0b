#include <CorvaneFoundation/Formatters/CVCharacterSetFormatter.h>
#include <CorvaneFoundation/Formatters/CVDecimalFormatter.h>
#include <CorvaneFoundation/Formatters/CVDomainNameFormatter.h>
#include <CorvaneFoundation/Formatters/CVEmailAddressFormatter.h>
#include <CorvaneFoundation/Formatters/CVEthernetAddressFormatter.h>
#include <CorvaneFoundation/Formatters/CVFormatter.h>
#include <CorvaneFoundation/Formatters/CVIntegerFormatter.h>
#include <CorvaneFoundation/Formatters/CVNetworkAddressFormatter.h>
#include <CorvaneFoundation/Formatters/CVOrganizationNameFormatter.h>
#include <CorvaneFoundation/Formatters/CVTimeIntervalFormatter.h>
#include <CorvaneFoundation/Formatters/CVURLFormatter.h>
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

        const std::vector<std::string> ipv4 = {"CVIPv4AddressFormatter", "NSFormatter", "NSObject"};
        const std::vector<std::string> number = {"NSNumberFormatter", "NSFormatter", "NSObject"};
        ClassRegistry::registerClass("CVEthernetAddressFormatter", &CVEthernetAddressFormatter::decode, formatter);
        ClassRegistry::registerClass("CVIPv4AddressFormatter", &CVIPv4AddressFormatter::decode, formatter);
        ClassRegistry::registerClass("CVIPv4SubnetFormatter", &CVIPv4SubnetFormatter::decode, ipv4);
        ClassRegistry::registerClass("CVIPv6AddressFormatter", &CVIPv6AddressFormatter::decode, formatter);
        ClassRegistry::registerClass("CVIPPortFormatter", &CVIPPortFormatter::decode, number);
        ClassRegistry::registerClass("CVURLFormatter", &CVURLFormatter::decode, formatter);
        ClassRegistry::registerClass("CVNetworkAddressFormatter", &CVNetworkAddressFormatter::decode, formatter);

        ClassRegistry::registerClass("CVIntegerFormatter", &CVIntegerFormatter::decode, formatter);
        ClassRegistry::registerClass("CVDecimalFormatter", &CVDecimalFormatter::decode, formatter);
        ClassRegistry::registerClass("CVTimeIntervalFormatter", &CVTimeIntervalFormatter::decode, formatter);
    });
}

}  // namespace corvane
