#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The library's settings: a property list at "/Library/Preferences/com.tarvik.CorvaneFoundation.plist"
/// under the root, read when first asked and again when its modification time changes, overlaid by
/// values a program sets here. Thread-safe.
CORVANE_EXPORT std::optional<Value> librarySetting(std::string_view key);

/// Sets a value for this process only (null removes the override).
CORVANE_EXPORT void setLibrarySetting(std::string key, std::optional<Value> value);

/// Writes `value` into the settings file (replaced atomically); for the settings the library owns,
/// such as "DebugModeEnabled".
[[nodiscard]] CORVANE_EXPORT bool storeLibrarySetting(std::string key, const Value& value);

}  // namespace corvane
