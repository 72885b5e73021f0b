/*
 * Checks readJson and writeJson against fixed texts, by writing and reading back, and by
 * comparison with the nlohmann library. For the comparison, judgeDocument rebuilds a Value as an
 * nlohmann tree, whose dump must equal our text byte for byte. The remaining tests cover refusals:
 * malformed, cut or too deeply nested input, values that JSON cannot express, and strings that are
 * not UTF-8.
 */
#include <CorvaneFoundation/Platform/Json.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(Json, ReadsObjectsArraysAndNumbers) {
    auto value = readJson(R"({"b": [1, -2, 18446744073709551615, 2.5, true, null, "t\u00e9\ud83d\ude00"], "a": {}})");
    ASSERT_TRUE(value) << value.error().description();
    const Array& list = *value->find("b")->array();
    EXPECT_EQ(list[0].kind(), Value::Kind::Integer);
    EXPECT_EQ(list[1].int64Value(), -2);
    EXPECT_EQ(list[2].kind(), Value::Kind::UnsignedInteger);
    EXPECT_EQ(list[3].kind(), Value::Kind::Real);
    EXPECT_EQ(list[4].kind(), Value::Kind::Boolean);
    EXPECT_TRUE(list[5].isNull());
    EXPECT_EQ(*list[6].string(), "t\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(*value->find("a"), Value(Dictionary{}));
}

TEST(Json, WritesSortedKeysAndReadsThemBack) {
    // The keys are given as z, a, m and must come out as a, m, z. The two integer limits would
    // lose digits if they passed through a double.
    const Value value(Dictionary{{"z", Array{1, 2.5, "x", Value(), false}}, {"a", INT64_MIN}, {"m", UINT64_MAX}});
    auto text = writeJson(value);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"a":-9223372036854775808,"m":18446744073709551615,"z":[1,2.5,"x",null,false]})");
    EXPECT_EQ(*readJson(*text), value);
    auto pretty = writeJson(Value(Dictionary{{"k", Array{1}}}), {.pretty = true});
    ASSERT_TRUE(pretty);
    EXPECT_EQ(*pretty, "{\n    \"k\": [\n        1\n    ]\n}");
}

TEST(Json, BadInputGivesAnError) {
    // The brackets balance, so the depth is the sole reason to refuse this text. It must end in an
    // error, not in an exhausted stack.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const std::string_view cases[] = {"",         "{",   "[1,]",  "{\"a\" 1}", "nul",
                                      "\"\xFF\"", "1 2", "[1] x", "{'a': 1}",  std::string_view(deep)};
    for (std::string_view text : cases) {
        SCOPED_TRACE(text.substr(0, 20));
        auto value = readJson(text);
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().domain(), kCocoaErrorDomain);
        EXPECT_EQ(value.error().code(), 3840);
    }
    // The depth limit is inclusive: three nested arrays pass a limit of 3 and fail a limit of 2.
    EXPECT_TRUE(readJson("[[[1]]]", {.maxDepth = 3}));
    EXPECT_FALSE(readJson("[[[1]]]", {.maxDepth = 2}));
}

TEST(Json, EveryTruncationOfADocumentIsRefused) {
    const std::string document = R"({"name": "caf\u00e9", "list": [1, -2.5, true, null, {"k": "v"}], "n": 12345})";
    ASSERT_TRUE(readJson(document));
    // A shorter piece of the document always lacks the closing brace, so none of them is valid,
    // the empty one included.
    for (std::size_t length = 0; length < document.size(); ++length)
        EXPECT_FALSE(readJson(std::string_view(document).substr(0, length))) << length;
}

TEST(Json, ValuesWithoutAJsonFormAreRefused) {
    // JSON has no notation for NaN or infinity, and its strings must be valid Unicode. The last
    // entry hides data inside an array, so nested items have to be checked too.
    for (const Value& value :
         {Value(Bytes{1}), Value(Date{0}), Value(ValueSet{1}), Value(Url{"x:"}), Value(IndexSet{1}),
          Value(std::nan("")), Value(HUGE_VAL), Value(std::string("\xFF")), Value(Array{Value(Bytes{})})}) {
        auto text = writeJson(value);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().code(), 3851);
    }
}

