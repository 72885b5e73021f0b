#include <CorvaneFoundation/Platform/Bundle.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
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

/// The keys that the library's sources look up by literal text: the first argument of every call of
/// CVFoundationLocalizedString and of the helpers over the library's table, adjacent literals joined.
std::map<std::string, std::string> literalKeysInSources() {
    constexpr std::string_view kCalls[] = {"CVFoundationLocalizedString(", "localizedString(", "localized("};
    std::map<std::string, std::string> keys;  // key -> the file that uses it
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(CORVANE_SOURCE_DIR) + "/src")) {
        const auto extension = entry.path().extension();
        if (extension != ".cpp" && extension != ".h") continue;
        std::ifstream file(entry.path());
        std::stringstream read;
        read << file.rdbuf();
        const std::string text = read.str();
        for (const std::string_view call : kCalls) {
            for (std::size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
                // A call of these names, not of a longer name that ends in one.
                if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) != 0 || text[at - 1] == '_'))
                    continue;
                std::size_t i = at + call.size();
                std::string key;
                bool literal = false;
                for (;;) {
                    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
                    if (i >= text.size() || text[i] != '"') break;
                    literal = true;
                    for (++i; i < text.size() && text[i] != '"'; ++i) {
                        if (text[i] != '\\' || i + 1 >= text.size()) {
                            key += text[i];
                            continue;
                        }
                        const char escaped = text[++i];
                        key += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
                    }
                    ++i;
                }
                if (literal) keys.emplace(key, entry.path().filename().string());
            }
        }
    }
    return keys;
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

// A key that the table lacks still shows, in English, so only this finds it.
TEST(StringTables, HoldEveryKeyThatTheSourcesLookUp) {
    const auto english = table("en");
    const auto keys = literalKeysInSources();
    EXPECT_TRUE(keys.contains("Unterminated token starting at index %lu in string: %@"));
    EXPECT_TRUE(keys.contains("Recover"));
    for (const auto& [key, file] : keys) EXPECT_TRUE(english.contains(key)) << file << ": \"" << key << "\"";
}

}  // namespace
}  // namespace corvane
