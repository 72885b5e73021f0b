#include <CorvaneFoundation/Formatters/CVValueTransformer.h>
#include <CorvaneFoundation/Platform/Bundle.h>
#include <CorvaneFoundation/Platform/Locale.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(CVValueTransformer, CommaSeparatedLists) {
    CVCommaSeparatedListTransformer t;
    EXPECT_EQ(t.reverseTransformedValue("a, b,,c\t d"), Value(Array{"a", "b", "c", "d"}));
    EXPECT_EQ(t.reverseTransformedValue(Array{" x ", "", "y"}), Value(Array{"x", "y"}));
    EXPECT_EQ(t.reverseTransformedValue(5), Value(Array{}));
    EXPECT_EQ(t.transformedValue(Array{"a", "b"}), Value("a, b"));
    EXPECT_EQ(t.transformedValue(Array{"", "b"}), Value(", b"));
}

TEST(CVValueTransformer, CountsAndNumbers) {
    const Array one{"a"};
    EXPECT_EQ(CVContainsOneObjectTransformer().transformedValue(one), Value(true));
    EXPECT_EQ(CVContainsMoreThanOneObjectTransformer().transformedValue(one), Value(false));
    EXPECT_EQ(CVContainsMoreThanOneObjectTransformer().transformedValue(Array{1, 2}), Value(true));
    EXPECT_EQ(CVIsEmptyTransformer().transformedValue(Array{}), Value(true));
    EXPECT_EQ(CVIsEmptyTransformer().transformedValue(Value()), Value(true));
    EXPECT_EQ(CVIsNotEmptyTransformer().transformedValue(Dictionary{{"k", 1}}), Value(true));

    CVNumberToStringTransformer n;
    EXPECT_EQ(n.reverseTransformedValue("12.50"), Value(12.5));
    EXPECT_TRUE(n.reverseTransformedValue("12x").isNull());
    EXPECT_EQ(n.reverseTransformedValue(7), Value(7));
}

TEST(CVValueTransformer, DecimalByteAmounts) {
    setCurrentLocaleName("en_US");
    setPreferredLanguages({"en"});
    EXPECT_EQ(CVDecimalByteAmountTransformer().transformedValue(1000000), Value("1 MB"));
    setCurrentLocaleName("");
    setPreferredLanguages({});
}

}  // namespace
}  // namespace corvane
