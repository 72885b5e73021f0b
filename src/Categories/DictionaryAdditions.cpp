#include <CorvaneFoundation/Categories/DictionaryAdditions.h>

#include <CorvaneFoundation/Platform/Console.h>

namespace corvane {
namespace {

/// The value under `key`, or null when it is absent.
const Value* lookup(const Dictionary& dict, std::string_view key) {
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : &it->second;
}

bool isBooleanNumber(const Value& value) {
    const auto n = value.int64Value();
    return n == 0 || n == 1;
}

/// What the typed setters share: a null value removes the key, an accepted one is stored, and any other
/// leaves the dictionary as it is after `refusal`.
void store(Dictionary& dict, std::string_view key, const Value& value, bool accepted, std::string_view refusal) {
    if (value.isNull()) {
        if (auto it = dict.find(key); it != dict.end()) dict.erase(it);
    } else if (accepted) {
        dict.insert_or_assign(std::string(key), value);
    } else {
        consoleLog(refusal);
    }
}

}  // namespace

const Value* numberForKey(const Dictionary& dict, std::string_view key) {
    const Value* value = lookup(dict, key);
    if (!value || value->isNumber()) return value;
    consoleLogFormat("numberForKey: (%@) is not of class NSNumber", *value);
    return nullptr;
}

const std::string* stringForKey(const Dictionary& dict, std::string_view key) {
    const Value* value = lookup(dict, key);
    if (!value) return nullptr;
    if (!value->isString()) consoleLogFormat("stringForKey: (%@) is not of class NSString", *value);
    return value->string();
}

const Array* arrayForKey(const Dictionary& dict, std::string_view key) {
    const Value* value = lookup(dict, key);
    if (!value) return nullptr;
    if (!value->isArray()) consoleLogFormat("arrayForKey: (%@) is not of class NSArray", *value);
    return value->array();
}

const Dictionary* dictionaryForKey(const Dictionary& dict, std::string_view key) {
    const Value* value = lookup(dict, key);
    if (!value) return nullptr;
    if (!value->isDictionary()) consoleLogFormat("dictionaryForKey: (%@) is not of class NSDictionary", *value);
    return value->dictionary();
}

std::optional<bool> booleanForKey(const Dictionary& dict, std::string_view key) {
    const Value* value = lookup(dict, key);
    if (!value) return std::nullopt;
    if (!value->isNumber()) {
        consoleLogFormat("booleanForKey: (%@) is not of class NSNumber", *value);
        return std::nullopt;
    }
    if (!isBooleanNumber(*value)) {
        consoleLogFormat("booleanForKey: (%d) is not a bool value", value->int64Value());
        return std::nullopt;
    }
    return value->int64Value() == 1;
}

bool boolValueForKey(const Dictionary& dict, std::string_view key, bool defaultValue) {
    const Value* value = lookup(dict, key);
    if (!value) return false;
    if (!value->isNumber()) {
        consoleLogFormat("boolValueForKey:withDefaultValue: (%@) is not of class NSNumber", *value);
        return defaultValue;
    }
    if (!isBooleanNumber(*value)) {
        consoleLogFormat("boolValueForKey:withDefaultValue: (%d) is not a bool value", value->int64Value());
        return defaultValue;
    }
    return value->int64Value() == 1;
}

void setNumber(Dictionary& dict, std::string_view key, const Value& value) {
    store(dict, key, value, value.isNumber(), "setNumber:forKey: num is not of class NSNumber");
}

void setString(Dictionary& dict, std::string_view key, const Value& value) {
    store(dict, key, value, value.isString(), "setString:forKey: string is not of class NSString");
}

void setArray(Dictionary& dict, std::string_view key, const Value& value) {
    store(dict, key, value, value.isArray(), "setArray:forKey: array is not of class NSArray");
}

void setDictionary(Dictionary& dict, std::string_view key, const Value& value) {
    store(dict, key, value, value.isDictionary(), "setDictionary:forKey: dict is not of class NSDictionary");
}

void setBoolean(Dictionary& dict, std::string_view key, const Value& value) {
    if (value.isNumber() && !isBooleanNumber(value)) {
        consoleLogFormat("setBoolean:forKey: (%d) is not a bool value", value.int64Value());
        return;
    }
    store(dict, key, value, value.isNumber(), "setBoolean:forKey: boolean is not of class NSNumber");
}

void setBoolValue(Dictionary& dict, std::string_view key, bool value) {
    dict.insert_or_assign(std::string(key), Value(value));
}

void setMutableDictionariesForNilsInKeyPath(Dictionary& dict, std::string_view keyPath) {
    Dictionary* level = &dict;
    while (level) {
        const auto dot = keyPath.find('.');
        const auto component = keyPath.substr(0, dot);
        auto it = level->find(component);
        if (it == level->end()) it = level->emplace(std::string(component), Dictionary{}).first;
        level = it->second.dictionary();
        if (dot == std::string_view::npos) break;
        keyPath.remove_prefix(dot + 1);
    }
}

}  // namespace corvane
