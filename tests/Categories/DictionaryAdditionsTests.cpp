/*
 * Reads and writes dictionary entries by expected kind, creates missing levels along a key path
 * and masks secrets before a dictionary is shown. A value of the wrong kind is reported on the
 * console and otherwise ignored, so ConsoleCapture is used to compare the messages as well as the
 * results. The getters share one constant record, while the tests that modify a dictionary build
 * their own.
 */
#include <CorvaneFoundation/Categories/DictionaryAdditions.h>

#include <CorvaneFoundation/Platform/Console.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Holds one entry of each kind, plus "two", a number that is no valid boolean.
const Dictionary kRecord = {
    {"count", 3}, {"name", "web"}, {"list", Array{1}}, {"sub", Dictionary{{"a", 1}}}, {"on", true}, {"two", 2},
};

TEST(DictionaryAdditions, GettersAnswerOnlyTheirKindAndComplainOtherwise) {
    ConsoleCapture capture;
    EXPECT_EQ(*numberForKey(kRecord, "count"), Value(3));
    EXPECT_EQ(*stringForKey(kRecord, "name"), "web");
    EXPECT_EQ(*arrayForKey(kRecord, "list"), Array{1});
    EXPECT_EQ(dictionaryForKey(kRecord, "sub")->size(), 1u);
    EXPECT_TRUE(capture.lines().empty());

    EXPECT_EQ(numberForKey(kRecord, "name"), nullptr);
    EXPECT_EQ(stringForKey(kRecord, "count"), nullptr);
    EXPECT_EQ(arrayForKey(kRecord, "sub"), nullptr);
    EXPECT_EQ(dictionaryForKey(kRecord, "list"), nullptr);
    // The messages quote the offending value in property list style, so a nested container spreads
    // over several lines. Order matters too, as the whole capture is compared.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "numberForKey: (web) is not of class NSNumber",
                                   "stringForKey: (3) is not of class NSString",
                                   "arrayForKey: ({\n    a = 1;\n}) is not of class NSArray",
                                   "dictionaryForKey: ((\n    1\n)) is not of class NSDictionary",
                               }));

    EXPECT_EQ(stringForKey(kRecord, "absent"), nullptr);
    // An absent key is no error: the count stays at four, so nothing was printed for it.
    EXPECT_EQ(capture.lines().size(), 4u);
}

TEST(DictionaryAdditions, BooleansMustBeZeroOrOne) {
    ConsoleCapture capture;
    EXPECT_EQ(booleanForKey(kRecord, "on"), true);
    EXPECT_EQ(booleanForKey(kRecord, "two"), std::nullopt);
    EXPECT_TRUE(capture.contains("booleanForKey: (2) is not a bool value"));
    EXPECT_EQ(booleanForKey(kRecord, "name"), std::nullopt);
    EXPECT_TRUE(capture.contains("booleanForKey: (web) is not of class NSNumber"));

    EXPECT_TRUE(boolValueForKey(kRecord, "on", false));
    EXPECT_TRUE(boolValueForKey(kRecord, "two", true));
    // Here the default stands in for a value that is present but unusable, and the message names
    // this getter, not booleanForKey.
    EXPECT_TRUE(capture.contains("boolValueForKey:withDefaultValue: (2) is not a bool value"));
    EXPECT_TRUE(boolValueForKey(kRecord, "name", true));
    EXPECT_TRUE(capture.contains("boolValueForKey:withDefaultValue: (web) is not of class NSNumber"));
    // An absent key answers false, not the default: callers rely on it.
    EXPECT_FALSE(boolValueForKey(kRecord, "absent", true));
}

