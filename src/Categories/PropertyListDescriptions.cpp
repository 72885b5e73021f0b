#include <CorvaneFoundation/Categories/ArrayAdditions.h>
#include <CorvaneFoundation/Categories/DictionaryAdditions.h>

#include <CorvaneFoundation/Platform/PropertyList.h>

namespace corvane {
namespace {

std::string xmlText(const Value& value) {
    auto bytes = writePropertyList(value, PropertyListFormat::Xml);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace

std::string xmlDescription(const Dictionary& dict) {
    return xmlText(Value(dict));
}

std::string xmlDescription(const Array& array) {
    return xmlText(Value(array));
}

Result<Value> dictionaryWithXMLDescription(std::string_view text) {
    return readPropertyList(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace corvane
