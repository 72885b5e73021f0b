/*
 * Strips or adds quotes and brackets, trims ends and compares words without regard to case,
 * keeping no state between calls.
 */
#include "Web/Engine/TextHelpers.h"

#include <algorithm>

namespace corvane::web {
namespace {

bool isEnclosed(std::string_view text, char open, char close) {
    return text.size() >= 3 && text.front() == open && text.back() == close;
}

char lowercasedLetter(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string deQuote(std::string_view text) {
    if (!isEnclosed(text, '"', '"')) return std::string(text);
    const auto first = text.find_first_not_of('"');
    // A text of quotes alone, three or more, leaves nothing. Otherwise all outer quotes go, not
    // just one pair, so ""a"" gives a.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of('"');
    return std::string(text.substr(first, last - first + 1));
}

std::string quoteIfSpacey(std::string_view text) {
    const bool spacey = text.find_first_of(" \t") != std::string_view::npos;
    const bool quoted = text.size() >= 2 && text.front() == '"' && text.back() == '"';
    if (text.empty() || !spacey || quoted) return std::string(text);
    return "\"" + std::string(text) + "\"";
}

// Expects an address without a port: "::1" becomes "[::1]", but "host:80" would become
// "[host:80]". An address already in brackets stays as it is, so a second call changes nothing.
std::string embraceIfIPv6(std::string_view text) {
    if (text.empty() || text.front() == '[' || text.find(':') == std::string_view::npos) return std::string(text);
    return "[" + std::string(text) + "]";
}

std::string deEmbrace(std::string_view text) {
    if (!isEnclosed(text, '[', ']')) return std::string(text);
    return std::string(text.substr(1, text.size() - 2));
}

// The result points into `text`, so the characters behind it must outlive it.
std::string_view trimmed(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

std::string lowercased(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = lowercasedLetter(c);
    return lower;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Texts of different lengths compare unequal, even when one begins with the other.
    return std::ranges::equal(a, b, [](char x, char y) { return lowercasedLetter(x) == lowercasedLetter(y); });
}

}  // namespace corvane::web
