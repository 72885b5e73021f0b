/*
 * Decodes, encodes, classifies and compares Unicode text on top of ICU. Validation, UTF-16
 * counting and decoding share one walk over the code points, which replaces each invalid sequence
 * and flags it to its visitor. Case mapping and normalization instead convert to ICU's own string
 * type and back. numericCompare() works on decoded code points and uses the digit helpers to order
 * runs of digits by value.
 */
#include <CorvaneFoundation/Platform/Unicode.h>

#include "Platform/ByteWords.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <climits>

namespace corvane {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

/// Calls `visit` with each code point of `text`, U+FFFD for each invalid sequence.
template <class Visit>
void forEachCodePoint(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    while (i < length) {
        // U8_NEXT works on int32_t offsets: walk long texts in windows that fit, each ending where no
        // sequence that starts inside it can be cut.
        const std::int32_t window = static_cast<std::int32_t>(std::min<std::int64_t>(length - i, INT32_MAX / 2));
        const std::int32_t limit = i + window < length ? window - U8_MAX_LENGTH : window;
        std::int32_t offset = 0;
        while (offset < limit) {
            UChar32 c;
            U8_NEXT(bytes + i, offset, window, c);
            // The flag tells a broken sequence from a U+FFFD that is really in the text;
            // validation needs the difference.
            visit(c < 0 ? kReplacement : static_cast<char32_t>(c), c < 0);
        }
        // The last sequence may run a few bytes past `limit`, so the walk advances by what was
        // consumed and the next window starts on a sequence boundary.
        i += offset;
    }
}

icu::UnicodeString toIcu(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string fromIcu(const icu::UnicodeString& text) {
    std::string out;
    return text.toUTF8String(out);
}

// `instance` picks the normal form. The normalizer belongs to ICU and must not be deleted. If ICU
// reports a failure, the text comes back unchanged.
std::string normalize(std::string_view text, const icu::Normalizer2* (*instance)(UErrorCode&)) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = instance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString result = normalizer->normalize(toIcu(text), status);
    return U_FAILURE(status) ? std::string(text) : fromIcu(result);
}

/// The length and value of the run of decimal digits at the start of `digits`, leading zeros skipped.
struct DigitRun {
    std::size_t end;
    std::u32string_view significant;
};

// The last digit is kept even when it is zero, so "007" yields "7" and "000" yields "0", never an
// empty run. The result views `text`, which must outlive it.
DigitRun digitRunAt(std::u32string_view text, std::size_t start) {
    std::size_t end = start;
    while (end < text.size() && isDecimalDigit(text[end])) ++end;
    std::size_t first = start;
    while (first + 1 < end && decimalDigitValue(text[first]) == 0) ++first;
    return {end, text.substr(first, end - first)};
}

// Without leading zeros the longer run is the larger number, so "12" beats "9" by length alone.
// Nothing is converted to an integer, so runs of any length compare without overflow. Both
// arguments must hold decimal digits only.
int compareRuns(std::u32string_view a, std::u32string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int x = *decimalDigitValue(a[i]);
        const int y = *decimalDigitValue(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    // Most texts are ASCII throughout: it is passed over eight bytes at a time up to the first byte
    // that is not, and decoded from there.
    std::size_t ascii = 0;
    while (ascii + 8 <= text.size() && !bytewords::hasNonAscii(bytewords::load(text.data() + ascii))) ascii += 8;
    bool valid = true;
    forEachCodePoint(text.substr(ascii), [&](char32_t, bool invalid) { valid = valid && !invalid; });
    return valid;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t length = 0;
    // Code points above 0xFFFF take a surrogate pair: "a" followed by U+1F600 counts 1 + 2 = 3.
    // Each invalid sequence counts as one unit.
    forEachCodePoint(text, [&](char32_t c, bool) { length += c > 0xFFFF ? 2 : 1; });
    return length;
}

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    // A code point takes at least one byte, so the byte count is an upper bound.
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c, bool) { out += c; });
    return out;
}

std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        // The append macro below checks nothing, so values that UTF-8 cannot carry are replaced
        // first.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
        char buffer[U8_MAX_LENGTH];
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
        out.append(buffer, static_cast<std::size_t>(length));
    }
    return out;
}

bool isLetter(char32_t c) {
    // The range is tested first, as ICU's property lookups are meant for code points up to
    // 0x10FFFF.
    return c <= 0x10FFFF && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}

bool isMark(char32_t c) {
    return c <= 0x10FFFF && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

bool isNumber(char32_t c) {
    return c <= 0x10FFFF && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

bool isWhitespace(char32_t c) {
    return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isDecimalDigit(char32_t c) {
    // Accepts decimal digits of every script, but not signs such as a superscript two, which
    // isNumber() does accept.
    return c <= 0x10FFFF && u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

std::optional<int> decimalDigitValue(char32_t c) {
    if (!isDecimalDigit(c)) return std::nullopt;
    return u_charDigitValue(static_cast<UChar32>(c));
}

std::string toLower(std::string_view text) {
    // The root locale keeps the result the same for every user; Turkish rules, for one, would map
    // "I" to a dotless i.
    return fromIcu(toIcu(text).toLower(icu::Locale::getRoot()));
}

std::string toUpper(std::string_view text) {
    return fromIcu(toIcu(text).toUpper(icu::Locale::getRoot()));
}

std::string normalizeNfc(std::string_view text) {
    return normalize(text, icu::Normalizer2::getNFCInstance);
}

// Orders "file9" before "file10", ignoring case. A result of 0 does not mean equal bytes: "a01"
// and "A1" also compare as equal.
int numericCompare(std::string_view left, std::string_view right) {
    const std::u32string a = decodeUtf8(left);
    const std::u32string b = decodeUtf8(right);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDecimalDigit(a[i]) && isDecimalDigit(b[j])) {
            const DigitRun x = digitRunAt(a, i);
            const DigitRun y = digitRunAt(b, j);
            if (int order = compareRuns(x.significant, y.significant); order != 0) return order;
            // The runs may differ in length through leading zeros, so each side moves on by its
            // own end.
            i = x.end;
            j = y.end;
            continue;
        }
        // Folding maps one code point to one, so a sharp s does not match "ss".
        const auto x = u_foldCase(static_cast<UChar32>(a[i]), U_FOLD_CASE_DEFAULT);
        const auto y = u_foldCase(static_cast<UChar32>(b[j]), U_FOLD_CASE_DEFAULT);
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // When one text runs out first, the one with something left sorts after it.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace corvane
