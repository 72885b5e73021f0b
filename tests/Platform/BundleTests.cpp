/*
 * Exercises the parser for .strings tables and the bundle lookups built on such tables: localized
 * text, resource paths, loadable modules and the library's own bundle. Most lookups run against a
 * sample bundle in the source tree, which the fixture opens anew for each of its tests. The
 * preferred languages are process-wide state that steers these lookups, so tests that set them
 * must clear them again.
 */
#include <CorvaneFoundation/Platform/Bundle.h>
#include <CorvaneFoundation/Platform/Console.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;

const fs::path kSample = fs::path(CORVANE_SOURCE_DIR) / "tests/Platform/fixtures/Sample.bundle";

class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto bundle = Bundle::atPath(kSample);
        ASSERT_TRUE(bundle) << bundle.error().description();
        sample_ = *bundle;
    }
    // An empty list drops the override, so the next test gets its languages from the environment
    // again.
    void TearDown() override { setPreferredLanguages({}); }

    std::shared_ptr<const Bundle> sample_;
};

TEST(StringTable, ParsesEntriesCommentsAndEscapes) {
    // The text begins with a UTF-8 byte order mark, which must not become part of the first key.
    // \U takes four hexadecimal digits of UTF-16: 00e9 becomes the bytes C3 A9, while the pair
    // D83D DE00 joins into one character of four bytes, F0 9F 98 80.
    auto table = parseStringTable(
        "\xEF\xBB\xBF/* a comment */ \"plain\" = \"text\";\n"
        "// a line comment\n"
        "\"esc\" = \"a \\\"q\\\" b\\\\ \\n\\t \\U00e9 \\UD83D\\UDE00\";\n"
        "\"key only\";\n"
        "bare = word;\n"
        "\"plain\" = \"last wins\";");
    ASSERT_TRUE(table) << table.error().description();
    // Five entries give four keys, because the second "plain" replaces the first. An entry without
    // a value stands for its own key.
    EXPECT_EQ(table->size(), 4u);
    EXPECT_EQ(table->at("plain"), "last wins");
    EXPECT_EQ(table->at("esc"), "a \"q\" b\\ \n\t \xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(table->at("key only"), "key only");
    EXPECT_EQ(table->at("bare"), "word");
    // Having no entries is not an error, whether the text is empty or holds only comments.
    EXPECT_TRUE(parseStringTable("").value().empty());
    EXPECT_TRUE(parseStringTable("  /* only a comment */ // and another").value().empty());
}

TEST(StringTable, MalformedTablesAreErrors) {
    const std::string_view cases[] = {
        "\"a\" = \"b\"",         // no semicolon
        "\"a\" = \"b",           // unterminated text
        "\"a\" = ;",             // no value
        "= \"b\";",              // no key
        "/* open comment",       //
        "\"a\" = \"\\x\";",      // unknown escape
        "\"a\" = \"\\U12\";",    // short \U
        "\"a\" = \"\\UD83D\";",  // lone high surrogate
        "\"a\" = \"\\UDE00\";",  // lone low surrogate
        "\"a\" = \"\xFF\";",     // not UTF-8
        "\"a\" = \"b\" \"c\";",  // two values
        "\"a\" = \"b\";\\",      //
    };
    for (std::string_view text : cases) {
        auto table = parseStringTable(text);
        EXPECT_FALSE(table) << text;
        // The error may be read only when parsing failed; a table that was wrongly accepted is
        // already reported above.
        if (!table) {
            EXPECT_EQ(table.error().code(), 3840);
        }
    }
}

TEST_F(BundleTest, LocalizedStringsFollowThePreferredLanguages) {
    EXPECT_EQ(sample_->localizations(), (std::vector<std::string>{"de", "en"}));
    // The bundle has no de_DE localization, so the plain "de" entry supplies the German text.
    setPreferredLanguages({"de_DE", "de"});
    EXPECT_EQ(sample_->localizedString("Start"), "Starten");
    EXPECT_EQ(sample_->localizedString("Pause"), "Pause");  // missing in German: the English entry
    EXPECT_EQ(sample_->localizedString("Unknown"), "Unknown");
    // The second argument replaces the key as the answer when no entry is found.
    EXPECT_EQ(sample_->localizedString("Unknown", "Fallback"), "Fallback");
    EXPECT_EQ(sample_->localizedString(""), "");
    EXPECT_EQ(sample_->localizedString("Start", {}, "NoSuchTable"), "Start");
    // A localization named in the call overrides the preferred languages, which are still German
    // here. A name that is really a path is not followed into de.lproj, so the German text does
    // not appear.
    EXPECT_EQ(sample_->localizedString("Stop", {}, "Localizable", "en"), "Stop");
    EXPECT_EQ(sample_->localizedString("Stop", {}, "Localizable", "de"), "Anhalten");
    EXPECT_EQ(sample_->localizedString("Stop", {}, "Localizable", "../de.lproj"), "Stop");
    setPreferredLanguages({"fr"});
    EXPECT_EQ(sample_->localizedString("Start"), "Start");
}

TEST_F(BundleTest, AMalformedTableIsLoggedAndGivesTheKeys) {
    // The capture must exist before the lookup, or the logged message would be missed.
    ConsoleCapture console;
    EXPECT_EQ(sample_->localizedString("Start", {}, "Broken", "de"), "Start");
    EXPECT_TRUE(console.contains("Broken.strings"));
}

TEST_F(BundleTest, ResourcesArePreferablyLocalized) {
    setPreferredLanguages({"de"});
    EXPECT_EQ(sample_->pathForResource("help", "txt"), kSample / "Resources/de.lproj/help.txt");
    setPreferredLanguages({"en"});
    EXPECT_EQ(sample_->pathForResource("help", "txt"), kSample / "Resources/en.lproj/help.txt");
    // The extension may also be part of the name. This file lies outside the .lproj folders and is
    // found all the same.
    EXPECT_EQ(sample_->pathForResource("readme.txt", ""), kSample / "Resources/readme.txt");
    EXPECT_FALSE(sample_->pathForResource("missing", "txt"));
}

TEST_F(BundleTest, BundlesThatCannotBeMade) {
    EXPECT_FALSE(Bundle::atPath(kSample / "missing"));
    EXPECT_FALSE(Bundle::atPath(kSample / "Resources/readme.txt"));
    // The sample has no info entries, yet it opened in SetUp; its identifier is then empty rather
    // than an error.
    EXPECT_TRUE(sample_->infoDictionary().empty());
    EXPECT_EQ(sample_->identifier(), "");
}

TEST(Bundle, ModulesLoadOnceAndFailuresAreErrors) {
    const fs::path folder = kSample / "Resources";
    const Bundle none(folder, {});
    EXPECT_FALSE(none.loadModule());
    // The path leads back to a file that exists, so the refusal is not for a missing file.
    const Bundle escaping(folder, {{"CFBundleExecutable", Value("../Resources/readme.txt")}});
    EXPECT_FALSE(escaping.loadModule());
    // This file exists but is not a shared library, and the error must name it.
    const Bundle notCode(folder, {{"CFBundleExecutable", Value("readme.txt")}});
    auto failed = notCode.loadModule();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().localizedDescription().find("readme.txt"), std::string::npos);

    const fs::path library = fs::path(CORVANE_BINARY_DIR) / "lib";
    const Bundle module(library, {{"CFBundleExecutable", Value("libCorvaneFoundation.so")}});
    EXPECT_TRUE(module.loadModule());
    // Loading again succeeds as well, so callers need not remember whether a module is loaded.
    EXPECT_TRUE(module.loadModule());
}

