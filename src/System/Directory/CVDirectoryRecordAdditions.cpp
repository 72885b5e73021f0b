#include <CorvaneFoundation/System/Directory/CVDirectoryRecordAdditions.h>

#include <cctype>

namespace corvane {
namespace {

constexpr std::string_view kUserGuidPrefix = "FFFFEEEE-DDDD-CCCC-BBBB-AAAA";
constexpr std::string_view kGroupGuidPrefix = "AAAABBBB-CCCC-DDDD-EEEE-FFFF";
constexpr std::int64_t kLastSystemID = 500;

/// The first value of an attribute, when there is one.
const Value* firstValue(const Dictionary& attributes, std::string_view name) {
    auto found = attributes.find(name);
    if (found == attributes.end()) return nullptr;
    if (const Array* values = found->second.array()) return values->empty() ? nullptr : &values->front();
    return &found->second;
}

std::string firstText(const Dictionary& attributes, std::string_view name) {
    const Value* value = firstValue(attributes, name);
    return value && value->string() ? *value->string() : std::string();
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool hasSystemName(std::string_view name) {
    return startsWith(name, "_") || startsWith(name, "com.tarvik.");
}

bool hasSystemID(const Dictionary& attributes, std::string_view idAttribute) {
    const Value* id = firstValue(attributes, idAttribute);
    return id && id->int64Value() <= kLastSystemID;
}

std::string madeGuid(std::string_view prefix, std::int32_t id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto bits = static_cast<std::uint32_t>(id);
    std::string digits(8, '0');
    for (int i = 7; i >= 0; --i, bits >>= 4) digits[static_cast<std::size_t>(i)] = kHex[bits & 0xF];
    return std::string(prefix) + digits;
}

std::optional<std::int32_t> idFromMadeGuid(std::string_view guid, std::string_view prefix) {
    if (guid.size() != prefix.size() + 8) return std::nullopt;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(guid[i])) != prefix[i]) return std::nullopt;
    }
    std::uint32_t bits = 0;
    for (char c : guid.substr(prefix.size())) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : std::isxdigit(static_cast<unsigned char>(c))
                              ? std::toupper(static_cast<unsigned char>(c)) - 'A' + 10
                              : -1;
        if (digit < 0) return std::nullopt;
        bits = (bits << 4) | static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(bits);
}

}  // namespace

bool isSystemAccount(const Dictionary& attributes) {
    const std::string type = firstText(attributes, kODAttributeTypeRecordType);
    const std::string name = firstText(attributes, kODAttributeTypeRecordName);
    if (type == kODRecordTypeUsers) return hasSystemID(attributes, kODAttributeTypeUniqueID) || hasSystemName(name);
    if (type == kODRecordTypeGroups)
        return hasSystemID(attributes, kODAttributeTypePrimaryGroupID) || hasSystemName(name) || name == "ferrow";
    return false;
}

bool isServiceAccessControlGroup(const Dictionary& attributes) {
    return firstText(attributes, kODAttributeTypeRecordType) == kODRecordTypeGroups &&
           startsWith(firstText(attributes, kODAttributeTypeRecordName), "com.tarvik.access_");
}

std::string guidStringForUniqueID(std::int32_t uniqueID) {
    return madeGuid(kUserGuidPrefix, uniqueID);
}

std::string guidStringForPrimaryGroupID(std::int32_t primaryGroupID) {
    return madeGuid(kGroupGuidPrefix, primaryGroupID);
}

std::optional<std::int32_t> uniqueIDFromMadeGUID(std::string_view guid) {
    return idFromMadeGuid(guid, kUserGuidPrefix);
}

std::optional<std::int32_t> primaryGroupIDFromMadeGUID(std::string_view guid) {
    return idFromMadeGuid(guid, kGroupGuidPrefix);
}

}  // namespace corvane
