#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// A value shown as text: a text as it is, anything else by its description; null gives "".
inline std::string textOfValue(const Value& value) {
    if (value.isNull()) return {};
    return value.string() ? *value.string() : format("%@", value);
}

/// The text under `key`; "" when it is absent.
inline std::string textAt(const Dictionary& dictionary, std::string_view key) {
    auto found = dictionary.find(key);
    return found == dictionary.end() ? std::string() : textOfValue(found->second);
}

/// The text of an expansion's result; empty when it failed or gave nothing.
inline std::string textOfExpansion(const Result<std::optional<Value>>& expanded) {
    return expanded && *expanded ? textOfValue(**expanded) : std::string();
}

}  // namespace corvane
