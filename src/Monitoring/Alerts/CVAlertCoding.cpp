#include <CorvaneFoundation/Monitoring/Alerts/CVAlertCoding.h>
#include <CorvaneFoundation/Platform/PropertyList.h>

namespace corvane {

void encodeDictionary(KeyedArchiver& archiver, const Dictionary& dictionary, std::string_view key) {
    if (auto bytes = writePropertyList(Value(dictionary), PropertyListFormat::Binary)) archiver.encode(key, *bytes);
}

std::optional<Dictionary> decodeDictionary(KeyedUnarchiver& coder, std::string_view key) {
    auto value = coder.decode(key);
    const auto* bytes = value.data();
    if (!bytes) return std::nullopt;
    auto plist = readPropertyList(*bytes);
    if (!plist || !plist->dictionary()) return std::nullopt;
    return *plist->dictionary();
}

}  // namespace corvane
