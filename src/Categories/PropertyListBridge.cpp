#include <CorvaneFoundation/Categories/PropertyListBridge.h>

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/PropertyList.h>

namespace corvane {
namespace {

/// The kinds that cross as they are.
bool isPlainLeaf(const Value& value) {
    return value.isString() || value.isNumber() || value.isDate() || value.isData();
}

[[noreturn]] void raise(std::string reason, const Error& error) {
    throw Exception(std::string(kGenericException), std::move(reason), {{"NSUnderlyingError", error.description()}});
}

/// True when `data` is a keyed archive at all: a property list with the
/// archive's object table and top.
Result<void> opensAsArchive(const Bytes& data) {
    auto plist = readPropertyList(data);
    if (!plist) return fail(plist.error());
    const Value* archiver = plist->find("$archiver");
    if (!archiver || *archiver != Value("NSKeyedArchiver") || !plist->find("$objects") || !plist->find("$top"))
        return fail(Error::withDescription(std::string(kCocoaErrorDomain), 4864,
                                           "The data isn’t in the keyed archive format."));
    return {};
}

/// A listed entry's object, or null when it is not of an allowed class or does
/// not decode.
std::optional<Value> decodeListed(const Bytes& data) {
    if (auto opened = opensAsArchive(data); !opened) raise("failed to create unarchiver due to error", opened.error());
    auto object = KeyedUnarchiver::unarchive(data, CVSecureCodingClasses());
    if (!object) return std::nullopt;
    return std::move(*object);
}

/// The root of a marker's archive, which must be of `className`.
Value decodeMarker(const Value& marker, std::string_view className, const char* reason) {
    const Bytes* data = marker.data();
    if (!data) raise(reason, Error::withDescription(std::string(kCocoaErrorDomain), 4864, "The list is no data."));
    auto decoded = KeyedUnarchiver::unarchive(*data, ClassNames{std::string(className)});
    if (!decoded) raise(reason, decoded.error());
    return std::move(*decoded);
}

bool isIndexMarker(const Value& element) {
    const Array* marker = element.array();
    return marker && !marker->empty() && marker->front() == Value(kArchivedIndexesMarker) && marker->front().isString();
}

}  // namespace

Dictionary propertyListDictionary(const Dictionary& dict) {
    Dictionary result;
    ValueSet listed;
    for (const auto& [key, value] : dict) {
        if (isPlainLeaf(value)) {
            result.emplace(key, value);
        } else if (const auto* inner = value.dictionary()) {
            result.emplace(key, propertyListDictionary(*inner));
        } else if (const auto* array = value.array()) {
            result.emplace(key, propertyListArray(*array));
        } else if (auto archived = KeyedArchiver::archive(value)) {
            result.emplace(key, std::move(*archived));
            listed.insert(Value(key));
        } else {
            consoleLogFormat("Cannot make object %@ for key %@ property list compatible!", value, key);
        }
    }
    if (listed.empty()) return result;
    if (auto keys = KeyedArchiver::archive(Value(listed))) {
        result.insert_or_assign(std::string(kArchivedKeysKey), std::move(*keys));
    } else {
        // Without their list the archives would read back as plain data: leave them
        // out instead.
        for (const auto& key : listed) {
            consoleLogFormat("Cannot make object %@ for key %@ property list compatible!",
                             dict.find(*key.string())->second, key);
            result.erase(*key.string());
        }
    }
    return result;
}

Array propertyListArray(const Array& array) {
    const KeyedArchiver::Options secure = {.requiresSecureCoding = true};
    Array result;
    IndexSet listed;
    for (const auto& element : array) {
        if (isPlainLeaf(element)) {
            result.push_back(element);
        } else if (const auto* dict = element.dictionary()) {
            result.emplace_back(propertyListDictionary(*dict));
        } else if (const auto* inner = element.array()) {
            result.emplace_back(propertyListArray(*inner));
        } else if (auto archived = KeyedArchiver::archive(element, secure)) {
            listed.insert(result.size());
            result.emplace_back(std::move(*archived));
        } else {
            consoleLogFormat("Cannot make object %@ property list compatible!", element);
        }
    }
    if (listed.empty()) return result;
    if (auto indexes = KeyedArchiver::archive(Value(listed), secure)) {
        result.emplace_back(Array{Value(kArchivedIndexesMarker), std::move(*indexes)});
        return result;
    }
    // Without their list the archives would read back as plain data: leave them
    // out instead.
    Array unlisted;
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (!listed.contains(i)) unlisted.push_back(std::move(result[i]));
    }
    consoleLogFormat("Cannot make object %@ property list compatible!", Value(listed));
    return unlisted;
}

Dictionary dictionaryWithPropertyListDictionary(const Dictionary& dict) {
    ValueSet listed;
    if (const auto marker = dict.find(kArchivedKeysKey); marker != dict.end()) {
        const Value keys = decodeMarker(marker->second, "NSSet", "failed to create keys unarchiver due to error");
        if (const auto* set = keys.set()) listed = *set;
    }
    Dictionary result;
    for (const auto& [key, value] : dict) {
        if (key == kArchivedKeysKey) continue;
        if (const auto* data = value.data(); data && listed.contains(Value(key))) {
            if (auto object = decodeListed(*data)) result.emplace(key, std::move(*object));
        } else if (const auto* inner = value.dictionary()) {
            result.emplace(key, dictionaryWithPropertyListDictionary(*inner));
        } else if (const auto* array = value.array()) {
            result.emplace(key, arrayWithPropertyListArray(*array));
        } else {
            result.emplace(key, value);
        }
    }
    return result;
}

Array arrayWithPropertyListArray(const Array& array) {
    std::size_t count = array.size();
    IndexSet listed;
    if (count > 0 && isIndexMarker(array.back())) {
        --count;
        const Array& marker = *array.back().array();
        const Value none;
        const Value indexes = decodeMarker(marker.size() > 1 ? marker[1] : none, "NSIndexSet",
                                           "failed to create index unarchiver due to error");
        if (const auto* set = indexes.indexSet()) listed = *set;
    }
    Array result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Value& element = array[i];
        if (const auto* data = element.data(); data && listed.contains(i)) {
            // An element that does not decode is dropped, so that no empty place is
            // left.
            if (auto object = decodeListed(*data)) result.push_back(std::move(*object));
        } else if (const auto* dict = element.dictionary()) {
            result.emplace_back(dictionaryWithPropertyListDictionary(*dict));
        } else if (const auto* inner = element.array()) {
            result.emplace_back(arrayWithPropertyListArray(*inner));
        } else {
            result.push_back(element);
        }
    }
    return result;
}

ClassNames CVSecureCodingClasses() {
    return {"CVAlert",    "CVWebAlias",       "CVWebApp",   "CVWebConfig",   "CVWebMainHost", "CVWebNetworkAccess",
            "CVWebProxy", "CVWebVirtualHost", "CVWebRealm", "CVWebRedirect", "NSNull"};
}

}  // namespace corvane
