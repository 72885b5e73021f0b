#pragma once

#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace corvane {

/// How a model field of C++ type F travels as a Value: its declared type (the attribute-list form,
/// "q" or "@\"NSString\""), its association, the classes its collections may hold when decoded, and
/// the conversions. fromValue answers false for a value of the wrong kind and leaves the field alone;
/// null always gives the empty field. The kinds below are those a model record needs.
template <class F, class = void>
struct CVFieldTraits;

/// Scalars travel as numbers.
template <class F>
struct CVFieldTraits<F, std::enable_if_t<std::is_arithmetic_v<F>>> {
    static std::string declaredType() {
        if constexpr (std::is_same_v<F, bool>)
            return "B";
        else if constexpr (std::is_same_v<F, float>)
            return "f";
        else if constexpr (std::is_floating_point_v<F>)
            return "d";
        else if constexpr (std::is_signed_v<F>)
            return sizeof(F) == 1 ? "c" : sizeof(F) == 2 ? "s" : sizeof(F) == 4 ? "i" : "q";
        else
            return sizeof(F) == 1 ? "C" : sizeof(F) == 2 ? "S" : sizeof(F) == 4 ? "I" : "Q";
    }
    static constexpr char kAssociation = 0;
    static void addElementClasses(ClassNames&) {}
    static Value toValue(F v) { return Value(v); }
    static bool fromValue(const Value& v, F& out) {
        if (v.isNull()) return out = F{}, true;
        if (!v.isNumber()) return false;
        if constexpr (std::is_same_v<F, bool>)
            out = v.boolValue();
        else if constexpr (std::is_floating_point_v<F>)
            out = static_cast<F>(v.doubleValue());
        else if constexpr (std::is_signed_v<F>)
            out = static_cast<F>(v.int64Value());
        else
            out = static_cast<F>(v.uint64Value());
        return true;
    }
};

/// Value kinds that stand for themselves, with the archived class of each.
template <class F>
struct CVPlainFieldTraits {
    static constexpr char kAssociation = 'C';
    static void addElementClasses(ClassNames&) {}
    static Value toValue(const F& v) { return Value(v); }
};
// Types and member names cannot be parenthesised here.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define CORVANE_PLAIN_FIELD(F, CLASS, GETTER)                          \
    template <>                                                        \
    struct CVFieldTraits<F> : CVPlainFieldTraits<F> {                  \
        static std::string declaredType() { return "@\"" CLASS "\""; } \
        static bool fromValue(const Value& v, F& out) {                \
            if (v.isNull()) return out = F{}, true;                    \
            auto p = v.GETTER();                                       \
            if (!p) return false;                                      \
            return out = *p, true;                                     \
        }                                                              \
    };
CORVANE_PLAIN_FIELD(std::string, "NSString", string)
CORVANE_PLAIN_FIELD(Bytes, "NSData", data)
CORVANE_PLAIN_FIELD(Url, "NSURL", url)
CORVANE_PLAIN_FIELD(Array, "NSArray", array)
CORVANE_PLAIN_FIELD(Dictionary, "NSDictionary", dictionary)
CORVANE_PLAIN_FIELD(ValueSet, "NSSet", set)
CORVANE_PLAIN_FIELD(Date, "NSDate", date)
// NOLINTEND(bugprone-macro-parentheses)
#undef CORVANE_PLAIN_FIELD

/// A bare object reference: any value, of no declared class.
template <>
struct CVFieldTraits<Value> {
    static std::string declaredType() { return "@"; }
    static constexpr char kAssociation = '&';
    static void addElementClasses(ClassNames&) {}
    static Value toValue(const Value& v) { return v; }
    static bool fromValue(const Value& v, Value& out) { return out = v, true; }
};

/// An absent value of an object kind is null.
template <class U>
struct CVFieldTraits<std::optional<U>> {
    static std::string declaredType() { return CVFieldTraits<U>::declaredType(); }
    static constexpr char kAssociation = CVFieldTraits<U>::kAssociation;
    static void addElementClasses(ClassNames& names) { CVFieldTraits<U>::addElementClasses(names); }
    static Value toValue(const std::optional<U>& v) { return v ? CVFieldTraits<U>::toValue(*v) : Value(); }
    static bool fromValue(const Value& v, std::optional<U>& out) {
        if (v.isNull()) return out.reset(), true;
        U u{};
        if (!CVFieldTraits<U>::fromValue(v, u)) return false;
        return out = std::move(u), true;
    }
};

