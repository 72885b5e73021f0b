#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <string>
#include <string_view>

namespace corvane {

/// The library's user-visible texts. Each key is the English text itself and its own fallback.

/// The entry for `key` in the "Localizable" table of the library's bundle, for the user's preferred
/// localization (Bundle.h), or `key` itself when there is none. `comment` is for translators: the
/// string tables carry it, the result never depends on it. Thread-safe.
CORVANE_EXPORT std::string CVFoundationLocalizedString(std::string_view key, std::string_view comment);

}  // namespace corvane
