/*
 * Turns the text of a string table into an ordered map from key to value in one pass, or into an
 * error that names the line where reading stopped. The parse loop alternates between skipping
 * space and comments and taking a token, and the reading helpers move one shared position forward
 * over the text. A helper's error ends the parse, so no partly filled table is returned. The
 * parser holds only a view, so the caller's text must outlive it, while the map owns its strings.
 */
#include <CorvaneFoundation/Platform/Bundle.h>

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <optional>

namespace corvane {
namespace {

/// Reads the text of a string table: entries `"key" = "value";` (or a bare `"key";`, whose value is
/// the key), with /* */ and // comments between them. Keys and values may also be bare words.
class StringTableParser final {
public:
    explicit StringTableParser(std::string_view text) : text_(text) {
        // A UTF-8 byte order mark is dropped here because its bytes are no bare-word characters:
        // left in place, they would make the first token fail.
        if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
    }

    Result<std::map<std::string, std::string>> parse() {
        std::map<std::string, std::string> table;
        for (;;) {
            if (auto skipped = skipSpaceAndComments(); !skipped) return fail(skipped.error());
            // The end of the text is accepted only here, before a key. Empty text or comments
            // alone give an empty table, while text cut off inside an entry ends in an error.
            if (at_ == text_.size()) return table;
            auto key = token();
            if (!key) return fail(key.error());
            if (auto skipped = skipSpaceAndComments(); !skipped) return fail(skipped.error());
            // A copy, not a move: the key is still needed for the insertion below, and it stays
            // the value of an entry such as "OK"; that has no '='.
            std::string value = *key;
            if (peek() == '=') {
                ++at_;
                if (auto skipped = skipSpaceAndComments(); !skipped) return fail(skipped.error());
                auto read = token();
                if (!read) return fail(read.error());
                value = std::move(*read);
                if (auto skipped = skipSpaceAndComments(); !skipped) return fail(skipped.error());
            }
            if (peek() != ';') return malformed("expected ';'");
            ++at_;
            // A key that occurs twice keeps the value of its last entry.
            table.insert_or_assign(std::move(*key), std::move(value));
        }
    }

private:
    // The end of the text reads as a zero byte, which matches none of the characters the callers
    // test for, so they need no bounds check of their own.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

    Error error(std::string_view what) const {
        std::size_t line = 1;
        // Lines count from 1, by the newlines before the current position. An unterminated comment
        // is therefore reported at the line where it opens, an unterminated quoted text at the
        // last line.
        for (std::size_t i = 0; i < at_ && i < text_.size(); ++i) line += text_[i] == '\n';
        return Error::withDescription(std::string(kCocoaErrorDomain), 3840,
                                      format("Malformed string table at line %zu: %@", line, what));
    }
    tl::unexpected<Error> malformed(std::string_view what) const { return fail(error(what)); }

    Result<void> skipSpaceAndComments() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++at_;
            } else if (text_.substr(at_, 2) == "//") {
                const std::size_t end = text_.find('\n', at_);
                at_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else if (text_.substr(at_, 2) == "/*") {
                const std::size_t end = text_.find("*/", at_ + 2);
                if (end == std::string_view::npos) return malformed("unterminated comment");
                at_ = end + 2;
            } else {
                return {};
            }
        }
        return {};
    }

    static bool isBareWordCharacter(char c) {
        // Slash and colon belong to a word, so a//b is one token: comments are recognised only
        // between tokens.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '$' || c == '/' || c == ':' || c == '-';
    }

    Result<std::string> token() {
        if (peek() == '"') return quoted();
        const std::size_t start = at_;
        while (at_ < text_.size() && isBareWordCharacter(text_[at_])) ++at_;
        if (at_ == start) return malformed("expected a quoted text");
        return std::string(text_.substr(start, at_ - start));
    }

    Result<std::string> quoted() {
        ++at_;  // the opening quote
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                // The check runs on the finished text, since raw bytes are copied one at a time
                // and only the whole shows whether they form sequences.
                if (!isValidUtf8(out)) return malformed("text is not UTF-8");
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ == text_.size()) break;
            const char escaped = text_[at_++];
            switch (escaped) {
                case '"':
                    out += '"';
                    break;
                case '\'':
                    out += '\'';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'U':
                case 'u': {
                    auto codePoint = unicodeEscape();
                    if (!codePoint) return fail(codePoint.error());
                    out += encodeUtf8(std::u32string(1, *codePoint));
                    break;
                }
                default:
                    return malformed("unknown escape");
            }
        }
        return malformed("unterminated text");
    }

    std::optional<char32_t> hexUnit() {
        // On failure the position stays put; it moves past the four digits only once all of them
        // have been read.
        if (at_ + 4 > text_.size()) return std::nullopt;
        char32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_ + static_cast<std::size_t>(i)];
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0) return std::nullopt;
            unit = unit * 16 + static_cast<char32_t>(digit);
        }
        at_ += 4;
        return unit;
    }

    /// A \U escape after its letter: four hexadecimal digits of a UTF-16 unit; a high surrogate must
    /// be followed by the escape of a low one.
    Result<char32_t> unicodeEscape() {
        const auto unit = hexUnit();
        if (!unit) return malformed("\\U needs four hexadecimal digits");
        if (*unit >= 0xDC00 && *unit <= 0xDFFF) return malformed("lone low surrogate");
        if (*unit < 0xD800 || *unit > 0xDBFF) return *unit;
        if (text_.substr(at_, 2) != "\\U" && text_.substr(at_, 2) != "\\u") return malformed("lone high surrogate");
        at_ += 2;
        const auto low = hexUnit();
        if (!low || *low < 0xDC00 || *low > 0xDFFF) return malformed("lone high surrogate");
        // Each surrogate carries ten bits. For \UD83D\UDE00 the high one gives 0x3D << 10 = 0xF400
        // and the low one 0x200, which with 0x10000 make 0x1F600.
        return 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

Result<std::map<std::string, std::string>> parseStringTable(std::string_view text) {
    return StringTableParser(text).parse();
}

}  // namespace corvane
