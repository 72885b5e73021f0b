#include <CorvaneFoundation/Platform/Bundle.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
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
    constexpr std::string_view kConversions = "@diouxXsScfeEgG";
    std::multiset<std::string> found;
    for (std::size_t at = format.find('%'); at != std::string::npos; at = format.find('%', at + 1)) {
        std::size_t start = at + 1;
        std::size_t digits = start;
        while (digits < format.size() && std::isdigit(static_cast<unsigned char>(format[digits])) != 0) ++digits;
        if (digits > start && digits < format.size() && format[digits] == '$') start = digits + 1;
        std::size_t end = start;
        for (const std::string_view length : {"ll", "l", "h", "z"}) {
            if (format.compare(end, length.size(), length) == 0) {
                end += length.size();
                break;
            }
        }
        if (end < format.size() && kConversions.find(format[end]) != std::string_view::npos)
            found.insert(format.substr(start, end + 1 - start));
    }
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
