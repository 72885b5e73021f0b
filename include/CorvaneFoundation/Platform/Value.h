#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace corvane {

class Value;
class CodedObject;

/// Raw bytes.
using Bytes = std::vector<std::uint8_t>;

/// An ordered list of values.
using Array = std::vector<Value>;

/// Text keys to values, kept sorted so that every writer's output is reproducible.
using Dictionary = std::map<std::string, Value, std::less<>>;

/// A point in time, as seconds since 2001-01-01 00:00:00 UTC (the property-list epoch).
struct CORVANE_EXPORT Date {
    static constexpr double kSecondsFrom1970ToReference = 978307200.0;

    double secondsSinceReference = 0;

    /// Now, as the library's clock tells it.
    static Date now();
    static Date fromSecondsSince1970(double seconds) { return {seconds - kSecondsFrom1970ToReference}; }
    double secondsSince1970() const { return secondsSinceReference + kSecondsFrom1970ToReference; }

    /// The form "2001-01-01 00:00:00 +0000", always in UTC.
    std::string description() const;

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

/// A URL kept as its text.
struct Url {
    std::string text;

    friend bool operator==(const Url&, const Url&) = default;
    friend auto operator<=>(const Url&, const Url&) = default;
};

/// A set of unsigned indexes, kept sorted.
class CORVANE_EXPORT IndexSet {
public:
    IndexSet() = default;
    IndexSet(std::initializer_list<std::uint64_t> indexes);

    void insert(std::uint64_t index);
    /// Adds `length` indexes from `location` on.
    void insertRange(std::uint64_t location, std::uint64_t length);
    bool contains(std::uint64_t index) const;
    std::size_t count() const { return indexes_.size(); }
    bool empty() const { return indexes_.empty(); }
    const std::vector<std::uint64_t>& indexes() const { return indexes_; }

    struct Range {
        std::uint64_t location;
        std::uint64_t length;
    };
    /// The indexes as maximal runs of consecutive numbers, in order.
    std::vector<Range> ranges() const;

    friend bool operator==(const IndexSet&, const IndexSet&) = default;

private:
    std::vector<std::uint64_t> indexes_;
};

/// A set of distinct values, kept in the order of `compare`.
class CORVANE_EXPORT ValueSet {
public:
    ValueSet() = default;
    ValueSet(std::initializer_list<Value> values);

    /// Adds `value` unless an equal one is present; answers whether it was added.
    bool insert(Value value);
    bool erase(const Value& value);
    bool contains(const Value& value) const;
    std::size_t count() const;
    bool empty() const;
    const std::vector<Value>& values() const { return values_; }
    auto begin() const { return values_.begin(); }
    auto end() const { return values_.end(); }

    friend CORVANE_EXPORT bool operator==(const ValueSet&, const ValueSet&);

private:
    std::vector<Value> values_;
};

/// A property-list value with value semantics: null, boolean, integer (signed, or unsigned above the
/// signed range), real, text, data, date, array, dictionary, set, index set, URL, or a coded object.
///
/// Copies are deep, except for coded objects, which are shared and immutable. A Value may be read from
/// any number of threads; writing one needs the usual exclusive access.
class CORVANE_EXPORT Value {
public:
    enum class Kind {
        Null,
        Boolean,
        Integer,
        UnsignedInteger,
        Real,
        String,
        Data,
        Date,
        Array,
        Dictionary,
        Set,
        IndexSet,
        Url,
        Object,
    };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : storage_(b) {}
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) Value(T n) {
        if constexpr (std::is_signed_v<T>) {
            storage_ = static_cast<std::int64_t>(n);
        } else if (static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(INT64_MAX)) {
            storage_ = static_cast<std::int64_t>(n);
        } else {
            storage_ = static_cast<std::uint64_t>(n);
        }
    }
    Value(double d) : storage_(d) {}
    Value(float f) : storage_(static_cast<double>(f)) {}
    Value(const char* s) : storage_(std::string(s)) {}
    Value(std::string s) : storage_(std::move(s)) {}
    Value(std::string_view s) : storage_(std::string(s)) {}
    Value(Bytes b) : storage_(std::move(b)) {}
    Value(Date d) : storage_(d) {}
    Value(Array a) : storage_(std::move(a)) {}
    Value(Dictionary d) : storage_(std::move(d)) {}
    Value(ValueSet s) : storage_(std::move(s)) {}
    Value(IndexSet s) : storage_(std::move(s)) {}
    Value(Url u) : storage_(std::move(u)) {}
    Value(std::shared_ptr<const CodedObject> object);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBoolean() const { return kind() == Kind::Boolean; }
    /// Booleans, integers and reals are all numbers.
    bool isNumber() const;
    bool isInteger() const { return kind() == Kind::Integer || kind() == Kind::UnsignedInteger; }
    bool isReal() const { return kind() == Kind::Real; }
    bool isString() const { return kind() == Kind::String; }
    bool isData() const { return kind() == Kind::Data; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }
    bool isSet() const { return kind() == Kind::Set; }
    bool isIndexSet() const { return kind() == Kind::IndexSet; }
    bool isUrl() const { return kind() == Kind::Url; }
    bool isObject() const { return kind() == Kind::Object; }
    /// True for the kinds a property list can hold: not null, set, index set, URL or object, at any depth.
    bool isPropertyList() const;

