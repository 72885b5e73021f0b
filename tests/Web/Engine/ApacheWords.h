#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::web::testing {

/// The arguments of one configuration line as Apache's own reader splits them: blanks separate words,
/// a word that begins with a double or single quote runs to the matching quote, and inside it "\\"
/// and a backslash before that quote are escapes; outside quotes "\\" is one backslash too.
inline std::vector<std::string> apacheWords(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (true) {
        while (i < line.size() && space(line[i])) ++i;
        if (i >= line.size()) return words;
        std::string word;
        const char quote = line[i];
        if (quote == '"' || quote == '\'') {
            ++i;
            while (i < line.size() && line[i] != quote) {
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == quote || line[i + 1] == '\\')) ++i;
                word += line[i++];
            }
            if (i < line.size()) ++i;
        } else {
            while (i < line.size() && !space(line[i])) {
                if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') ++i;
                word += line[i++];
            }
        }
        words.push_back(std::move(word));
    }
}

}  // namespace corvane::web::testing
