#pragma once

#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::web {

/// The value under `key`, or null when `settings` has none.
inline const Value* settingsMember(const Dictionary& settings, std::string_view key) {
    const auto found = settings.find(key);
    return found == settings.end() ? nullptr : &found->second;
}

/// How one field type travels in a settings dictionary. A missing value reads as the type's absence:
/// null for an optional, "" for a text, false, 0, an empty list. Numbers and booleans are also read
/// from texts, by their numeric or boolean value ("3", "YES"); any other value of the wrong kind reads
/// as absent, so a record never holds what its type cannot.
template <class F>
struct SettingsValue;

template <>
struct SettingsValue<std::string> {
    static Value write(const std::string& v) { return v; }
    static std::string read(const Value* v) { return v && v->string() ? *v->string() : std::string(); }
};

template <>
struct SettingsValue<bool> {
    static Value write(bool v) { return v; }
    static bool read(const Value* v) { return v && (v->isNumber() || v->isString()) && v->boolValue(); }
};

template <>
struct SettingsValue<std::int64_t> {
    static Value write(std::int64_t v) { return v; }
    static std::int64_t read(const Value* v) { return v && (v->isNumber() || v->isString()) ? v->int64Value() : 0; }
};

template <>
struct SettingsValue<std::vector<std::string>> {
    static Value write(const std::vector<std::string>& v) { return Array(v.begin(), v.end()); }
    static std::vector<std::string> read(const Value* v) {
        std::vector<std::string> out;
        if (const Array* array = v ? v->array() : nullptr)
            for (const auto& element : *array)
                if (const std::string* text = element.string()) out.push_back(*text);
        return out;
    }
};

template <class U>
struct SettingsValue<std::optional<U>> {
    static Value write(const std::optional<U>& v) { return v ? SettingsValue<U>::write(*v) : Value(); }
    static std::optional<U> read(const Value* v) {
        if (!v || v->isNull()) return std::nullopt;
        return SettingsValue<U>::read(v);
    }
};

/// The settings form of a record, listed once: each key with the member that holds it. A record
/// declares its list as a static function and gets `settings` and `setSettings` from it:
///
///     static const SettingsFields<Alias>& fields() {
///         static const SettingsFields<Alias> f = SettingsFields<Alias>()
///             .field(AliasKeys::matchType, &Alias::matchType)
///             .field(AliasKeys::fileSystemPath, &Alias::fileSystemPath);
///         return f;
///     }
///
/// Immutable once built; any thread may use it.
template <class R>
class SettingsFields {
public:
    /// Whether a key that the dictionary lacks resets its field or leaves it alone.
    enum class Missing { reset, keep };

    template <class F>
    SettingsFields&& field(std::string_view key, F R::*member) && {
        fields_.push_back({std::string(key), [member](const R& r) { return SettingsValue<F>::write(r.*member); },
                           [member](R& r, const Value* v) { r.*member = SettingsValue<F>::read(v); }});
        return std::move(*this);
    }

    /// Every field under its key; an absent value (null) leaves out its own key only.
    Dictionary settings(const R& record) const {
        Dictionary out;
        for (const auto& f : fields_)
            if (Value v = f.write(record); !v.isNull()) out.emplace(f.key, std::move(v));
        return out;
    }

    void apply(R& record, const Dictionary& settings, Missing missing) const {
        for (const auto& f : fields_) {
            const Value* member = settingsMember(settings, f.key);
            if (!member && missing == Missing::keep) continue;
            f.read(record, member);
        }
    }

private:
    struct Field {
        std::string key;
        std::function<Value(const R&)> write;
        std::function<void(R&, const Value*)> read;
    };
    std::vector<Field> fields_;
};

}  // namespace corvane::web
