/*
 * Checks small text and list helpers against fixed inputs and results. The quote and bracket
 * helpers share a signature, so one table of function pointers covers them all, while the other
 * helpers are called directly. None of the tests needs a fixture or any files.
 */
#include "Web/Engine/HelperAdditions.h"
#include "Web/Engine/TextHelpers.h"

#include <gtest/gtest.h>

namespace corvane::web {
namespace {

// deQuote also removes doubled quotes, so ""x"" gives x, but it leaves a bare pair of quotes and
// an unclosed quote alone. quoteIfSpacey reacts to tabs as well as blanks and does not quote a
// second time. The bracket helpers likewise leave text alone that needs no change.
TEST(TextHelpers, QuotesBracketsAndTheirRemoval) {
    struct Case {
        std::string (*helper)(std::string_view);
        const char* name;
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {deQuote, "deQuote", R"("/a b")", "/a b"},
        {deQuote, "deQuote", R"(""x"")", "x"},
        {deQuote, "deQuote", R"("")", R"("")"},
        {deQuote, "deQuote", R"(""")", ""},
        {deQuote, "deQuote", R"("open)", R"("open)"},
        {deQuote, "deQuote", "plain", "plain"},
        {quoteIfSpacey, "quoteIfSpacey", "/a b", R"("/a b")"},
        {quoteIfSpacey, "quoteIfSpacey", "/a\tb", "\"/a\tb\""},
        {quoteIfSpacey, "quoteIfSpacey", R"("/a b")", R"("/a b")"},
        {quoteIfSpacey, "quoteIfSpacey", "/ab", "/ab"},
        {quoteIfSpacey, "quoteIfSpacey", "", ""},
        {embraceIfIPv6, "embraceIfIPv6", "fe80::1", "[fe80::1]"},
        {embraceIfIPv6, "embraceIfIPv6", "[fe80::1]", "[fe80::1]"},
        {embraceIfIPv6, "embraceIfIPv6", "*", "*"},
        {embraceIfIPv6, "embraceIfIPv6", "127.0.0.1", "127.0.0.1"},
        {embraceIfIPv6, "embraceIfIPv6", "", ""},
        {deEmbrace, "deEmbrace", "[fe80::1]", "fe80::1"},
        {deEmbrace, "deEmbrace", "[]", "[]"},
        {deEmbrace, "deEmbrace", "fe80::1", "fe80::1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::string(c.in));
        EXPECT_EQ(c.helper(c.in), c.out);
    }
}

TEST(TextHelpers, TrimsAndComparesNames) {
    // Just the listed characters go, and just at the ends; the blanks are not listed and stay.
    EXPECT_EQ(trimmed("\r\n a \r", "\r\n"), " a ");
    EXPECT_EQ(trimmed("\n\n", "\n"), "");
    EXPECT_TRUE(equalsIgnoringCase("VirtualHost", "virtualhost"));
    EXPECT_FALSE(equalsIgnoringCase("VirtualHost", "VirtualHosts"));
    EXPECT_EQ(lowercased("LoadModule"), "loadmodule");
}

TEST(HelperAdditions, CountsMatchesOfAPattern) {
    EXPECT_EQ(countOfString("/a/b/c", "/"), 3u);
    EXPECT_EQ(countOfString("", "/"), 0u);
    // Matches do not overlap: "aa" is found at positions 0 and 2, not at 1.
    EXPECT_EQ(countOfString("aaaa", "aa"), 2u);
    // The second argument is a pattern, and "(" alone is not a valid one, so the count is 0
    // although the text contains that character.
    EXPECT_EQ(countOfString("a(b", "("), 0u);
}

// unique keeps the first of equal names and their order, so b a b c a becomes b a c; addUnique
// appends a name if it is not there yet.
TEST(HelperAdditions, ListsOfDistinctNames) {
    std::vector<std::string> names{"b", "a", "b", "c", "a"};
    unique(names);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c"}));
    addUnique(names, std::string("a"));
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c"}));
    addUnique(names, std::string("d"));
    EXPECT_EQ(names.size(), 4u);
    EXPECT_TRUE(includeString(names, "d"));
    EXPECT_FALSE(includeString({}, "d"));
}

}  // namespace
}  // namespace corvane::web
