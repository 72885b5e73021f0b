/*
 * Runs the C-style Base64 functions through two helpers that size their buffers with the matching
 * length function, as callers must. Both lengths include room for a terminating zero byte.
 */
#include <CorvaneFoundation/Categories/Base64.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

std::string encode(const std::string& bytes) {
    std::vector<char> out(static_cast<std::size_t>(Base64encode_len(static_cast<int>(bytes.size()))));
    const int written = Base64encode(out.data(), bytes.data(), static_cast<int>(bytes.size()));
    // The encoder's return value counts the terminator, unlike the decoder's, which counts data
    // bytes alone.
    EXPECT_EQ(written, static_cast<int>(out.size()));
    return out.data();
}

std::string decode(const char* text) {
    std::vector<char> out(static_cast<std::size_t>(Base64decode_len(text)));
    const int n = Base64decode(out.data(), text);
    EXPECT_LT(n, static_cast<int>(out.size()));
    EXPECT_EQ(out[static_cast<std::size_t>(n)], '\0');
    return std::string(out.data(), static_cast<std::size_t>(n));
}

TEST(Base64, LengthsFollowTheGroupsOfFour) {
    EXPECT_EQ(Base64encode_len(0), 1);
    // Five bytes need two groups of four characters plus the terminator: 2 * 4 + 1 = 9.
    EXPECT_EQ(Base64encode_len(5), 9);
    EXPECT_EQ(Base64decode_len("YWJj"), 4);
    // This is an upper bound: the text decodes to two bytes, but a whole group of three is
    // reserved.
    EXPECT_EQ(Base64decode_len("YWI="), 4);
    EXPECT_EQ(Base64decode_len("YW!xyz"), 4);
    EXPECT_EQ(Base64decode_len(""), 1);
}

TEST(Base64, EncodesAndDecodesEveryTailLength) {
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"abcd", "YWJjZA=="},
        {std::string("\0\xff\xfe", 3), "AP/+"},
        {"user:pass", "dXNlcjpwYXNz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.bytes), c.text);
        EXPECT_EQ(decode(c.text), c.bytes);
    }
    EXPECT_EQ(decode("QQ"), "A");
    EXPECT_EQ(decode("QQ=="), "A");
    // Decoding ends at the first character outside the alphabet, here the newline, so the second
    // group is dropped.
    EXPECT_EQ(decode("QUJD\nRA=="), "ABC");
    // One character carries six bits, too few for a byte.
    EXPECT_EQ(decode("Q"), "");
}

}  // namespace
}  // namespace corvane