/// Model records and other coded objects of class U; U names its archived class by describedClass().
template <class U>
struct CVFieldTraits<std::shared_ptr<U>> {
    using Object = std::remove_const_t<U>;
    static std::string className() { return Object::describedClass().name(); }
    static std::string declaredType() { return "@\"" + className() + "\""; }
    static constexpr char kAssociation = '&';
    static void addElementClasses(ClassNames&) {}
    static Value toValue(const std::shared_ptr<U>& v) {
        return v ? Value(std::shared_ptr<const CodedObject>(v)) : Value();
    }
    static bool fromValue(const Value& v, std::shared_ptr<U>& out) {
        if (v.isNull()) return out.reset(), true;
        auto object = v.objectAs<Object>();
        if (!object) return false;
        // Decoded objects are fresh; a record owns its sub-records as it owns any other field.
        out = std::const_pointer_cast<Object>(object);
        return true;
    }
};

/// A weak reference: described, compared and copied, never coded.
template <class U>
struct CVFieldTraits<std::weak_ptr<U>> {
    static std::string declaredType() { return CVFieldTraits<std::shared_ptr<U>>::declaredType(); }
    static constexpr char kAssociation = 'W';
    static void addElementClasses(ClassNames&) {}
    static Value toValue(const std::weak_ptr<U>& v) { return CVFieldTraits<std::shared_ptr<U>>::toValue(v.lock()); }
    static bool fromValue(const Value& v, std::weak_ptr<U>& out) {
        std::shared_ptr<U> strong;
        if (!CVFieldTraits<std::shared_ptr<U>>::fromValue(v, strong)) return false;
        return out = strong, true;
    }
};

/// Adds the declared class of an element of kind E, and the classes that it may hold in turn.
template <class E>
void addElementClass(ClassNames& names) {
    const std::string type = CVFieldTraits<E>::declaredType();
    if (type.size() > 3) names.insert(type.substr(2, type.size() - 3));
    CVFieldTraits<E>::addElementClasses(names);
}

/// Typed lists and text-keyed maps; their elements' classes are allowed when decoding.
template <class U>
struct CVFieldTraits<std::vector<U>> {
    static std::string declaredType() { return "@\"NSArray\""; }
    static constexpr char kAssociation = '&';
    static void addElementClasses(ClassNames& names) { addElementClass<U>(names); }
    static Value toValue(const std::vector<U>& v) {
        Array out;
        out.reserve(v.size());
        for (const auto& e : v) out.push_back(CVFieldTraits<U>::toValue(e));
        return out;
    }
    static bool fromValue(const Value& v, std::vector<U>& out) {
        if (v.isNull()) return out.clear(), true;
        const Array* a = v.array();
        if (!a) return false;
        std::vector<U> result(a->size());
        for (std::size_t i = 0; i < a->size(); ++i)
            if (!CVFieldTraits<U>::fromValue((*a)[i], result[i])) return false;
        return out = std::move(result), true;
    }
};

template <class U, class Less>
struct CVFieldTraits<std::map<std::string, U, Less>> {
    static std::string declaredType() { return "@\"NSDictionary\""; }
    static constexpr char kAssociation = '&';
    static void addElementClasses(ClassNames& names) { addElementClass<U>(names); }
    static Value toValue(const std::map<std::string, U, Less>& v) {
        Dictionary out;
        for (const auto& [key, e] : v) out.emplace(key, CVFieldTraits<U>::toValue(e));
        return out;
    }
    static bool fromValue(const Value& v, std::map<std::string, U, Less>& out) {
        if (v.isNull()) return out.clear(), true;
        const Dictionary* d = v.dictionary();
        if (!d) return false;
        std::map<std::string, U, Less> result;
        for (const auto& [key, e] : *d)
            if (!CVFieldTraits<U>::fromValue(e, result[key])) return false;
        return out = std::move(result), true;
    }
};

}  // namespace corvane
