/*
 * Checks the expansion of ${name} and ${name%format} references against a dictionary of values. A
 * template that is one single reference yields the value itself with its type, while references
 * inside a text are inserted as text. Inner references are resolved first and can form the name of
 * an outer one. Bad templates come back as errors that tell where the open reference starts.
 */
#include "LocalizedTextFixture.h"

#include <CorvaneFoundation/Categories/VariableExpansion.h>

namespace corvane {
namespace {

using VariableExpansion = LocalizedTextTest;

// Some keys serve special cases: "b" holds "x", so ${a${b}} leads to "ax", and "pct%" has a
// percent sign in its name.
const Dictionary kEvent = {
    {"count", 3}, {"size", 1536},        {"when", 0},         {"b", "x"},
    {"ax", 5},    {"name", "web"},       {"ratio", 0.25},     {"list", Array{1, 2}},
    {"neg", -1},  {"text", "42 apples"}, {"pct%", "literal"},
};

Value expanded(std::string_view templateText) {
    auto result = objectWithResolvedVariables(templateText, kEvent);
    // The message is evaluated only when the check fails, so error() is not called on a good
    // result.
    EXPECT_TRUE(result) << templateText << ": " << result.error().localizedDescription();
    return result.value_or(Value("<failed>"));
}

TEST_F(VariableExpansion, ExpandsReferencesInTextsAndKeepsWholeValues) {
    // A missing name gives null as a whole value but nothing inside a text. One backslash before a
    // reference keeps it unexpanded; two let it expand, and all backslashes stay in the result.
    struct Case {
        const char* templateText;
        Value expected;
    } cases[] = {
        {"Found ${count} items", "Found 3 items"},
        {"${count}", 3},
        {"${list}", Array{1, 2}},
        {"${missing}", Value()},
        {"[${missing}]", "[]"},
        {"${count%03d}", "003"},
        {"${count% 5.1f \n}", "  3.0"},
        {"${neg%lu}", "18446744073709551615"},
        {"${count%x}", "3"},
        {"${text%d}", "42"},
        {"${ratio%.1e}", "2.5e-01"},
        {"${size%m}", "1.5 KB"},
        {"${when%t}", "2001-01-01 00:00:00 +0000"},
        {"${count%@}", 3},
        {"${count%s}", 3},
        {"${pct%%@}", "literal"},
        {"${pct%}", Value()},
        {"${a${b}}", 5},
        {"<${a${b}}>", "<5>"},
        {"${name}${count}", "web3"},
        {"ab", "ab"},
        {"$", "$"},
        {"a}b", "a}b"},
        {"${}", Value()},
        {"\\${count}", "\\${count}"},
        {"\\\\${count}", "\\\\3"},
        {"${count\\}}", Value()},
        {"cost: $5 {x}", "cost: $5 {x}"},
        {"${b}${b}${b}", "xxx"},
    };
    for (const auto& c : cases) EXPECT_EQ(expanded(c.templateText), c.expected) << c.templateText;
}

TEST_F(VariableExpansion, UnsafeFormatsLeaveTheValueUnformatted) {
    // A printf-style call with one value cannot serve these: %n writes through a pointer, %*d
    // takes an extra argument, others hold two conversions or huge sizes. The number comes back
    // unformatted.
    for (const char* format : {"%n", "%d%n", "%*d", "%d %d", "%s%d", "%99999d", "%.9999f", "%1$d", "%o"}) {
        const std::string templateText = std::string("${count") + format + "}";
        EXPECT_EQ(expanded(templateText), Value(3)) << templateText;
    }
}

TEST_F(VariableExpansion, ReportsUnterminatedReferencesAndDeepNesting) {
    auto unterminated = objectWithResolvedVariables("abc ${count", kEvent);
    ASSERT_FALSE(unterminated);
    EXPECT_EQ(unterminated.error().domain(), CVCorvaneFoundationErrorDomain);
    EXPECT_EQ(unterminated.error().code(), 1);
    EXPECT_EQ(unterminated.error().localizedDescription(),
              "Unterminated token starting at index 4 in string: abc ${count");

    // Indexes count as the platform's strings do, in UTF-16 units.
    auto afterAccent = objectWithResolvedVariables("\u00E9\U0001F600 ${x", kEvent);
    // The accented letter counts one unit, the emoji two and the space one, which gives 4; counted
    // in UTF-8 bytes it would be 7.
    ASSERT_FALSE(afterAccent);
    EXPECT_EQ(afterAccent.error().localizedDescription(),
              "Unterminated token starting at index 4 in string: \u00E9\U0001F600 ${x");

    const std::string deep = "${${${${${${x}}}}}}";
    auto nested = objectWithResolvedVariables(deep, kEvent);
    ASSERT_FALSE(nested);
    std::string expected = "String exceeded the maximum allowable levels of variable nesting (5): " + deep;
    // The sixth level, at index 10, breaks the limit. Each of the five enclosing references then
    // adds its own line, from the inside out.
    for (int start : {8, 6, 4, 2, 0})
        expected += "\nUnterminated token starting at index " + std::to_string(start) + " in string: " + deep;
    EXPECT_EQ(nested.error().localizedDescription(), expected);

    EXPECT_TRUE(objectWithResolvedVariables("${${${${${x}}}}}", kEvent));
}

TEST(VariableValue, LooksUpTheNameBeforeTheLastPercent) {
    EXPECT_EQ(variableValueForKey("", kEvent), std::nullopt);
    EXPECT_EQ(variableValueForKey("absent%d", kEvent), std::nullopt);
    EXPECT_EQ(variableValueForKey("count", kEvent), Value(3));
    // The name is "pct%" and the format "%d"; a text without a number reads as 0.
    EXPECT_EQ(variableValueForKey("pct%%d", kEvent), Value("0"));
    EXPECT_EQ(variableValueForKey("count%  ", kEvent), Value(3));
}

}  // namespace
}  // namespace corvane
