#include <CorvaneFoundation/Platform/Unicode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(Unicode, Utf8ValidityLengthsAndReplacement) {
    struct Case {
        std::string_view text;
        bool valid;
        std::size_t utf16;
        std::size_t codePoints;
    };
    const Case cases[] = {
        {"", true, 0, 0},
        {"abc", true, 3, 3},
        {"caf\xC3\xA9", true, 4, 4},
        {"\xF0\x9F\x98\x80", true, 2, 1},  // outside the basic plane: a surrogate pair
        {"a\xFF"
         "b",
         false, 3, 3},                  // a stray byte is one U+FFFD
        {"\xC0\xAF", false, 2, 2},      // overlong encodings are invalid
        {"\xED\xA0\x80", false, 3, 3},  // so are encoded surrogates
        {"\xE2\x82", false, 1, 1},      // and a cut sequence
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
        EXPECT_EQ(utf16Length(c.text), c.utf16) << c.text;
        const std::u32string decoded = decodeUtf8(c.text);
        EXPECT_EQ(decoded.size(), c.codePoints) << c.text;
        if (c.valid) {
            EXPECT_EQ(encodeUtf8(decoded), c.text);
        }
    }
    // Plain ASCII is passed over a word at a time: a bad byte is found after a run of any length.
    for (std::size_t plain = 0; plain <= 16; ++plain) {
        EXPECT_FALSE(isValidUtf8(std::string(plain, 'a') + "\xFF" + std::string(plain, 'b'))) << plain;
        EXPECT_TRUE(isValidUtf8(std::string(plain, 'a') + "\xC3\xA9" + std::string(plain, 'b'))) << plain;
    }
    EXPECT_EQ(decodeUtf8("a\xFF"), U"a\uFFFD");
    EXPECT_EQ(encodeUtf8(std::u32string{0xD800, 0x110000}), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Unicode, DecimalDigitsAreNotOnlyAscii) {
    EXPECT_EQ(decimalDigitValue(U'7'), 7);
    EXPECT_EQ(decimalDigitValue(U'\u0663'), 3);  // Arabic-Indic three
    EXPECT_EQ(decimalDigitValue(U'\uFF19'), 9);  // full-width nine
    EXPECT_FALSE(isDecimalDigit(U'\u00B2'));     // superscript two is not a decimal digit
    EXPECT_FALSE(isDecimalDigit(U'x'));
    EXPECT_FALSE(decimalDigitValue(0x110000));
}

TEST(Unicode, CaseAndNormalization) {
    EXPECT_EQ(toUpper("stra\xC3\x9F"
                      "e"),
              "STRASSE");
    EXPECT_EQ(toLower("\xC3\x84"
                      "RGER"),
              "\xC3\xA4rger");
    EXPECT_EQ(normalizeNfc("e\xCC\x81"), "\xC3\xA9");
}

TEST(Unicode, NumericCompareIgnoresCaseAndReadsDigitRunsAsNumbers) {
    struct Case {
        std::string_view a;
        std::string_view b;
        int expected;
    };
    const Case cases[] = {
        {"file9", "file10", -1},     {"File10", "file9", 1},
        {"ABC", "abc", 0},           {"a", "b", -1},
        {"x2y", "x02y", 0},          {"x2y", "x02z", -1},
        {"item", "item2", -1},       {"", "", 0},
        {"disk\u0663", "disk4", -1},  // Arabic-Indic three is three
        {"v1.10", "v1.9", 1},        {"99999999999999999999999", "100000000000000000000000", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(numericCompare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(numericCompare(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
    std::vector<std::string> names{"Volume 10", "volume 2", "Volume 1"};
    std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return numericCompare(a, b) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"Volume 1", "volume 2", "Volume 10"}));
}

}  // namespace
}  // namespace corvane
