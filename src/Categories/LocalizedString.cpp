#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Categories/StringNetworkAdditions.h>

#include <CorvaneFoundation/Platform/Bundle.h>

namespace corvane {

std::string CVFoundationLocalizedString(std::string_view key, std::string_view /*comment*/) {
    return Bundle::library().localizedString(key, {}, "Localizable");
}

std::string localizedNetworkInterfaceString(std::string_view name) {
    return Bundle::library().localizedString(name, {}, "LocalizableNetworkInterfaces");
}

}  // namespace corvane
