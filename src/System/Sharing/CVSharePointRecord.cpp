/*
 * Keeps the settings of one share point in a property dictionary keyed by object keys, and
 * translates them to and from directory attributes. One table pairs each known object key with its
 * directory key and value type, and the lookups and both directory conversions work from it. Keys
 * outside the table are kept under their own names. The NFS export is held apart from the
 * properties as a record of its own, which only the plain dictionary form carries. The "set"
 * methods clear everything and then call their "add" counterparts, which merge.
 */
#include <CorvaneFoundation/System/Sharing/CVSharePointRecord.h>

#include <CorvaneFoundation/Platform/Format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

namespace corvane {
namespace {

using Type = CVSharePointRecord::AttributeType;

constexpr std::string_view kIdentifierKey = "_id_";
constexpr std::string_view kNFSExportKey = "nfsExportRecord";

// Each row holds the object key, the directory key and the type that steers dsText() and
// settingOf(). Both key columns must stay free of duplicates, since the searches stop at the first
// match.
const std::vector<CVSharePointRecord::Attribute> kAttributes = {
    {"name", "dsAttrTypeStandard:RecordName", Type::String},
    {"path", "dsAttrTypeNative:directory_path", Type::String},
    {"mountedOnPath", "dsAttrTypeNative:mounted_on_path", Type::String},
    {"smbIsShared", "dsAttrTypeNative:smb_shared", Type::Bool},
    {"smbIsGuestAccessEnabled", "dsAttrTypeNative:smb_guestaccess", Type::Bool},
    {"smbName", "dsAttrTypeNative:smb_name", Type::String},
    {"smbUseOplocks", "dsAttrTypeNative:smb_oplocks", Type::Bool},
    {"smbUseStrictLocking", "dsAttrTypeNative:smb_strictlocking", Type::Bool},
    {"smbNTFSStreamsEnabled", "dsAttrTypeNative:smb_ntfs_streams", Type::Bool},
    {"smbInheritPermissions", "dsAttrTypeNative:smb_inherit_permissions", Type::Bool},
    {"smbDirectoryMask", "dsAttrTypeNative:smb_directorymask", Type::String},
    {"smbCreateMask", "dsAttrTypeNative:smb_createmask", Type::String},
    {"smbEncrypted", "dsAttrTypeNative:smb_sealed", Type::Bool},
    {"afpIsShared", "dsAttrTypeNative:afp_shared", Type::Bool},
    {"afpIsGuestAccessEnabled", "dsAttrTypeNative:afp_guestaccess", Type::Bool},
    {"afpName", "dsAttrTypeNative:afp_name", Type::String},
    {"afpUseParentOwner", "dsAttrTypeNative:afp_use_parent_owner", Type::Bool},
    {"afpUseParentPrivs", "dsAttrTypeNative:afp_use_parent_privs", Type::Bool},
    {"webDAVIsShared", "dsAttrTypeNative:webdav_shared", Type::Bool},
    {"webDAVIsGuestAccessEnabled", "dsAttrTypeNative:webdav_guestaccess", Type::Bool},
    {"webDAVName", "dsAttrTypeNative:webdav_name", Type::String},
    {"ftpIsShared", "dsAttrTypeNative:ftp_shared", Type::Bool},
    {"ftpIsGuestAccessEnabled", "dsAttrTypeNative:ftp_guestaccess", Type::Bool},
    {"ftpName", "dsAttrTypeNative:ftp_name", Type::String},
    {"automountRecordName", "dsAttrTypeNative:amt_rec_name", Type::String},
    {"automountHasMount", "dsAttrTypeNative:amt_is_automounted", Type::Bool},
    {"automountMountPath", "dsAttrTypeNative:amt_static_mount_path", Type::String},
    {"automountDSPath", "dsAttrTypeNative:amt_ds_path", Type::String},
    {"automountFileSystemType", "dsAttrTypeNative:amt_file_system", Type::Int},
};

/// Directory attributes that describe the record's place, not the share point.
constexpr std::string_view kSkippedDSKeys[] = {"dsAttrTypeStandard:TarvikMetaNodeLocation",
                                               "dsAttrTypeStandard:RecordType"};

// Returns a pointer into the table, or null for an unknown key, which callers have to check.
const CVSharePointRecord::Attribute* attributeForObjectKey(std::string_view key) {
    for (const auto& attribute : kAttributes)
        if (attribute.objectKey == key) return &attribute;
    return nullptr;
}

const CVSharePointRecord::Attribute* attributeForDSKey(std::string_view key) {
    for (const auto& attribute : kAttributes)
        if (attribute.dsKey == key) return &attribute;
    return nullptr;
}

/// A setting as a directory text; none for a value that the directory form does not carry.
std::optional<std::string> dsText(const Value& value, Type type) {
    switch (type) {
        case Type::Bool:
            // A flag always yields a text: anything but a true number, even a text, becomes "0".
            return std::string(value.isNumber() && value.boolValue() ? "1" : "0");
        case Type::Int:
            if (value.isNumber()) return format("%@", value.int64Value());
            break;
        case Type::String:
            break;
    }
    // Reached by text settings and by an integer setting that holds no number. A text passes
    // through unchanged; a number stored under a text key gives none.
    if (value.isString()) return *value.string();
    return std::nullopt;
}

/// A directory text as a setting of `type`.
Value settingOf(const Value& value, Type type) {
    // Values that are not text, such as longer arrays, are kept as they came.
    if (!value.isString()) return value;
    const std::string& text = *value.string();
    switch (type) {
        case Type::Bool:
            // Only the exact text "1" is true; "true" or "01" gives false.
            return text == "1";
        case Type::Int: {
            // The result stays 0 if the text does not start with a number or the number does not
            // fit. Parsing stops at the first character that is no digit, so "12abc" gives 12.
            std::int64_t number = 0;
            std::from_chars(text.data(), text.data() + text.size(), number);
            return number;
        }
        case Type::String:
            break;
    }
    return value;
}

}  // namespace

// ---- The table

const std::vector<CVSharePointRecord::Attribute>& CVSharePointRecord::attributes() {
    return kAttributes;
}

const Array& CVSharePointRecord::objectKeyToDsKeyMappings() {
    // Built once, on the first call, as a flat list in which each object key is followed by its
    // directory key: element 0 is "name" and element 1 its directory name.
    static const Array mappings = [] {
        Array flat;
        for (const auto& attribute : kAttributes) {
            flat.emplace_back(attribute.objectKey);
            flat.emplace_back(attribute.dsKey);
        }
        return flat;
    }();
    return mappings;
}

std::optional<std::string> CVSharePointRecord::dsKeyForObjectKey(std::string_view objectKey) {
    if (const auto* attribute = attributeForObjectKey(objectKey)) return std::string(attribute->dsKey);
    return std::nullopt;
}

std::optional<std::string> CVSharePointRecord::objectKeyForDsKey(std::string_view dsKey) {
    if (const auto* attribute = attributeForDSKey(dsKey)) return std::string(attribute->objectKey);
    return std::nullopt;
}

std::optional<std::string> CVSharePointRecord::typeForObjectKey(std::string_view objectKey) {
    const auto* attribute = attributeForObjectKey(objectKey);
    if (!attribute) return std::nullopt;
    switch (attribute->type) {
        case Type::String:
            return "String";
        case Type::Bool:
            return "Bool";
        case Type::Int:
            return "Int";
    }
    return std::nullopt;
}

// ---- Construction and properties

CVSharePointRecord CVSharePointRecord::recordWithDictionary(const Dictionary& dictionary) {
    CVSharePointRecord record;
    record.setAttributesFromDictionary(dictionary);
    return record;
}

CVSharePointRecord CVSharePointRecord::recordWithDSDictionary(const Dictionary& dsDictionary) {
    CVSharePointRecord record;
    record.setAttributesFromDSDictionary(dsDictionary);
    return record;
}

// A value of another kind is reported like a missing one, while an empty text is returned as it
// is.
std::optional<std::string> CVSharePointRecord::text(std::string_view key) const {
    const auto it = properties_.find(key);
    if (it == properties_.end() || !it->second.isString()) return std::nullopt;
    return *it->second.string();
}

// Passing none removes the key, so it also disappears from the dictionary forms; an empty text is
// stored.
void CVSharePointRecord::setText(std::string_view key, std::optional<std::string> value) {
    if (value)
        properties_.insert_or_assign(std::string(key), std::move(*value));
    else if (const auto it = properties_.find(key); it != properties_.end())
        properties_.erase(it);
}

bool CVSharePointRecord::flag(std::string_view key) const {
    const auto it = properties_.find(key);
    // A missing key and a value that is no number both read as false.
    return it != properties_.end() && it->second.isNumber() && it->second.boolValue();
}

// False is stored, not erased, so a flag from the table that was switched off still reaches the
// directory as "0".
void CVSharePointRecord::setFlag(std::string_view key, bool value) {
    properties_.insert_or_assign(std::string(key), value);
}

std::int32_t CVSharePointRecord::automountFileSystemType() const {
    const auto it = properties_.find("automountFileSystemType");
    // 0 stands for a missing value as well as for a stored 0.
    if (it == properties_.end() || !it->second.isNumber()) return 0;
    // Keeps the low 32 bits of a larger number: 4294967297 comes back as 1.
    return static_cast<std::int32_t>(it->second.int64Value());
}

void CVSharePointRecord::setAutomountFileSystemType(std::int32_t type) {
    properties_.insert_or_assign("automountFileSystemType", type);
}

// Falls back from the explicit identifier to the path and then to the name. The fallbacks are
// worked out on each call, so they follow later changes.
std::optional<std::string> CVSharePointRecord::identifier() const {
    if (auto id = text(kIdentifierKey)) return id;
    if (auto folder = path()) return folder;
    return name();
}

// Orders by identifier, with a missing one treated as empty and therefore first. Only the sign of
// the result has a meaning.
int CVSharePointRecord::compare(const CVSharePointRecord& other) const {
    return identifier().value_or(std::string()).compare(other.identifier().value_or(std::string()));
}

// ---- Dictionary form

Dictionary CVSharePointRecord::dictionary() const {
    Dictionary dict = properties_;
    // Writes the identifier even if it is a fallback. A record read from this dictionary then has
    // it as an explicit one, which no longer follows its path or name.
    if (auto id = identifier()) dict.insert_or_assign(std::string(kIdentifierKey), *id);
    Array exports;
    // The export is wrapped in an array, and the key is present even without an export, then with
    // an empty array.
    if (nfsExportRecord_) exports.emplace_back(nfsExportRecord_->dictionary());
    dict.insert_or_assign(std::string(kNFSExportKey), std::move(exports));
    return dict;
}

void CVSharePointRecord::addAttributesFromDictionary(const Dictionary& dictionary) {
    // Copies all entries, known or not, over those already stored; keys that are not mentioned
    // keep their values.
    for (const auto& [key, value] : dictionary) properties_.insert_or_assign(key, value);
    if (const auto it = properties_.find(kNFSExportKey); it != properties_.end()) {
        const Array* exports = it->second.array();
        // Only the last element counts. If the array is empty or that element is no dictionary, an
        // export that the record already has stays in place.
        if (exports && !exports->empty() && exports->back().isDictionary())
            nfsExportRecord_ = CVNFSExportRecord::recordWithDictionary(*exports->back().dictionary());
        // The export must not remain among the properties as a second copy. The erase comes last
        // because `exports` points into this entry.
        properties_.erase(it);
    }
}

void CVSharePointRecord::setAttributesFromDictionary(const Dictionary& dictionary) {
    removeAllAttributes();
    addAttributesFromDictionary(dictionary);
}

void CVSharePointRecord::removeAllAttributes() {
    properties_.clear();
    // The export lives outside the properties, so it has to be dropped separately.
    nfsExportRecord_.reset();
}

// ---- Directory form

Dictionary CVSharePointRecord::dsDictionary() {
    // Passes the current answer back through the setter before the properties are walked, so that
    // anything the setter stores there is seen by the loop.
    setIndexingEnabled(isIndexingEnabled());
    Dictionary dict;
    for (const auto& [key, value] : properties_) {
        // The identifier belongs to the plain dictionary form only.
        if (key == kIdentifierKey) continue;
        const auto* attribute = attributeForObjectKey(key);
        // Known settings are turned into text by their type, so a true "smbIsShared" is written as
        // "1" under its directory key. Unknown keys keep their name and are written only if they
        // hold a text.
        std::optional<std::string> text = attribute
                                              ? dsText(value, attribute->type)
                                              : (value.isString() ? std::optional(*value.string()) : std::nullopt);
        if (text) dict.insert_or_assign(std::string(attribute ? attribute->dsKey : key), std::move(*text));
    }
    return dict;
}

void CVSharePointRecord::addAttributesFromDSDictionary(const Dictionary& dsDictionary) {
    for (const auto& [key, raw] : dsDictionary) {
        if (std::find(std::begin(kSkippedDSKeys), std::end(kSkippedDSKeys), key) != std::end(kSkippedDSKeys)) continue;
        // An array of one element is unwrapped, since the properties hold single values. Empty and
        // longer arrays are kept whole.
        const Value& value = raw.isArray() && raw.array()->size() == 1 ? raw.array()->front() : raw;
        // Known keys are renamed and converted by type, so "1" for a flag is stored as true.
        // Others are stored unchanged, and dsDictionary() can write their texts out again.
        if (const auto* attribute = attributeForDSKey(key))
            properties_.insert_or_assign(std::string(attribute->objectKey), settingOf(value, attribute->type));
        else
            properties_.insert_or_assign(key, value);
    }
    // Makes the path absolute: "a/b" becomes "/a/b" and an empty text becomes "/". A path that
    // already has its slash is left alone, so repeated reading adds no second one.
    if (auto folder = automountDSPath(); folder && !folder->starts_with('/'))
        setAutomountDSPath(format("/%@", *folder));
}

void CVSharePointRecord::setAttributesFromDSDictionary(const Dictionary& dsDictionary) {
    removeAllAttributes();
    addAttributesFromDSDictionary(dsDictionary);
}

}  // namespace corvane
