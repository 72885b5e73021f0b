#pragma once

#include <CorvaneFoundation/Categories/CVObject.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace corvane {

/// A record held by value inside another record (a site's realms, a web app's proxies) travels as a
/// coded object of its own class and comes back as a copy: records own their sub-records.
template <class U>
struct CVFieldTraits<U, std::enable_if_t<std::is_base_of_v<CVObject, U>>> {
    static std::string declaredType() { return "@\"" + U::describedClass().name() + "\""; }
    static constexpr char kAssociation = '&';
    static void addElementClasses(ClassNames&) {}
    static Value toValue(const U& v) { return Value(std::shared_ptr<const CodedObject>(std::make_shared<U>(v))); }
    static bool fromValue(const Value& v, U& out) {
        if (v.isNull()) return out = U{}, true;
        auto object = v.objectAs<U>();
        if (!object) return false;
        return out = *object, true;
    }
};

}  // namespace corvane

namespace corvane::web::model {

/// Defines the archived class of web record T: each field under its own name, which is also its
/// settings key.
template <class T, class Declare>
const CVObjectClass& defineRecordClass(const char* name, Declare declare) {
    CVObjectClassBuilder<T> builder(name, CVObject::describedClass());
    const auto field = [&builder](std::string_view key, auto member) {
        builder.property(std::string(key), member, {.instanceVariable = std::string(key)});
    };
    declare(field);
    return std::move(builder).build();
}

/// The settings object of a web record: every field under its name, absent values left out, URLs as
/// their texts and the records it holds as their own settings objects.
Dictionary recordSettings(const CVObject& record);

/// Sets every field of `record` from its settings object. A missing key, or a value that the field
/// cannot hold, makes the field absent (null, "", 0, false or empty); a list or map keeps the elements it
/// can hold (a text that is no URL, an element that is no object, is left out). The records it holds
/// are made as their own classes make them from settings.
void applyRecordSettings(CVObject& record, const Dictionary& settings);

/// The value under `key`, or null when there is none.
const Value* member(const Dictionary& settings, std::string_view key);

/// Whether `text` reads as a URL: an absolute URL or a reference relative to one, of the characters
/// that URLs may hold, with whole percent escapes.
bool isUrlText(std::string_view text);

}  // namespace corvane::web::model