TEST(DictionaryAdditions, SettersStoreTheirKindRemoveOnNullAndRefuseTheRest) {
    ConsoleCapture capture;
    Dictionary dict = {{"d", Dictionary{}}, {"n", 1}};
    setString(dict, "s", "text");
    setNumber(dict, "n", 2.5);
    setArray(dict, "a", Array{});
    setBoolean(dict, "b", 1);
    setBoolValue(dict, "v", false);
    // A null value removes the entry, so "d" is missing from the result below. The empty array
    // stored above is a value like any other and stays.
    setDictionary(dict, "d", Value());
    EXPECT_EQ(dict, (Dictionary{{"s", "text"}, {"n", 2.5}, {"a", Array{}}, {"b", 1}, {"v", false}}));
    EXPECT_TRUE(capture.lines().empty());

    struct Refusal {
        // The setters in this table share one signature, which lets a single loop drive them.
        void (*setter)(Dictionary&, std::string_view, const Value&);
        Value value;
        const char* line;
    } refusals[] = {
        {setNumber, "1", "setNumber:forKey: num is not of class NSNumber"},
        {setString, 1, "setString:forKey: string is not of class NSString"},
        {setArray, Dictionary{}, "setArray:forKey: array is not of class NSArray"},
        {setDictionary, Array{}, "setDictionary:forKey: dict is not of class NSDictionary"},
        {setBoolean, "yes", "setBoolean:forKey: boolean is not of class NSNumber"},
        {setBoolean, 7, "setBoolean:forKey: (7) is not a bool value"},
    };
    const Dictionary before = dict;
    for (const auto& refusal : refusals) {
        // Each refusal aims at "s", which already holds a text, so the final comparison shows that
        // a refused value neither replaces nor removes what was there.
        refusal.setter(dict, "s", refusal.value);
        EXPECT_TRUE(capture.contains(refusal.line)) << refusal.line;
    }
    EXPECT_EQ(dict, before);
}

TEST(DictionaryAdditions, KeyPathWalkCreatesMissingLevelsAndStopsAtALeaf) {
    Dictionary dict = {{"a", Dictionary{{"keep", 1}}}, {"leaf", "text"}};
    // The existing "a" keeps its other entry; "b" and "c" are created, the last as an empty
    // dictionary.
    setMutableDictionariesForNilsInKeyPath(dict, "a.b.c");
    // "leaf" holds a text, so the walk ends there instead of replacing it with a dictionary.
    setMutableDictionariesForNilsInKeyPath(dict, "leaf.x");
    EXPECT_EQ(dict,
              (Dictionary{{"a", Dictionary{{"keep", 1}, {"b", Dictionary{{"c", Dictionary{}}}}}}, {"leaf", "text"}}));
}

TEST(PasswordScrub, MasksSecretsByTheirKeysAtEveryDepth) {
    // The mask is eight bullets whatever the length of the secret: "hunter2" and "x" come out
    // alike.
    const Value bullets = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
    const Dictionary request = {
        {"AdminPassword", "hunter2"},
        {"user", "admin"},
        {"sharedSecret", Bytes{1, 2}},
        {"pwdLength", 8},
        {"passwords", Dictionary{{"first", "plain"}, {"ldapPWD", "x"}}},
        {"PWPolicyInfo", Dictionary{{"password", "kept"}}},
        {"list", Array{"password", Dictionary{{"Passphrase", "y"}}}},
        {"LDAPReplicaInfo", Dictionary{{"LDAPReplicaMasterRootPass", "root"}, {"LDAPReplicaReplicaAdminName", "n"}}},
        {"authData", Bytes{9}},
        {"Compass", "north"},
    };
    // Texts under secret keys become bullets and data becomes "<removed>", while the number under
    // "pwdLength" stays. A dictionary under such a key is walked, not replaced, so "first"
    // survives inside "passwords". The content of "PWPolicyInfo" is left as it is, and "Compass"
    // shows that containing the letters "pass" is not enough to be masked.
    const Dictionary expected = {
        {"AdminPassword", bullets},
        {"user", "admin"},
        {"sharedSecret", "<removed>"},
        {"pwdLength", 8},
        {"passwords", Dictionary{{"first", "plain"}, {"ldapPWD", bullets}}},
        {"PWPolicyInfo", Dictionary{{"password", "kept"}}},
        {"list", Array{"password", Dictionary{{"Passphrase", bullets}}}},
        {"LDAPReplicaInfo", Dictionary{{"LDAPReplicaMasterRootPass", bullets}, {"LDAPReplicaReplicaAdminName", "n"}}},
        {"authData", "<removed>"},
        {"Compass", "north"},
    };
    EXPECT_EQ(dictionaryWithPasswordsRemoved(request), expected);
}

}  // namespace
}  // namespace corvane
