/*
 * Feeds dnsTxtRecordDictionary raw DNS TXT records, runs of strings that each start with a length
 * byte, and compares the dictionaries it returns with a table of expected ones.
 */
#include <CorvaneFoundation/Platform/DnsServiceBrowser.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(DnsTxtRecord, ReadsTheWireFormAsKeysAndData) {
    struct Case {
        const char* what;
        std::string_view wire;
        Dictionary expected;
    };
    using namespace std::string_view_literals;
    // The sv literals carry their own length, so zero bytes stay in the input: the \x07 entry
    // counts k, =, a, =, b, 00 and ff, and the value is everything after the first "=".
    const Case cases[] = {
        {"keys with values, a key alone, an empty value",
         "\x05Web=1\x04Mail\x06Print="sv,
         {{"Web", Value(bytesOf("1"))}, {"Mail", Value(Bytes{})}, {"Print", Value(Bytes{})}}},
        {"a value may hold \"=\" and any byte", "\x07k=a=b\x00\xff"sv, {{"k", Value(bytesOf("a=b\0\xff"sv))}}},
        {"a repeated key keeps its first value", "\x03k=1\x03k=2"sv, {{"k", Value(bytesOf("1"))}}},
        {"empty strings and strings without a key are skipped", "\x00\x02=x\x03k=v"sv, {{"k", Value(bytesOf("v"))}}},
        {"a length past the end ends the record", "\x03k=v\x09x=y"sv, {{"k", Value(bytesOf("v"))}}},
        {"nothing", ""sv, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dnsTxtRecordDictionary(bytesOf(c.wire)), c.expected);
    }
}

}  // namespace
}  // namespace corvane
