/*
 * Pins down how Value compares, hashes, converts and describes itself across its kinds, and how
 * the sets around it behave. The tests share no state and build their values in place. Equality
 * and hash have to agree, because a hashed container relies on both to find duplicates.
 */
#include <CorvaneFoundation/Platform/Value.h>

#include <gtest/gtest.h>

#include <unordered_set>

namespace corvane {
namespace {

TEST(Value, NumbersCompareByValueAcrossKinds) {
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_EQ(Value(true), Value(1));
    EXPECT_NE(Value(1), Value("1"));
    EXPECT_LT(compare(Value(-1), Value(0u)), 0);
    // Read as a signed number, UINT64_MAX would be -1 and sort below.
    EXPECT_GT(compare(Value(UINT64_MAX), Value(INT64_MAX)), 0);
    EXPECT_EQ(Value(UINT64_MAX).kind(), Value::Kind::UnsignedInteger);
    // 5 fits the signed range, so it becomes an Integer although it was built from an unsigned
    // type.
    EXPECT_EQ(Value(std::uint64_t{5}).kind(), Value::Kind::Integer);
    EXPECT_EQ(Value(1).hash(), Value(1.0).hash());
}

TEST(Value, TextsReadTheirLeadingNumber) {
    // Truth does not follow from the number: "yes" reads as 0 yet is true, while "00" is false. A
    // number too large for the integer stops at INT64_MAX, while the real keeps 1e20.
    struct Case {
        const char* text;
        std::int64_t integer;
        double real;
        bool truth;
    } cases[] = {
        {"  42abc", 42, 42, true}, {"-7", -7, -7, true},  {"abc", 0, 0, false},
        {"", 0, 0, false},         {"3.5", 3, 3.5, true}, {"yes", 0, 0, true},
        {"00", 0, 0, false},       {"+0009", 9, 9, true}, {"99999999999999999999", INT64_MAX, 1e20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Value(c.text).int64Value(), c.integer);
        EXPECT_DOUBLE_EQ(Value(c.text).doubleValue(), c.real);
        EXPECT_EQ(Value(c.text).boolValue(), c.truth);
    }
}

TEST(Value, DescriptionsUseTheNestedForm) {
    Dictionary d{{"name", "a b"}, {"list", Array{1, "x"}}};
    // The list comes before the name although it was given second, and only the text with a space
    // is quoted.
    EXPECT_EQ(Value(d).description(), "{\n    list = (\n        1,\n        x\n    );\n    name = \"a b\";\n}");
    EXPECT_EQ(Value(Array{}).description(), "(\n)");
    EXPECT_EQ(Value(Bytes{0x61, 0x62, 0x63}).description(), "<616263>");
    // Dates count from the start of 2001 in UTC.
    EXPECT_EQ(Value(Date{0}).description(), "2001-01-01 00:00:00 +0000");
    EXPECT_EQ(Value(1.5).description(), "1.5");
    EXPECT_EQ(Value().description(), "<null>");
}

TEST(Value, SetsKeepOneOfEachValue) {
    ValueSet set{1, "a", 1.0, "a", 2};
    // 1.0 equals 1 and the second "a" is a duplicate, so five items leave three.
    EXPECT_EQ(set.count(), 3u);
    EXPECT_TRUE(set.contains(Value(2)));
    EXPECT_TRUE(set.erase(Value("a")));
    EXPECT_FALSE(set.contains(Value("a")));

    std::unordered_set<Value> hashed{Value(Array{1, 2}), Value(Array{1, 2}), Value(Dictionary{{"k", 1}})};
    EXPECT_EQ(hashed.size(), 2u);
}

TEST(Value, IndexSetsReportRanges) {
    // Neighbours merge into ranges, here 0 to 2, 5 alone, and 7 to 8.
    IndexSet set{0, 1, 2, 5, 7, 8};
    ASSERT_EQ(set.ranges().size(), 3u);
    EXPECT_EQ(set.ranges()[0].length, 3u);
    EXPECT_EQ(set.ranges()[2].location, 7u);
    EXPECT_TRUE(set.contains(5));
    EXPECT_FALSE(set.contains(6));
}

TEST(Value, PropertyListKindsAreTested) {
    EXPECT_TRUE(Value(Dictionary{{"a", Array{1, Bytes{}, Date{}}}}).isPropertyList());
    // The null sits inside an array inside the dictionary, so the check has to look into nested
    // containers.
    EXPECT_FALSE(Value(Dictionary{{"a", Array{Value()}}}).isPropertyList());
    EXPECT_FALSE(Value(ValueSet{}).isPropertyList());
}

}  // namespace
}  // namespace corvane
