/*
 * Turns bytes into text in a given encoding, answering nothing when the bytes are not valid in it.
 */
#include <CorvaneFoundation/Categories/DataAdditions.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(DataAdditions, StringsAreMadeOnlyFromValidBytes) {
    struct Case {
        Bytes bytes;
        TextEncoding encoding;
        std::optional<std::string> text;
    } cases[] = {
        {{'o', 'k'}, TextEncoding::Utf8, "ok"},
        {{0xC3, 0xA9}, TextEncoding::Utf8, "\u00E9"},
        {{0xC3}, TextEncoding::Utf8, std::nullopt},
        {{0xE9}, TextEncoding::IsoLatin1, "\u00E9"},
        {{'a', 0}, TextEncoding::Ascii, std::string("a\0", 2)},
        {{0xE9}, TextEncoding::Ascii, std::nullopt},
        {{}, TextEncoding::Utf8, ""},
    };
    // A lone 0xC3 is an unfinished UTF-8 sequence. 0xE9 is a letter in Latin-1 but outside ASCII.
    // Embedded zeros survive.
    for (const auto& c : cases) EXPECT_EQ(stringUsingEncoding(c.bytes, c.encoding), c.text);
}

}  // namespace
}  // namespace corvane
