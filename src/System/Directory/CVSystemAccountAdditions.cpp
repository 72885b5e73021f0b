#include <CorvaneFoundation/System/Directory/CVDirectoryRecordAdditions.h>
#include <CorvaneFoundation/System/Directory/CVSystemAccountAdditions.h>

#include <algorithm>

namespace corvane {
namespace {

const Value* firstValue(const Dictionary& attributes, std::string_view name) {
    auto found = attributes.find(name);
    if (found == attributes.end()) return nullptr;
    if (const Array* values = found->second.array()) return values->empty() ? nullptr : &values->front();
    return &found->second;
}

bool holdsAll(const Dictionary& attributes, std::initializer_list<std::string_view> names) {
    return std::all_of(names.begin(), names.end(), [&](std::string_view name) { return attributes.contains(name); });
}

Dictionary knownDetails(const DirectoryRecord& record) {
    return record.recordDetails(std::nullopt).value_or(Dictionary{});
}

Dictionary fetchedDetails(const DirectoryRecord& record, std::initializer_list<std::string_view> names) {
    return record.recordDetails(DirectoryAttributeList(names.begin(), names.end())).value_or(Dictionary{});
}

/// The details that hold `names`: the known ones when they do, else those fetched for exactly `names`.
Dictionary detailsHolding(const DirectoryRecord& record, std::initializer_list<std::string_view> names) {
    Dictionary known = knownDetails(record);
    return holdsAll(known, names) ? known : fetchedDetails(record, names);
}

std::optional<std::string> nonEmptyGuid(const Dictionary& attributes) {
    const Value* guid = firstValue(attributes, kODAttributeTypeGUID);
    if (guid && guid->string() && !guid->string()->empty()) return *guid->string();
    return std::nullopt;
}

}  // namespace

bool isSystemAccount(const DirectoryRecord& record) {
    const std::string& type = record.recordType();
    if (type != kODRecordTypeUsers && type != kODRecordTypeGroups) return false;
    const auto id = type == kODRecordTypeUsers ? kODAttributeTypeUniqueID : kODAttributeTypePrimaryGroupID;
    return isSystemAccount(detailsHolding(record, {kODAttributeTypeRecordName, kODAttributeTypeRecordType, id}));
}

bool isServiceAccessControlGroup(const DirectoryRecord& record) {
    return isServiceAccessControlGroup(
        detailsHolding(record, {kODAttributeTypeRecordName, kODAttributeTypeRecordType}));
}

std::optional<std::string> guidString(const DirectoryRecord& record) {
    Dictionary details = knownDetails(record);
    if (auto guid = nonEmptyGuid(details)) return guid;
    const std::string& type = record.recordType();
    if (type != kODRecordTypeUsers && type != kODRecordTypeGroups) {
        const Value* guid = firstValue(details, kODAttributeTypeGUID);
        return guid && guid->string() ? std::optional<std::string>(*guid->string()) : std::nullopt;
    }
    const bool users = type == kODRecordTypeUsers;
    const auto idAttribute = users ? kODAttributeTypeUniqueID : kODAttributeTypePrimaryGroupID;
    if (!details.contains(idAttribute)) {
        details = fetchedDetails(record, {kODAttributeTypeGUID, idAttribute});
        if (auto guid = nonEmptyGuid(details)) return guid;
    }
    const Value* id = firstValue(details, idAttribute);
    const auto value = static_cast<std::int32_t>(id ? id->int64Value() : 0);
    return users ? guidStringForUniqueID(value) : guidStringForPrimaryGroupID(value);
}

}  // namespace corvane
