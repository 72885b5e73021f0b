#include <CorvaneFoundation/Formatters/CVDecimalFormatter.h>
#include <CorvaneFoundation/Formatters/CVIntegerFormatter.h>
#include <CorvaneFoundation/Formatters/CVTimeIntervalFormatter.h>
#include <CorvaneFoundation/Platform/Bundle.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/Locale.h>

#include "Formatters/FormatterArchiving.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::archivedCopy;

/// Runs the test body in a locale and localization, and restores the environment's after it.
class InLocale : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { use(GetParam()); }
    void TearDown() override {
        setCurrentLocaleName("");
        setPreferredLanguages({});
    }
    static void use(const std::string& language) {
        setCurrentLocaleName(language == "de" ? "de_DE" : "en_US");
        setPreferredLanguages({language});
    }
    bool german() const { return std::string(GetParam()) == "de"; }
};

TEST(SoftLimits, NinesOfTheSameLength) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {0, 0},
        {9, 9},
        {-9, -9},
        {10, 99},
        {100, 999},
        {-50, -99},
        {65535, 99999},
        {INT64_MAX, INT64_MAX},
        {INT64_MIN, INT64_MIN},
        {999999999999999999, 999999999999999999},
        {1000000000000000000, 1000000000000000000},
    };
    for (auto [limit, soft] : cases) EXPECT_EQ(SoftLimit(limit), soft) << limit;
    EXPECT_EQ(SoftDecimalLimit(5.5), 5.5);
    EXPECT_EQ(SoftDecimalLimit(-50.7), -99);
    EXPECT_EQ(SoftDecimalLimit(1e300), 1e300);
}

TEST(CVIntegerFormatter, TypingStaysWithinTheSoftLimits) {
    struct Case {
        std::int64_t minimum, maximum;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {5, 50, "1", true},       {5, 50, "99", true},
        {5, 50, "100", false},    {5, 50, "-", false},
        {-100, -5, "-", true},    {-100, -5, "-1", true},
        {-100, -5, "-999", true}, {-100, -5, "-1000", false},
        {-100, -5, "1", false},   {0, 10, "-1", false},
        {-10, 10, "-", true},     {-10, 10, "abc", false},
        {-10, 10, "01", false},   {INT32_MIN, INT32_MAX, "99999999999999999999999", false},
    };
    for (const auto& c : cases) {
        CVIntegerFormatter f(c.minimum, c.maximum);
        EXPECT_EQ(f.isPartialStringValid(c.text).accepted, c.accepted)
            << c.minimum << ".." << c.maximum << " " << c.text;
    }
}

TEST_P(InLocale, IntegerFullCheckClampsAndExplains) {
    CVIntegerFormatter f(1, 10);
    const std::string range =
        german() ? "Der Wert muss zwischen 1 und 10 liegen." : "The value must be between 1 and 10.";
    for (auto [text, clamped] : {std::pair("0", 1), std::pair("11", 10), std::pair("-", 1)}) {
        const CVValueCheck check = f.getObjectValue(text);
        EXPECT_FALSE(check.accepted) << text;
        EXPECT_EQ(check.value, Value(clamped)) << text;
        EXPECT_EQ(check.errorDescription, range) << text;
    }
    EXPECT_EQ(f.getObjectValue("7").value, Value(7));
    EXPECT_FALSE(f.getObjectValue("seven").accepted);
    EXPECT_TRUE(f.getObjectValue("seven").value.isNull());
    EXPECT_EQ(f.getObjectValue("").errorDescription,
              german() ? "Sie müssen einen Wert eingeben." : "You must enter a value.");
    f.setAllowsEmptyString(true);
    EXPECT_TRUE(f.getObjectValue("").accepted);

    // 64-bit limits are shown in full.
    CVIntegerFormatter wide(-5000000000, 5000000000);
    EXPECT_EQ(wide.minimum(), -5000000000);
    EXPECT_EQ(wide.getObjectValue("6000000000").errorDescription,
              german() ? "Der Wert muss zwischen -5000000000 und 5000000000 liegen."
                       : "The value must be between -5000000000 and 5000000000.");
    EXPECT_EQ(wide.stringForObjectValue(Value(1234567)), "1234567");
    EXPECT_EQ(wide.stringForObjectValue(Value(9e9)), "5000000000");
}

