/*
 * Compiles patterns with make, which yields an expression or an error, and compares the text,
 * groups and counts of their matches with literals.
 */
#include <CorvaneFoundation/Platform/RegularExpression.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(RegularExpression, FindsMatchesAndGroups) {
    const auto brackets = RegularExpression::make("\\[(.*)\\]", RegularExpression::CaseInsensitive);
    ASSERT_TRUE(brackets);
    const auto match = brackets->firstMatch("[fe80::1]:34580");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->text, "[fe80::1]");
    // The whole match is kept in text, so groups starts at the first parenthesis.
    EXPECT_EQ(match->groups, (std::vector<std::optional<std::string>>{"fe80::1"}));

    const auto optional = RegularExpression::make("(a)|(b)");
    ASSERT_TRUE(optional);
    const auto matches = optional->matches("ba");
    ASSERT_EQ(matches.size(), 2u);
    // A group that took no part keeps its slot as nullopt: "b" matches through the second branch,
    // so slot 0 is empty.
    EXPECT_EQ(matches[0].groups, (std::vector<std::optional<std::string>>{std::nullopt, "b"}));
    EXPECT_EQ(matches[1].groups, (std::vector<std::optional<std::string>>{"a", std::nullopt}));
}

TEST(RegularExpression, LineEndsStopTheDotUnlessAsked) {
    const auto plain = RegularExpression::make("/.*:.*");
    ASSERT_TRUE(plain);
    // The match starts at the first slash and greedily runs on to the newline, which the dot does
    // not cross.
    EXPECT_EQ(plain->firstMatch("Syntax error on line 3 of /x/sites/a.conf: bad\nnext: line")->text,
              "/x/sites/a.conf: bad");
    const auto dotAll = RegularExpression::make("a.b", RegularExpression::DotMatchesLineSeparators);
    ASSERT_TRUE(dotAll);
    // Both "a\nb" and "a-b" count; without the option only the second would.
    EXPECT_EQ(dotAll->numberOfMatches("a\nb a-b"), 2u);
    EXPECT_EQ(RegularExpression::make("^\\S*")->firstMatch("404 \"/x y\"")->text, "404");
    // é takes two bytes in UTF-8, so the plus must repeat the whole character and not its last
    // byte.
    EXPECT_EQ(RegularExpression::make("é+")->firstMatch("cafééé!")->text, "ééé");
}

TEST(RegularExpression, APatternThatDoesNotCompileIsAnError) {
    const auto broken = RegularExpression::make("(unclosed");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().code(), 2048);
}

}  // namespace
}  // namespace corvane
