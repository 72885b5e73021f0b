/*
 * Checks printf-like formatting with %@ for values, the narrower formatSingleNumber, and the
 * console's capture of logged lines. The format tests compare tables of results; the console test
 * nests a capture inside a redirection to see which of them gets a line.
 */
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Format.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Conversions that are not carried out, such as %n, %*d or a huge width, stay in the text as
// written, and a placeholder without an argument becomes empty.
TEST(Format, FillsPlaceholdersByType) {
    struct Case {
        std::string got;
        const char* expected;
    } cases[] = {
        {format("Error %@: %@ (%ld)", "in x", Value("bad"), 7), "Error in x: bad (7)"},
        {format("%2$@ then %1$@", "a", "b"), "b then a"},
        {format("%05.1f|%-4d|%x", 3.14159, 7, 255u), "003.1|7   |ff"},
        {format("%d", "12abc"), "12"},
        {format("%@", 42), "42"},
        {format("%s and %@", "text", Value(Array{1})), "text and (\n    1\n)"},
        {format("100%%"), "100%"},
        {format("%n%*d", 5), "%n%*d"},
        {format("%@ %@", "only"), "only "},
        {format("%lu", std::uint64_t{18446744073709551615u}), "18446744073709551615"},
        {format("%c", 0x2022), "\u2022"},
        {format("%.3@", "abcdef"), "abc"},
        {format("%9999999d", 1), "%9999999d"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

// An empty expectation means refusal. %% is plain text and does not count as a conversion, so
// "%x%%" passes while "%d %d" does not.
TEST(Format, SingleNumberAcceptsExactlyOneNumericConversion) {
    struct Case {
        const char* fmt;
        std::optional<std::string> expected;
    } cases[] = {
        {"%03d", "003"}, {"%lu", "3"},   {"[%5.2f]", "[ 3.00]"},
        {"%x%%", "3%"},  {"%d %d", {}},  {"%n", {}},
        {"%*d", {}},     {"%s", {}},     {"%@", {}},
        {"plain", {}},   {"%1000d", {}}, {"%.1000f", {}},
        {"%1$d", {}},    {"%hhd", "3"},  {"%e", "3.000000e+00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fmt);
        EXPECT_EQ(formatSingleNumber(c.fmt, 3), c.expected);
    }
    // The h length keeps 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(formatSingleNumber("%hd", 70000), "4464");
}

TEST(Console, CaptureCollectsLinesAndRestoresTheSink) {
    std::vector<std::string> outer;
    ConsoleRedirection redirect([&](std::string_view line) { outer.emplace_back(line); });
    {
        ConsoleCapture capture;
        consoleLogFormat("Cannot make object %@ for key %@ property list compatible!", "x", "k");
        EXPECT_TRUE(capture.contains("for key k"));
        EXPECT_EQ(capture.lines().size(), 1u);
    }
    consoleLog("after");
    // The line logged during the capture is absent here, so it did not reach the outer sink as
    // well.
    EXPECT_EQ(outer, std::vector<std::string>{"after"});
}

}  // namespace
}  // namespace corvane
