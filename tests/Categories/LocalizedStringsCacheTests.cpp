/*
 * Collects translations for a list of strings from every localization in a bundle, then answers
 * lookups for the preferred language. The fixture writes a real bundle to a temporary folder, and
 * each test fills or presets a cache from it. Translations outlive the bundle: an archived cache
 * still answers after decoding.
 */
#include <CorvaneFoundation/Categories/CVLocalizedStringsCache.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include "Categories/LocalizedTextFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

/// A bundle with English and German tables that translate Start and Stop, but not Unknown.
class LocalizedStringsCache : public LocalizedTextTest {
protected:
    void SetUp() override {
        LocalizedTextTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "corvane-cache-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the writable buffer, and the
        // folder's name can be read from pattern only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // The empty translation of "Unknown" counts as not found, just like its absence from the
        // German table.
        writeTable("en", "\"Start\" = \"Start\";\n\"Stop\" = \"Stop\";\n\"Unknown\" = \"\";\n");
        writeTable("de", "/* Button */\n\"Start\" = \"Starten\";\n\"Stop\" = \"Anhalten\";\n");
        auto bundle = Bundle::atPath(folder_);
        ASSERT_TRUE(bundle);
        bundle_ = *bundle;
    }
    void TearDown() override {
        fs::remove_all(folder_);
        LocalizedTextTest::TearDown();
    }
    void writeTable(const std::string& localization, const std::string& text) {
        fs::create_directories(folder_ / "Resources" / (localization + ".lproj"));
        // The temporary stream closes at the end of this statement, so the table is on disk before
        // the bundle is opened.
        std::ofstream(folder_ / "Resources" / (localization + ".lproj") / "Localizable.strings") << text;
    }

    const std::vector<std::string> strings_ = {"Start", "Stop", "Unknown"};
    fs::path folder_;
    std::shared_ptr<const Bundle> bundle_;
};

TEST_F(LocalizedStringsCache, FillsEveryLocalizationAndCountsFoundPositions) {
    CVLocalizedStringsCache cache(bundle_);
    // Strings are counted, not translations: Start and Stop exist in two languages each, yet the
    // answer is 2, not 4.
    EXPECT_EQ(cache.localizeStrings(strings_), 2u);
    const CVLocalizedStringsCache::Translations expected = {
        {"de", {{"Start", "Starten"}, {"Stop", "Anhalten"}}},
        {"en", {{"Start", "Start"}, {"Stop", "Stop"}}},
    };
    EXPECT_EQ(cache.localizedStringsCache(), expected);
    // A second fill neither changes the count nor adds entries.
    EXPECT_EQ(cache.localizeStrings(strings_), 2u);
    EXPECT_EQ(cache.localizedStringsCache(), expected);
    EXPECT_EQ(cache.localizedStringForString("Unknown"), std::nullopt);
}

TEST_F(LocalizedStringsCache, KeepsEntriesThatNoTableTranslates) {
    CVLocalizedStringsCache cache(bundle_);
    // Filling merges into what is present: "alt" is overwritten by the table, while "Unbekannt"
    // has no replacement and stays.
    cache.setLocalizedStringsCache({{"de", {{"Unknown", "Unbekannt"}, {"Start", "alt"}}}});
    EXPECT_EQ(cache.localizeStrings(strings_), 2u);
    EXPECT_EQ(cache.localizedStringsCache().at("de").at("Unknown"), "Unbekannt");
    EXPECT_EQ(cache.localizedStringsCache().at("de").at("Start"), "Starten");
}

TEST_F(LocalizedStringsCache, AnswersForThePreferredLanguage) {
    CVLocalizedStringsCache cache(bundle_);
    cache.localizeStrings(strings_);
    EXPECT_EQ(cache.localizedStringForString("Stop"), "Stop");
    // Switching the language changes the answer without another fill, since the cache holds both
    // languages.
    useLocale("de_DE", "de");
    EXPECT_EQ(cache.localizedStringForString("Stop"), "Anhalten");
}

TEST_F(LocalizedStringsCache, AnswersFromAnArchiveWithoutTheBundle) {
    auto cache = std::make_shared<CVLocalizedStringsCache>(bundle_, "Localizable");
    cache->localizeStrings(strings_);
    auto archive = KeyedArchiver::archive(Value(std::shared_ptr<const CodedObject>(cache)));
    ASSERT_TRUE(archive) << archive.error().description();
    auto decoded = KeyedUnarchiver::unarchive(*archive, {"CVLocalizedStringsCache"});
    ASSERT_TRUE(decoded) << decoded.error().description();
    ASSERT_NE(decoded->object(), nullptr);
    auto restored = std::dynamic_pointer_cast<const CVLocalizedStringsCache>(*decoded->object());
    ASSERT_NE(restored, nullptr);
    // Bundle and table name are not restored, so the answer below comes from the archived
    // translations.
    EXPECT_EQ(restored->localizationBundle(), nullptr);
    EXPECT_EQ(restored->localizationTable(), std::nullopt);
    useLocale("de_DE", "de");
    EXPECT_EQ(restored->localizedStringForString("Start"), "Starten");
}

TEST_F(LocalizedStringsCache, ATableThatIsNotThereFindsNothing) {
    CVLocalizedStringsCache cache(bundle_, "Other");
    EXPECT_EQ(cache.localizeStrings(strings_), 0u);
    // Seen from en.lproj this path would reach the existing German table, yet nothing is found: a
    // table name is not followed as a path.
    cache.setLocalizationTable("../de.lproj/Localizable");
    EXPECT_EQ(cache.localizeStrings(strings_), 0u);
}

}  // namespace
}  // namespace corvane
