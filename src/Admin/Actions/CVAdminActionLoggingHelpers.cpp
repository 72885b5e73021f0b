#include <CorvaneFoundation/Admin/Actions/CVAdminActionLoggingHelpers.h>

#include <CorvaneFoundation/Categories/DictionaryAdditions.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/PropertyList.h>

#include <algorithm>
#include <set>

namespace corvane {
namespace {

bool staysAsItIs(const Value& value) {
    return value.isString() || value.isNumber() || value.isDate() || value.isData();
}

/// The presentation of one value inside an archive, resolving references against `objects`. The
/// references being resolved further up are in `resolving`, so a cycle ends instead of recursing.
class ArchivePresenter {
public:
    explicit ArchivePresenter(const Array& objects) : objects_(objects) {}

    std::optional<Value> present(const Value& value) {
        if (auto index = uidIndex(value)) {
            if (*index >= objects_.size()) return std::nullopt;
            if (!resolving_.insert(*index).second) return Value("$cycle");
            auto presented = present(objects_[*index]);
            resolving_.erase(*index);
            return presented;
        }
        if (value.string() && *value.string() == "$null") return std::nullopt;
        const Dictionary* object = value.dictionary();
        if (!object || !object->count("$class")) return value;
        return presentObject(*object);
    }

private:
    static std::optional<std::size_t> uidIndex(const Value& value) {
        const Dictionary* dict = value.dictionary();
        if (!dict || dict->size() != 1) return std::nullopt;
        const Value* uid = value.find("CF$UID");
        if (!uid || !uid->isInteger() || uid->int64Value() < 0) return std::nullopt;
        return static_cast<std::size_t>(uid->int64Value());
    }

    static bool listsClass(const Dictionary& classRecord, std::string_view name) {
        auto found = classRecord.find("$classes");
        if (found == classRecord.end() || !found->second.array()) return false;
        const Array& classes = *found->second.array();
        return std::any_of(classes.begin(), classes.end(),
                           [&](const Value& c) { return c.string() && *c.string() == name; });
    }

    Array presentElements(const Value* list) {
        Array presented;
        if (!list || !list->array()) return presented;
        for (const auto& element : *list->array()) presented.push_back(present(element).value_or(Value()));
        return presented;
    }

    std::optional<Value> presentObject(const Dictionary& object) {
        auto classValue = present(object.at("$class"));
        const Dictionary* classRecord = classValue ? classValue->dictionary() : nullptr;
        if (!classRecord) return Value(object);
        auto field = [&](std::string_view key) {
            auto found = object.find(key);
            return found == object.end() ? nullptr : &found->second;
        };
        if (listsClass(*classRecord, "NSArray")) return Value(presentElements(field("NS.objects")));
        if (listsClass(*classRecord, "NSDate")) {
            const Value* time = field("NS.time");
            return Value(Date{time ? time->doubleValue() : 0.0});
        }
        if (listsClass(*classRecord, "NSDictionary")) {
            Array keys = presentElements(field("NS.keys"));
            Array values = presentElements(field("NS.objects"));
            Dictionary presented;
            for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i)
                presented[keys[i].string() ? *keys[i].string() : keys[i].description()] = values[i];
            return Value(std::move(presented));
        }
        Dictionary presented;
        if (auto name = classRecord->find("$classname"); name != classRecord->end())
            presented["$classname"] = name->second;
        for (const auto& [key, member] : object) {
            if (key == "$class") continue;
            if (auto shown = present(member)) presented[key] = std::move(*shown);
        }
        return Value(std::move(presented));
    }

    const Array& objects_;
    std::set<std::size_t> resolving_;
};

/// A value that a property list cannot hold, as the presentation of its archive.
std::optional<Value> presentationOfArchived(const Value& value) {
    auto archived = KeyedArchiver::archive(value);
    if (!archived) return std::nullopt;
    auto plist = readPropertyList(*archived);
    if (!plist || !plist->dictionary()) return std::nullopt;
    return presentationDictionaryFromKeyedArchiverDictionary(*plist->dictionary());
}

std::optional<Value> converted(const Value& value) {
    if (staysAsItIs(value)) return value;
    if (const Dictionary* dict = value.dictionary()) return Value(dictionaryWithArchivesConvertedToDictionaries(*dict));
    if (const Array* array = value.array()) return Value(arrayWithArchivesConvertedToDictionaries(*array));
    return presentationOfArchived(value);
}

}  // namespace

Dictionary dictionaryWithArchivesConvertedToDictionaries(const Dictionary& dict) {
    Dictionary result;
    for (const auto& [key, value] : dict) {
        if (auto shown = converted(value))
            result[key] = std::move(*shown);
        else
            consoleLog(format("Cannot make object %@ for key %@ property list compatible!", value.description(), key));
    }
    return result;
}

Array arrayWithArchivesConvertedToDictionaries(const Array& array) {
    Array result;
    for (const auto& element : array) {
        if (auto shown = converted(element))
            result.push_back(std::move(*shown));
        else
            consoleLog(format("Cannot make object %@ property list compatible!", element.description()));
    }
    return result;
}

std::optional<Value> presentationDictionaryFromKeyedArchiverDictionary(const std::optional<Dictionary>& archive) {
    if (!archive) return std::nullopt;
    const Value wrapped(*archive);
    const Value* objects = wrapped.find("$objects");
    const Value* top = wrapped.find("$top");
    const Value* root = top ? top->find("root") : nullptr;
    if (!objects || !objects->array() || !root) return std::nullopt;
    auto presented = ArchivePresenter(*objects->array()).present(*root);
    if (!presented) return std::nullopt;
    if (Dictionary* dict = presented->dictionary()) {
        if (const Value* version = wrapped.find("$version")) (*dict)["$version"] = *version;
        return Value(dictionaryWithPasswordsRemoved(*dict));
    }
    if (const Array* array = presented->array())
        return Value(dictionaryWithPasswordsRemoved({{"", Value(*array)}}).at(""));
    return presented;
}

}  // namespace corvane
