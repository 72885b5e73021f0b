#include <CorvaneFoundation/Categories/DataAdditions.h>

#include <CorvaneFoundation/Platform/Unicode.h>

#include <algorithm>

namespace corvane {

std::optional<std::string> stringUsingEncoding(const Bytes& bytes, TextEncoding encoding) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    switch (encoding) {
        case TextEncoding::Utf8:
            if (!isValidUtf8(raw)) return std::nullopt;
            return std::string(raw);
        case TextEncoding::Ascii:
            if (!std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; })) return std::nullopt;
            return std::string(raw);
        case TextEncoding::IsoLatin1:
            // Every byte is the code point of the same number.
            return encodeUtf8(std::u32string(bytes.begin(), bytes.end()));
    }
    return std::nullopt;
}

}  // namespace corvane
