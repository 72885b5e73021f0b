#include <CorvaneFoundation/Platform/Bundle.h>

#include <gtest/gtest.h>

#include <fstream>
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

// A broken table would go unnoticed at run time, since every key is its own fallback.
TEST(StringTables, ParseAndTranslateOnlyKnownKeys) {
    const auto english = table("en");
    const auto german = table("de");
    for (const char* key :
         {"bytes", "Hz", "", "Y", "%@, %@, %@", "days", "Unterminated token starting at index %lu in string: %@"})
        EXPECT_TRUE(english.contains(key)) << key;
    for (const auto& [key, text] : english) EXPECT_EQ(text, key);
    for (const auto& [key, text] : german) EXPECT_TRUE(english.contains(key)) << key;
    EXPECT_EQ(german.at("hours"), "Stunden");
}

}  // namespace
}  // namespace corvane
