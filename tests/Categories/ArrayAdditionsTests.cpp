/*
 * Exercises the searching, mapping and folding helpers for arrays, plus the set form of map and
 * the password scrub for lists. Callbacks come in two shapes: one receives the index and a stop
 * flag, while the cv_ functions pass the value alone. Searches answer a pointer, which is null
 * when nothing matches.
 */
#include <CorvaneFoundation/Categories/ArrayAdditions.h>
#include <CorvaneFoundation/Categories/SetAdditions.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ArrayAdditions, SearchAndFilterStopWhenAsked) {
    const Array numbers = {1, 2, 3, 4};
    EXPECT_EQ(firstObject(Array{}), nullptr);
    EXPECT_EQ(*firstObject(numbers), Value(1));
    EXPECT_EQ(*objectPassingTest(numbers, [](const Value& v, std::size_t, bool&) { return v.int64Value() > 2; }),
              Value(3));
    EXPECT_EQ(objectPassingTest(numbers, [](const Value&, std::size_t, bool&) { return false; }), nullptr);

    // Keeps odd values and raises stop at index 2. The element that raises it still counts, so 3
    // is in the result.
    const auto evenUntilThree = [](const Value& v, std::size_t index, bool& stop) {
        stop = index == 2;
        return v.int64Value() % 2 == 1;
    };
    EXPECT_EQ(objectsPassingTest(numbers, evenUntilThree), (Array{1, 3}));
    EXPECT_EQ(filter(numbers, evenUntilThree), (Array{1, 3}));
}

TEST(ArrayAdditions, MapSkipsEmptyResultsWhileCvMapKeepsANull) {
    const Array words = {"a", "", "c"};
    auto upper = [](const Value& v) -> std::optional<Value> {
        if (v.string()->empty()) return std::nullopt;
        return Value(*v.string() + "!");
    };
    // An empty result shortens map's output to two elements, while cv_map stores a null and so
    // keeps positions aligned with the input.
    EXPECT_EQ(map(words, [&](const Value& v, std::size_t, bool&) { return upper(v); }), (Array{"a!", "c!"}));
    EXPECT_EQ(cv_map(words, upper), (Array{"a!", Value(), "c!"}));

    const ValueSet set = {1, 2, 3};
    EXPECT_EQ(map(set,
                  [](const Value& v, bool&) -> std::optional<Value> {
                      if (v.int64Value() == 2) return std::nullopt;
                      return Value(v.int64Value() * 10);
                  }),
              (ValueSet{10, 30}));
}

TEST(ArrayAdditions, FunctionalOperations) {
    const Value a = "a", b = "b", c = "c";
    // The first occurrence of each value stays, in its original order.
    EXPECT_EQ(arrayByRemovingDuplicates({a, b, a, c, b}), (Array{a, b, c}));
    EXPECT_EQ(arrayByRemovingDuplicates({a}), (Array{a}));
    // Every equal element goes, not just the first.
    EXPECT_EQ(cv_arrayByRemovingObject({a, b, a}, a), (Array{b}));
    EXPECT_EQ(cv_flattenedArray({1, Array{2, Array{3}}, 4}), (Array{1, 2, 3, 4}));
    EXPECT_EQ(cv_reversedArray({1, 2, 3}), (Array{3, 2, 1}));
    EXPECT_EQ(cv_select({1, 2, 3}, [](const Value& v) { return v.int64Value() != 2; }), (Array{1, 3}));
    EXPECT_EQ(cv_reject({1, 2, 3}, [](const Value& v) { return v.int64Value() != 2; }), (Array{2}));

    const auto sum = [](Value total, const Value& v) { return Value(total.int64Value() + v.int64Value()); };
    // Folding runs from the left: 10 + 1 + 2 + 3 = 16. An empty array returns the initial value
    // untouched, so a text survives the numeric callback.
    EXPECT_EQ(cv_fold({1, 2, 3}, 10, sum), Value(16));
    EXPECT_EQ(cv_fold({}, "start", sum), Value("start"));

    std::string seen;
    cv_each({a, b}, [&](const Value& v) { seen += *v.string(); });
    EXPECT_EQ(seen, "ab");
}

// A text is masked because of its dictionary key. The bare "password" has no key and stays, while
// the dictionaries inside the list are scrubbed.
TEST(ArrayAdditions, PasswordScrubLeavesBareTextsAndScrubsContainers) {
    const Array list = {"password", Array{Dictionary{{"pwd", "x"}}}, Dictionary{{"userPassword", Bytes{1}}}};
    EXPECT_EQ(arrayWithPasswordsRemoved(list),
              (Array{"password", Array{Dictionary{{"pwd", "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"}}},
                     Dictionary{{"userPassword", "<removed>"}}}));
}

}  // namespace
}  // namespace corvane
