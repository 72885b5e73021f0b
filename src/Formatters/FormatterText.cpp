/*
 * Trims, splits, joins and reads short texts for the formatters. The white-space functions walk by
 * whole code points through codePointAt and codePointBefore, so a byte inside a longer character
 * is not taken for a space. Returned views point into the caller's text, which must outlive them.
 */
#include "Formatters/FormatterText.h"

#include <CorvaneFoundation/Platform/Unicode.h>

#include <algorithm>

namespace corvane::formatters {

namespace {

/// The code point that starts at `at`, and its length; invalid bytes read as one byte of U+FFFD.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at) {
    // Tries the shortest piece first. Part of a UTF-8 sequence is not valid on its own, so the
    // first valid piece is exactly one code point: E3 80 80 fails at one and two bytes and
    // succeeds at three.
    for (std::size_t n = 1; n <= 4 && at + n <= text.size(); ++n) {
        const std::string_view piece = text.substr(at, n);
        if (isValidUtf8(piece)) return {decodeUtf8(piece)[0], n};
    }
    // The length must not be 0, or containsWhitespace would never advance.
    return {U'\uFFFD', 1};
}

/// The code point that ends at `end`, and its length.
std::pair<char32_t, std::size_t> codePointBefore(std::string_view text, std::size_t end) {
    for (std::size_t n = 1; n <= 4 && n <= end; ++n) {
        const std::string_view piece = text.substr(end - n, n);
        if (isValidUtf8(piece)) return {decodeUtf8(piece)[0], n};
    }
    return {U'\uFFFD', 1};
}

}  // namespace

std::string_view trimWhitespace(std::string_view text) {
    while (!text.empty()) {
        auto [c, n] = codePointAt(text, 0);
        if (!isWhitespace(c)) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        auto [c, n] = codePointBefore(text, text.size());
        if (!isWhitespace(c)) break;
        text.remove_suffix(n);
    }
    return text;
}

bool containsWhitespace(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        auto [c, n] = codePointAt(text, at);
        if (isWhitespace(c)) return true;
        at += n;
    }
    return false;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs one step past the last byte so that the final piece is pushed too; the size test comes
    // first and keeps text[at] in range. An empty text gives one empty piece, and "a,,b" gives
    // "a", "" and "b".
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || separators.find(text[at]) != std::string_view::npos) {
            pieces.push_back(text.substr(start, at - start));
            start = at + 1;
        }
    }
    return pieces;
}

std::string join(const std::vector<std::string_view>& pieces, std::string_view glue) {
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) joined += glue;
        joined += pieces[i];
    }
    return joined;
}

bool isAsciiDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> asciiNumber(std::string_view text, std::size_t maxDigits) {
    // The digit limit is what prevents overflow: 19 digits still fit in 64 bits, 20 may not.
    if (!isAsciiDigits(text) || text.size() > maxDigits) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

std::size_t clampToCharacter(std::string_view text, std::size_t length) {
    // A cut inside a character moves back: for "é" (C3 A9) a length of 1 becomes 0. A length equal
    // to the whole text stays.
    length = std::min(length, text.size());
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return length;
}

}  // namespace corvane::formatters
