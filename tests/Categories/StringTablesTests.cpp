#include <CorvaneFoundation/Platform/Bundle.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace corvane {
namespace {

std::map<std::string, std::string> table(const std::string& localization) {
    std::ifstream file(std::string(CORVANE_SOURCE_DIR) + "/resources/CorvaneFoundation/Resources/" + localization +
                       ".lproj/Localizable.strings");
    std::stringstream text;
    text << file.rdbuf();
    auto parsed = parseStringTable(text.str());
    EXPECT_TRUE(parsed) << localization << ": " << parsed.error().localizedDescription();
    return parsed.value_or(std::map<std::string, std::string>{});
}

/// The conversions of a format, whatever their positions: "%2$@ %1$ld" gives "@" and "ld".
std::multiset<std::string> conversionsOf(const std::string& format) {
    static const std::regex conversion("%(?:[0-9]+\\$)?((?:ll|l|h|z)?[@diouxXsScfeEgG])");
    std::multiset<std::string> found;
    for (auto it = std::sregex_iterator(format.begin(), format.end(), conversion); it != std::sregex_iterator(); ++it)
        found.insert((*it)[1]);
    return found;
}

// A broken table would go unnoticed at run time, since every key is its own fallback.
TEST(StringTables, ParseAndTranslateOnlyKnownKeys) {
    const auto english = table("en");
    const auto german = table("de");
    for (const char* key :
         {"bytes", "Hz", "", "Y", "%@, %@, %@", "days", "Unterminated token starting at index %lu in string: %@"})
        EXPECT_TRUE(english.contains(key)) << key;
    for (const auto& [key, text] : english) EXPECT_EQ(text, key);
    for (const auto& [key, text] : german) EXPECT_TRUE(english.contains(key)) << key;
    // Every text is translated, and keeps the values that its format is filled with.
    for (const auto& [key, text] : english) {
        const auto translated = german.find(key);
        ASSERT_NE(translated, german.end()) << key;
        EXPECT_EQ(conversionsOf(translated->second), conversionsOf(key)) << key;
    }
    EXPECT_EQ(german.at("hours"), "Stunden");
}

}  // namespace
}  // namespace corvane
