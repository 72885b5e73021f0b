#include <CorvaneFoundation/Categories/CVObjectClass.h>
#include <CorvaneFoundation/Categories/CVProperty.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <utility>

namespace corvane {

namespace {

/// The type characters of the attribute list, in the order of CVProperty::Type from Char on.
constexpr std::string_view kTypeCharacters = "cislqCISLQfdBv*@#:[{(b^";

/// The platform kinds a declared object class may name.
bool isPlatformClass(std::string_view name) {
    static constexpr std::array<std::string_view, 14> kNames = {
        "NSObject",       "NSString",     "NSMutableString",     "NSNumber", "NSValue", "NSData", "NSDate", "NSArray",
        "NSMutableArray", "NSDictionary", "NSMutableDictionary", "NSSet",    "NSURL",   "NSNull"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

bool isKnownClass(std::string_view name) {
    return isPlatformClass(name) || CVObjectClass::named(name) || ClassRegistry::isRegistered(name);
}

struct PropertyCaches {
    std::mutex lock;
    std::map<std::string, std::vector<CVProperty>, std::less<>> byClass;
    std::map<std::string, std::vector<CVProperty>, std::less<>> byProtocol;
};

PropertyCaches& caches() {
    static auto* instance = new PropertyCaches;  // leaked on purpose: used until the process ends
    return *instance;
}

std::vector<CVProperty> collectClassProperties(std::string_view className) {
    std::vector<CVProperty> properties;
    for (const CVObjectClass* c = CVObjectClass::named(className); c; c = c->superclass())
        for (const auto& field : c->ownFields()) properties.push_back(field.property);
    sortProperties(properties);
    return properties;
}

}  // namespace

CVProperty::CVProperty(std::string_view name, std::string_view attributes) : name_(name) {
    while (!attributes.empty()) {
        const std::size_t comma = attributes.find(',');
        const std::string_view piece = attributes.substr(0, comma);
        attributes = comma == std::string_view::npos ? std::string_view() : attributes.substr(comma + 1);
        if (piece.empty()) continue;
        const std::string_view rest = piece.substr(1);
        switch (piece[0]) {
            case 'T': {
                const std::size_t at = rest.empty() ? std::string_view::npos : kTypeCharacters.find(rest[0]);
                type_ = at == std::string_view::npos ? Unknown : static_cast<Type>(at + 1);
                // T@"Name": the class between the quotation marks, when one of that name exists.
                if (type_ == Object && piece.size() > 4 && piece[2] == '"') {
                    const std::size_t close = piece.find('"', 3);
                    const std::string_view cls = piece.substr(3, close == std::string_view::npos ? close : close - 3);
                    if (isKnownClass(cls)) objectClass_ = std::string(cls);
                }
                break;
            }
            case 'V':
                instanceVariableName_ = std::string(rest);
                break;
            case 'R':
                readOnly_ = true;
                break;
            case 'N':
                nonAtomic_ = true;
                break;
            case 'W':
                weakReference_ = true;
                break;
            case 'G':
                customGetter_ = std::string(rest);
                break;
            case 'S':
                customSetter_ = std::string(rest);
                break;
            case '&':
                association_ = Strong;
                break;
            case 'C':
                association_ = Copy;
                break;
            default:
                break;
        }
    }
}

std::vector<CVProperty> CVProperty::propertiesForClass(std::string_view className) {
    auto& c = caches();
    std::lock_guard guard(c.lock);
    auto at = c.byClass.find(className);
    if (at == c.byClass.end() && !CVObjectClass::named(className)) return {};
    if (at == c.byClass.end()) at = c.byClass.emplace(std::string(className), collectClassProperties(className)).first;
    return at->second;
}

std::vector<CVProperty> CVProperty::propertiesForProtocol(std::string_view protocolName) {
    auto& c = caches();
    std::lock_guard guard(c.lock);
    auto at = c.byProtocol.find(protocolName);
    return at == c.byProtocol.end() ? std::vector<CVProperty>{} : at->second;
}

void CVProperty::declareProtocol(std::string protocolName,
                                 const std::vector<std::pair<std::string, std::string>>& properties) {
    std::vector<CVProperty> parsed;
    parsed.reserve(properties.size());
    for (const auto& [name, attributes] : properties) parsed.emplace_back(name, attributes);
    sortProperties(parsed);
    auto& c = caches();
    std::lock_guard guard(c.lock);
    c.byProtocol[std::move(protocolName)] = std::move(parsed);
}

void sortProperties(std::vector<CVProperty>& properties) {
    std::stable_sort(properties.begin(), properties.end(),
                     [](const CVProperty& a, const CVProperty& b) { return numericCompare(a.name(), b.name()) < 0; });
}

}  // namespace corvane
