/*
 * Checks the texts built for byte amounts, frequencies, plain numbers and time intervals, and the
 * lookup of their words in the string table. The fixture supplies the locale: texts made before a
 * call of useLocale follow English rules, later ones German rules. The tables compare finished
 * strings, so scaling, rounding, grouping and plural are checked together.
 */
#include "LocalizedTextFixture.h"

#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Categories/NumberFormatAdditions.h>
#include <CorvaneFoundation/Categories/StringNetworkAdditions.h>
#include <CorvaneFoundation/Categories/TimeFormatting.h>

#include <cmath>

namespace corvane {
namespace {

using NumberTexts = LocalizedTextTest;

TEST_F(NumberTexts, AreRightInAnEnglishAndAGermanLocale) {
    // 1000 is still below the step of 1024, so this amount stays in TB and its number needs a
    // grouping separator.
    const double tebibytes1000 = 1000.0 * std::pow(1024.0, 4);
    struct Texts {
        std::string bytes1536, decimal1536000, big, one, decimal, plain, seconds;
    };
    // Formats the same inputs anew on each call, so one list of values can be read under whichever
    // locale is current.
    const auto texts = [&] {
        return Texts{
            byteAmountString(1536),        decimalByteAmountString(1536000),      byteAmountString(tebibytes1000),
            byteAmountString(1),           localizedDecimalNumericString(1234.5), localizedNumericString(1234),
            CVStringFromTimeInterval(7260)};
    };
    const Texts english = texts();
    EXPECT_EQ(english.bytes1536, "1.5 KB");
    // 1536000 / 1000000 is 1.536, which two decimal places round to 1.54.
    EXPECT_EQ(english.decimal1536000, "1.54 MB");
    EXPECT_EQ(english.big, "1,000 TB");
    EXPECT_EQ(english.one, "1 byte");
    EXPECT_EQ(english.decimal, "1,234.5");
    EXPECT_EQ(english.plain, "1234");
    EXPECT_EQ(english.seconds, "2 hours, 1 minute");

    useLocale("de_DE", "de");
    const Texts german = texts();
    EXPECT_EQ(german.bytes1536, "1,5 KB");
    EXPECT_EQ(german.decimal1536000, "1,54 MB");
    EXPECT_EQ(german.big, "1.000 TB");
    EXPECT_EQ(german.one, "1 Byte");
    EXPECT_EQ(german.decimal, "1.234,5");
    EXPECT_EQ(german.plain, "1234");
    // The joining of units depends on the language too: a comma in English, "und" here.
    EXPECT_EQ(german.seconds, "2 Stunden und 1 Minute");
}

TEST_F(NumberTexts, AmountsStepAtTheBaseAndPluraliseOnlyUnscaled) {
    // Binary amounts step at 1024 and decimal ones at 1000. Only an amount of exactly 1 takes the
    // singular, so 1.001 prints as "1 bytes". Past the largest unit the amount falls back to
    // unscaled bytes, as 1e27 shows.
    struct Case {
        std::string got;
        const char* expected;
    } cases[] = {
        {byteAmountString(0), "0 bytes"},
        {byteAmountString(999), "999 bytes"},
        {byteAmountString(1023), "1,023 bytes"},
        {byteAmountString(1024), "1 KB"},
        {decimalByteAmountString(999), "999 bytes"},
        {decimalByteAmountString(1000), "1 KB"},
        {byteAmountString(-1.0), "-1 bytes"},
        {byteAmountString(1.001), "1 bytes"},
        {byteAmountString(-2048), "-2 KB"},
        {byteAmountString(0.5), "0.5 bytes"},
        {byteAmountStringWithDecimalPlaces(1536, 0), "2 KB"},
        {byteAmountStringWithDecimalPlaces(1100, 3), "1.074 KB"},
        {decimalByteAmountStringWithDecimalPlaces(1e24, 1), "1 YB"},
        {decimalByteAmountString(1e27), "1,000,000,000,000,000,000,000,000,000 bytes"},
        {byteAmountString(std::nan("")), "NaN bytes"},
        {hertzAmountString(2.4e9), "2.4 GHz"},
        {hertzAmountString(1), "1 Hz"},
        {hertzAmountString(5), "5 Hz"},
        {hertzAmountStringWithDecimalPlaces(1234567, 1), "1.2 MHz"},
        {localizedStringFromLongValue(-9223372036854775807 - 1), "-9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST_F(NumberTexts, TimeIntervalsShowWholeUnits) {
    // Fractions are cut, not rounded, and seconds vanish once a minute is reached: 90061 is 86400
    // + 3600 + 60 + 1 and loses the 1. Units of zero are skipped, as in 86460.
    struct Case {
        double seconds;
        const char* expected;
    } cases[] = {
        {0.9, ""},          {-5, ""},
        {std::nan(""), ""}, {1e30, ""},
        {1, "1 second"},    {59.99, "59 seconds"},
        {60, "1 minute"},   {61, "1 minute"},
        {3600, "1 hour"},   {7260, "2 hours, 1 minute"},
        {86400, "1 day"},   {90061, "1 day, 1 hour, 1 minute"},
        {172800, "2 days"}, {86460, "1 day, 1 minute"},
    };
    for (const auto& c : cases) EXPECT_EQ(CVStringFromTimeInterval(c.seconds), c.expected) << c.seconds;
    EXPECT_EQ(timeIntervalString(Value(120)), "2 minutes");
}

TEST_F(NumberTexts, LookupsFallBackToTheKey) {
    EXPECT_EQ(CVFoundationLocalizedString("no such text", "comment"), "no such text");
    EXPECT_EQ(CVFoundationLocalizedString("", "Empty string"), "");
    EXPECT_EQ(localizedNetworkInterfaceString("en0"), "en0");
    useLocale("de_DE", "de");
    EXPECT_EQ(CVFoundationLocalizedString("days", "Time unit string (days, plural)"), "Tage");
    EXPECT_EQ(CVFoundationLocalizedString("no such text", "comment"), "no such text");
}

}  // namespace
}  // namespace corvane
