#include "Web/Engine/DirectiveText.h"

namespace corvane::web {

std::string directiveValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\t')
            out.push_back(' ');
        else if (u >= 0x20 && u != 0x7f)
            out.push_back(c);
    }
    return out;
}

bool needsQuotes(std::string_view value) {
    if (value.empty() || value.front() == '"' || value.front() == '\'' || value.back() == '\\') return true;
    return value.find_first_of(" \t") != std::string_view::npos || value.find("\\\\") != std::string_view::npos;
}

std::string quotedContent(std::string_view value) {
    const std::string clean = directiveValue(value);
    std::string out;
    out.reserve(clean.size() + 2);
    for (std::size_t i = 0; i < clean.size(); ++i) {
        const char c = clean[i];
        const bool last = i + 1 == clean.size();
        if (c == '"' || (c == '\\' && (last || clean[i + 1] == '\\' || clean[i + 1] == '"'))) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string argumentValue(std::string_view word) {
    char quote = 0;
    if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') && word.back() == word.front()) {
        quote = word.front();
        word = word.substr(1, word.size() - 2);
    }
    // Copied run by run: each escaping backslash is left out, and the character it escapes begins the
    // next run.
    std::string out;
    out.reserve(word.size());
    std::size_t run = 0;
    for (std::size_t i = word.find('\\'); i != std::string_view::npos && i + 1 < word.size();
         i = word.find('\\', i + 1)) {
        if (word[i + 1] != '\\' && (quote == 0 || word[i + 1] != quote)) continue;
        out.append(word, run, i - run);
        run = ++i;
    }
    out.append(word, run);
    return out;
}

std::string directiveWord(std::string_view value) {
    std::string clean = directiveValue(value);
    if (!needsQuotes(clean)) return clean;
    return "\"" + quotedContent(clean) + "\"";
}

}  // namespace corvane::web