/// The nlohmann document of `value`, whose `dump` is the judge of our writer.
nlohmann::json judgeDocument(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Boolean:
            return value.boolValue();
        case Value::Kind::Integer:
            return value.int64Value();
        case Value::Kind::UnsignedInteger:
            return value.uint64Value();
        case Value::Kind::Real:
            return value.doubleValue();
        case Value::Kind::String:
            return *value.string();
        case Value::Kind::Array: {
            // A default nlohmann value is null, so an empty array must be created as one to be
            // dumped as [] and not as null.
            nlohmann::json out = nlohmann::json::array();
            for (const Value& item : *value.array()) out.push_back(judgeDocument(item));
            return out;
        }
        case Value::Kind::Dictionary: {
            // nlohmann::json keeps its keys sorted, which matches the sorted order of our writer.
            nlohmann::json out = nlohmann::json::object();
            for (const auto& [key, item] : *value.dictionary()) out[key] = judgeDocument(item);
            return out;
        }
        // Null ends up here. Other kinds without a case would also turn into null, so values given
        // to this function should not contain them.
        default:
            return nullptr;
    }
}

TEST(Json, WritesWhatNlohmannWrites) {
    std::string controls;
    for (char c = 0; c < 0x20; ++c) controls += c;
    // The explicit length 10 keeps the zero byte and the text behind it; without it the string
    // would end after "nul".
    const Value texts(Array{controls, "\"quoted\" \\back\\ /slash/ \x7F", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                            std::string("nul\0inside", 10), ""});
    // Includes the limits of both integer kinds, negative zero, the largest finite double and
    // 5e-324, the smallest positive one.
    const Value numbers(Array{0, -1, INT64_MIN, INT64_MAX, UINT64_MAX, 0.0, -0.0, 2.0, 0.1, -2.5, 1e-5, 1.5e-4,
                              123456789.125, 1e15, 1e16, 1.7976931348623157e308, 5e-324, 1.0 / 3.0});
    const Value values[] = {
        Value(),
        Value(true),
        texts,
        numbers,
        Value(Dictionary{}),
        Value(Array{}),
        Value(Dictionary{{"z", Array{Array{}, Dictionary{}, Value(), false}},
                         {"\xC3\xA9t\xC3\xA9", Dictionary{{"a\tb", Dictionary{{"deep", Array{1, Array{2}}}}}}},
                         {"", "empty key"},
                         {"A", texts}}),
    };
    // Plain runs are scanned a word at a time: each byte that needs care, at every place in a word.
    Array placed;
    for (const std::string_view special : {"\"", "\\", "\n", "\x1F", "\x7F", "\xC3\xA9", "\xE2\x82\xAC"}) {
        // A run of 17 characters has 18 places to insert at, 0 to 17, which covers two words of 8
        // bytes and the start of a third.
        for (std::size_t at = 0; at <= 17; ++at) {
            std::string text(17, 'x');
            text.insert(at, special);
            placed.emplace_back(std::move(text));
        }
    }
    std::vector<Value> cases(std::begin(values), std::end(values));
    cases.emplace_back(std::move(placed));
    for (const Value& value : cases) {
        for (const bool pretty : {false, true}) {
            const auto text = writeJson(value, {.pretty = pretty});
            ASSERT_TRUE(text) << text.error().description();
            // An indent of 4 matches our pretty form, and -1 asks nlohmann for the compact form on
            // one line.
            EXPECT_EQ(*text, judgeDocument(value).dump(pretty ? 4 : -1)) << pretty;
        }
    }
}

TEST(Json, TextsThatAreNotUtf8AreRefusedAsNlohmannRefusesThem) {
    // A lone continuation byte, a cut sequence, overlong forms, a surrogate and a code point past U+10FFFF.
    const std::string_view cases[] = {"\x80",         "a\xC3",        "\xE2\x82",         "\xC0\xAF",
                                      "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
    for (std::string_view sequence : cases) {
        // After a plain run of each length up to two words, and before one.
        for (std::size_t plain = 0; plain <= 16; ++plain) {
            // The eight letters at the end fill a word and are no continuation bytes, so they
            // cannot complete a cut sequence.
            const std::string bad = std::string(plain, 'a') + std::string(sequence) + "bcdefghi";
            SCOPED_TRACE(::testing::PrintToString(bad));
            // By default, dump throws on invalid UTF-8. This confirms that the input is really
            // invalid before our writer is judged by it.
            EXPECT_THROW((void)nlohmann::json(bad).dump(), nlohmann::json::type_error);
            // The same bad text is tried as a value and as a dictionary key.
            for (const Value& value : {Value(bad), Value(Dictionary{{bad, 1}})}) {
                const auto text = writeJson(value);
                ASSERT_FALSE(text);
                EXPECT_EQ(text.error().code(), 3851);
            }
        }
    }
}

}  // namespace
}  // namespace corvane
