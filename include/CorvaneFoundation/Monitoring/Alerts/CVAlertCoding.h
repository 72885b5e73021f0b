#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string_view>

namespace corvane {

/// Stores `dictionary` under `key` as the bytes of a binary property list, as alerts keep their
/// attributes.
CORVANE_EXPORT void encodeDictionary(KeyedArchiver& archiver, const Dictionary& dictionary, std::string_view key);
/// The dictionary stored so under `key`; null when the bytes are absent or are no dictionary.
CORVANE_EXPORT std::optional<Dictionary> decodeDictionary(KeyedUnarchiver& coder, std::string_view key);

}  // namespace corvane
