#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>

namespace corvane {

/// The text encodings that bytes from peers and files come in.
enum class TextEncoding { Utf8, Ascii, IsoLatin1 };

/// `bytes` as UTF-8 text, read in `encoding`; null when they are not valid in it. Any thread.
CORVANE_EXPORT std::optional<std::string> stringUsingEncoding(const Bytes& bytes, TextEncoding encoding);

}  // namespace corvane