    /// The stored value when it has that kind, else null. The pointers live as long as the Value is unchanged.
    const std::string* string() const { return std::get_if<std::string>(&storage_); }
    std::string* string() { return std::get_if<std::string>(&storage_); }
    const Bytes* data() const { return std::get_if<Bytes>(&storage_); }
    Bytes* data() { return std::get_if<Bytes>(&storage_); }
    const Array* array() const { return std::get_if<Array>(&storage_); }
    Array* array() { return std::get_if<Array>(&storage_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&storage_); }
    Dictionary* dictionary() { return std::get_if<Dictionary>(&storage_); }
    const ValueSet* set() const { return std::get_if<ValueSet>(&storage_); }
    const IndexSet* indexSet() const { return std::get_if<IndexSet>(&storage_); }
    const Url* url() const { return std::get_if<Url>(&storage_); }
    std::optional<Date> date() const;
    const std::shared_ptr<const CodedObject>* object() const {
        return std::get_if<std::shared_ptr<const CodedObject>>(&storage_);
    }
    /// The object when it is a coded object of class `T`, else null.
    template <class T>
    std::shared_ptr<const T> objectAs() const {
        auto p = object();
        return p ? std::dynamic_pointer_cast<const T>(*p) : nullptr;
    }

    /// Numeric readings in the manner of a number object: numbers convert, a text gives its leading
    /// number (white space skipped, optional sign, 0 when there is none), anything else gives 0.
    std::int64_t int64Value() const;
    std::uint64_t uint64Value() const;
    double doubleValue() const;
    /// Numbers: not zero. Texts: begin with Y, y, T, t or a non-zero digit (after white space and sign).
    bool boolValue() const;

    /// Dictionary lookup: null when this is no dictionary or the key is absent.
    const Value* find(std::string_view key) const;

    /// A human-readable text: a text is itself, numbers are their decimal text, containers use the
    /// traditional nested form ("(\n    a\n)", "{\n    key = value;\n}").
    std::string description() const;

    /// A total order: by kind first (all numbers form one kind, compared by value), then by content.
    friend CORVANE_EXPORT int compare(const Value& a, const Value& b);
    friend CORVANE_EXPORT bool operator==(const Value& a, const Value& b);
    std::size_t hash() const;

private:
    using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Bytes, Date,
                                 Array, Dictionary, ValueSet, IndexSet, Url, std::shared_ptr<const CodedObject>>;
    Storage storage_;
};

/// The name of a kind, as used in diagnostics ("dictionary", "text", ...).
CORVANE_EXPORT std::string_view kindName(Value::Kind kind);

}  // namespace corvane

template <>
struct std::hash<corvane::Value> {
    std::size_t operator()(const corvane::Value& v) const noexcept { return v.hash(); }
};
