/*
 * Checks number formatting against exact texts for English and German, and how the current locale
 * is chosen. The locale name is shared by the whole process: a test sets it, then calls formatting
 * functions that take no locale argument, and the fixture clears it afterwards. The environment
 * test sets no name, so LC_ALL decides there.
 */
#include <CorvaneFoundation/Platform/Locale.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace corvane {
namespace {

class Locale : public ::testing::Test {
protected:
    // A name left behind by one test could hide LC_ALL from the environment test.
    void TearDown() override { setCurrentLocaleName({}); }
};

TEST_F(Locale, NumbersFollowTheLocale) {
    struct Case {
        std::string_view locale;
        std::string_view decimal;
        std::string_view plain;
        std::string_view bytes;
    };
    const Case cases[] = {
        {"en_US", "1,234.5", "1234.5", "1,536.25"},
        {"de_DE", "1.234,5", "1234,5", "1.536,25"},
    };
    for (const Case& c : cases) {
        setCurrentLocaleName(std::string(c.locale));
        EXPECT_EQ(formatNumber(1234.5, NumberStyle::Decimal), c.decimal) << c.locale;
        EXPECT_EQ(formatNumber(1234.5, NumberStyle::Plain), c.plain) << c.locale;
        // The pattern shows no grouping mark, yet thousands are grouped as the locale does it;
        // 1536.254 keeps two decimals.
        EXPECT_EQ(formatNumberWithPattern(1536.254, "##0.##"), c.bytes) << c.locale;
    }
    setCurrentLocaleName("de_DE");
    EXPECT_EQ(decimalSeparator(), ",");
}

TEST_F(Locale, PlainAndPatternTexts) {
    setCurrentLocaleName("en_US");
    struct Case {
        double value;
        std::string_view pattern;
        std::string_view expected;
    };
    // Optional digits vanish when they are zero, and ties go to the even digit: 1.5 and 2.5 both
    // give 2, and 0.125 gives 0.12.
    const Case cases[] = {
        {1.5, "##0.##", "1.5"}, {1.0, "##0.##", "1"}, {1.001, "##0.##", "1"},    {-2.0, "##0.##", "-2"},
        {1.5, "##0", "2"},      {2.5, "##0", "2"},    {0.125, "##0.##", "0.12"}, {999.0, "##0.##", "999"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatNumberWithPattern(c.value, c.pattern), c.expected) << c.value;

    EXPECT_EQ(formatInteger(1234), "1234");
    EXPECT_EQ(formatInteger(-7), "-7");
    EXPECT_EQ(formatInteger(1234567, NumberStyle::Decimal), "1,234,567");
    EXPECT_EQ(formatInteger(INT64_MAX), "9223372036854775807");
    EXPECT_EQ(formatNumber(0.1, NumberStyle::Plain), "0.1");
    EXPECT_EQ(formatNumber(1.23456, NumberStyle::Decimal), "1.235");
}

TEST_F(Locale, EnvironmentChoosesTheLocaleAndPosixMeansEnglish) {
    struct Case {
        const char* lcAll;
        std::string_view expected;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "de_DE"}, {"C", "en_US"}, {"C.UTF-8", "en_US"}, {"POSIX", "en_US"}, {"fr_FR@euro", "fr_FR"}};
    const char* saved = std::getenv("LC_ALL");
    // Copied before the loop, because setenv may invalidate the pointer getenv returned.
    const std::string savedValue = saved ? saved : "";
    for (const Case& c : cases) {
        ::setenv("LC_ALL", c.lcAll, 1);
        // The variable changes on each round, so a name remembered from the first call would fail
        // here.
        EXPECT_EQ(currentLocaleName(), c.expected) << c.lcAll;
    }
    ::setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(formatNumber(1234.5, NumberStyle::Decimal), "1,234.5");
    if (saved)
        ::setenv("LC_ALL", savedValue.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

TEST_F(Locale, FormattersAreSharedSafelyBetweenThreads) {
    setCurrentLocaleName("en_US");
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread counts in its own element, so the vector needs no lock and is read only
            // after the joins.
            for (int i = 0; i < 200; ++i)
                if (formatNumberWithPattern(1536.0 + t, "##0.##") != "1,5" + std::to_string(36 + t)) ++wrong[t];
        });
    for (auto& thread : threads) thread.join();
    for (int count : wrong) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace corvane
