/*
 * Checks string helpers that validate integer and decimal input, localize digits inside a text,
 * read unsigned numbers, search texts and make UUIDs. The DecimalTexts tests run on the localized
 * fixture because the decimal separator follows the current locale; the others need no fixture.
 */
#include "LocalizedTextFixture.h"

#include <CorvaneFoundation/Categories/NumberFormatAdditions.h>
#include <CorvaneFoundation/Categories/StringAdditions.h>

#include <set>

namespace corvane {
namespace {

TEST(StringAdditions, IntegerValidation) {
    // Empty text is valid but a lone minus is not. Decimal digits of other scripts count as
    // digits. "-0" falls under the leading zero rule, while "-05" passes once both options are on.
    struct Case {
        const char* text;
        bool negativesAllowed, leadingZerosAllowed, valid;
    } cases[] = {
        {"", false, false, true},         {"0", false, false, true},
        {"12", false, false, true},       {"-12", true, false, true},
        {"-12", false, false, false},     {"-", true, false, false},
        {"-a", true, false, false},       {"--5", true, false, false},
        {"1a", true, true, false},        {"007", false, false, false},
        {"007", false, true, true},       {"-0", true, false, false},
        {"-05", true, true, true},        {"\u0663\u0664", false, false, true},  // Arabic-Indic 34
        {"1\u00B2", false, false, false},                                        // a superscript is no decimal digit
        {" 1", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isStringValidIntegerString(c.text, c.negativesAllowed, c.leadingZerosAllowed), c.valid)
            << c.text << " " << c.negativesAllowed << c.leadingZerosAllowed;
    }
    // The short form allows a minus and refuses leading zeros.
    EXPECT_TRUE(isValidIntegerString("-3"));
    EXPECT_FALSE(isValidIntegerString("03"));
}

using DecimalTexts = LocalizedTextTest;

TEST_F(DecimalTexts, FollowTheLocalesSeparator) {
    // A zero after the minus needs the separator behind it: "-0." passes and "-0" does not. The
    // zero may be left out only without a minus, so ".5" passes and "-.5" fails.
    struct Case {
        const char* text;
        bool valid;
    } english[] = {
        {"", true},     {"1.50", true},  {"-0.5", true},   {"-0.", true},   {".5", true},
        {"5.", true},   {"1.-5", false}, {"1.2.3", false}, {"01.5", false}, {"-00.5", false},
        {"-.5", false}, {"1,5", false},  {"-0", false},
    };
    for (const auto& c : english) EXPECT_EQ(isValidDecimalString(c.text), c.valid) << c.text;

    useLocale("de_DE", "de");
    EXPECT_TRUE(isValidDecimalString("-0,5"));
    EXPECT_FALSE(isValidDecimalString("1.5"));
}

TEST_F(DecimalTexts, DigitRunsOfATextAreLocalized) {
    // Each run is read as a number and written again, which drops leading zeros. A run too large
    // for 64 bits ends at the signed maximum, as the last case shows.
    EXPECT_EQ(localizedNumericString("Disk 007 of 12"), "Disk 7 of 12");
    EXPECT_EQ(localizedNumericString("Disk \u0660\u0663"), "Disk 3");
    EXPECT_EQ(localizedNumericString("no digits"), "no digits");
    EXPECT_EQ(localizedNumericString("99999999999999999999"), "9223372036854775807");
}

TEST(StringAdditions, Readings) {
    EXPECT_EQ(unsignedIntValue(" 42abc"), 42u);
    // A negative number wraps around, yet a too large one stops at the signed 32-bit maximum, as
    // the next line shows.
    EXPECT_EQ(unsignedIntValue("-1"), 4294967295u);
    EXPECT_EQ(unsignedIntValue("99999999999"), 2147483647u);
    EXPECT_EQ(unsignedIntegerValue("-1"), 18446744073709551615u);
    EXPECT_EQ(unsignedLongLongValue("x"), 0u);
    EXPECT_TRUE(containsSubstring("server.example", "ver."));
    EXPECT_FALSE(containsSubstring("server", "Server"));
    // The predicate receives whole code points: this letter takes two bytes in UTF-8 but arrives
    // as one U+00EF.
    EXPECT_TRUE(containsCharacterInSet("na\u00EFve", [](char32_t c) { return c == U'\u00EF'; }));
    EXPECT_FALSE(containsCharacterInSet("naive", [](char32_t c) { return c > 0x7F; }));
}

/// The upper-case 8-4-4-4-12 form of a random (version 4, RFC 4122 variant) UUID.
bool isRandomUuidText(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    // Index 14 opens the third group and holds the version. Index 19 opens the fourth, where the
    // variant fixes the top two bits to 10, leaving 8, 9, A or B.
    return text[14] == '4' && std::string_view("89AB").find(text[19]) != std::string_view::npos;
}

TEST(StringAdditions, UuidsAreRandomVersion4InUpperCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string uuid = makeUUIDString();
        EXPECT_TRUE(isRandomUuidText(uuid)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace corvane