TEST(CVIntegerFormatter, LimitsAndArchive) {
    CVIntegerFormatter f;
    EXPECT_TRUE(f.getObjectValue("-2147483648").accepted);
    EXPECT_TRUE(f.getObjectValue("2147483647").accepted);
    EXPECT_FALSE(f.getObjectValue("2147483648").accepted);
    f.setMinimum(20);
    f.setMaximum(10);
    EXPECT_EQ(f.maximum(), 20);
    f.setAllowsNilValue(true);
    f.setAllowsEmptyString(true);
    auto back = archivedCopy(f);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->minimum(), 20);
    EXPECT_EQ(back->maximum(), 20);
    EXPECT_TRUE(back->allowsEmptyString());
}

TEST_P(InLocale, DecimalFormatter) {
    CVDecimalFormatter f;
    const std::string half = german() ? "-0,5" : "-0.5";
    for (const std::string& text : {std::string("0"), std::string("-"), half, std::string("-12")})
        EXPECT_TRUE(f.isPartialStringValid(text).accepted) << text;
    EXPECT_FALSE(f.isPartialStringValid(german() ? "1.5" : "1,5").accepted);
    EXPECT_EQ(f.getObjectValue(half).value, Value(-0.5));
    EXPECT_EQ(f.stringForObjectValue(Value(1234.5)), german() ? "1.234,5" : "1,234.5");

    CVDecimalFormatter bounded(0.7, 2.25);
    EXPECT_TRUE(bounded.getObjectValue(german() ? "0,7" : "0.7").accepted);  // the nearest float of the minimum
    const CVValueCheck high = bounded.getObjectValue("3");
    EXPECT_FALSE(high.accepted);
    EXPECT_EQ(high.value, Value(2.25f));
    EXPECT_EQ(high.errorDescription,
              german() ? "Der Wert muss zwischen 0,7 und 2,25 liegen." : "The value must be between 0.7 and 2.25.");
    EXPECT_FALSE(bounded.isPartialStringValid("-").accepted);

    auto back = archivedCopy(bounded);
    ASSERT_TRUE(back);
    EXPECT_FLOAT_EQ(static_cast<float>(back->minimum()), 0.7f);
    EXPECT_EQ(back->maximum(), 2.25);
}

TEST_P(InLocale, TimeIntervals) {
    struct Case {
        std::string format;
        std::int64_t seconds;
        std::string text;
    };
    const Case cases[] = {
        {std::string(CVTimeIntervalFormatter::kDefaultFormat), 3725, "1h2m5s"},
        {std::string(CVTimeIntervalFormatter::kDefaultFormat), 60, "1m"},
        {std::string(CVTimeIntervalFormatter::kDefaultFormat), 0, ""},
        {std::string(CVTimeIntervalFormatter::kDefaultFormat), 90061, "1d1h1m1s"},
        {"{%hh}{%mm}", 90000, "25h"},
        {"%H:%0M", 3660, "1:01"},
        {"%H:%0M:%0S", 3605, "1:00:05"},
        {"%0H:%0M", 36000, "10:00"},
        {"{%d days[%d day]}", 86400, "1 day"},
        {"{%d days[%d day]}", 172800, "2 days"},
        {"{%d days[%d day]}", 0, ""},
        {"{%D days[%D day]}", 0, "0 days"},
        {"[%h]{%mm}", 7260, "[2]1m"},  // brackets outside a group stay
        {"}%h{", 7200, "}2{"},         // braces that enclose nothing stay
    };
    for (const auto& c : cases) {
        CVTimeIntervalFormatter f;
        f.setFormat(c.format);
        EXPECT_EQ(f.stringForObjectValue(Value(c.seconds)), c.text) << c.format << " " << c.seconds;
    }
    CVTimeIntervalFormatter f;
    EXPECT_EQ(f.stringForObjectValue(Value("as is")), "as is");
    EXPECT_EQ(f.stringForObjectValue(Value()), std::nullopt);
    EXPECT_FALSE(f.getObjectValue("1h").accepted);
}

INSTANTIATE_TEST_SUITE_P(Languages, InLocale, ::testing::Values("en", "de"));

TEST(CVTimeIntervalFormatter, FlagsAndArchive) {
    CVTimeIntervalFormatter f;
    EXPECT_TRUE(f.showsDays() && f.showsHours() && f.showsMinutes() && f.showsSeconds());
    EXPECT_FALSE(f.alwaysShowsHours());
    f.setFormat("%H:%0M%");
    EXPECT_TRUE(f.alwaysShowsHours() && f.alwaysShowsMinutes());
    EXPECT_FALSE(f.showsDays() || f.showsSeconds() || f.alwaysShowsSeconds());
    auto back = archivedCopy(f);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format(), "%H:%0M%");
    EXPECT_TRUE(back->alwaysShowsMinutes());
}

}  // namespace
}  // namespace corvane