TEST(Bundle, TheLibraryFindsItsOwnBundle) {
    const Bundle& library = Bundle::library();
    // Both sides are made canonical so that symbolic links in the build path do not matter.
    EXPECT_EQ(fs::canonical(library.bundlePath()),
              fs::canonical(fs::path(CORVANE_BINARY_DIR) / "share/CorvaneFoundation"));
    EXPECT_TRUE(library.pathForResource("Localizable", "strings"));
    EXPECT_EQ(library.identifier(), "com.tarvik.frameworks.corvane.foundation");
    EXPECT_EQ(&library, &Bundle::library());
}

TEST(Bundle, PreferredLanguagesComeFromTheEnvironment) {
    // A null language means LANGUAGE is unset. Its entries come before the locale, a regional name
    // is followed by its base language, and English closes the list. With fr_CA:de and de_DE.UTF-8
    // the result is fr_CA, fr, de, de_DE, en: the encoding is dropped and de is not repeated. The
    // C locale adds nothing.
    struct Case {
        const char* language;
        const char* lcAll;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {nullptr, "de_DE.UTF-8", {"de_DE", "de", "en"}},
        {"fr_CA:de", "de_DE.UTF-8", {"fr_CA", "fr", "de", "de_DE", "en"}},
        {nullptr, "C.UTF-8", {"en"}},
    };
    for (const Case& c : cases) {
        c.language ? ::setenv("LANGUAGE", c.language, 1) : ::unsetenv("LANGUAGE");
        ::setenv("LC_ALL", c.lcAll, 1);
        EXPECT_EQ(preferredLanguages(), c.expected) << c.lcAll;
    }
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    // An explicit list takes the place of the environment, but English is still appended.
    setPreferredLanguages({"sv"});
    EXPECT_EQ(preferredLanguages(), (std::vector<std::string>{"sv", "en"}));
    setPreferredLanguages({});
}

}  // namespace
}  // namespace corvane
