#include "Web/Engine/ParsedLine.h"

#include "Platform/ByteWords.h"
#include "Web/Engine/ConfigException.h"
#include "Web/Engine/DirectiveText.h"
#include "Web/Engine/TextHelpers.h"
#include "Web/Engine/WebConfigLogger.h"

#include <CorvaneFoundation/Categories/TextComponents.h>
#include <CorvaneFoundation/Platform/RegularExpression.h>

#include <algorithm>

namespace corvane::web {
namespace {

/// What separates words. Apache's reader treats every white-space character so; a line holds no line
/// feed.
constexpr std::string_view kSeparators = " \t\v\f\r";
/// What makes an indent.
constexpr std::string_view kIndent = " \t";

/// Whether `c` is one of kSeparators; asked for every character of every line.
bool isSeparator(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\v':
        case '\f':
        case '\r':
            return true;
        default:
            return false;
    }
}

/// The end of the quoted word that begins at `start`: one past its closing quote, or, when it has none,
/// the end of the text without its trailing blanks (the web server ignores those).
std::size_t endOfQuoted(std::string_view text, std::size_t start) {
    const char quote = text[start];
    std::size_t i = start + 1;
    while (i < text.size() && text[i] != quote) {
        const bool escaped = text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == quote || text[i + 1] == '\\');
        i += escaped ? 2 : 1;
    }
    if (i < text.size()) return i + 1;
    return text.find_last_not_of(kSeparators) + 1;
}

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

/// The number of characters (UTF-8 sequences) in `text`.
std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !isContinuationByte(c); }));
}

/// `text` without its first `skip` bytes (ASCII characters) and without its last character.
std::string_view innerText(std::string_view text, std::size_t skip) {
    std::size_t end = text.size() - 1;
    while (end > skip && isContinuationByte(text[end])) --end;
    return text.substr(skip, end - skip);
}

void refuseLineFeed(std::string_view word) {
    if (word.find('\n') != std::string_view::npos) {
        raiseConfigException("A configuration line may not hold a line feed: " + std::string(word));
    }
}

/// The word that begins at or after `i` in `text`, with `i` moved past it; "" when no word is left.
std::string_view nextWord(std::string_view text, std::size_t& i) {
    while (i < text.size() && isSeparator(text[i])) ++i;
    if (i == text.size()) return {};
    const std::size_t start = i;
    // What follows a closing quote without a blank stays in the word, so that it is written back as it
    // stood.
    i = text[i] == '"' || text[i] == '\'' ? endOfQuoted(text, i) : i;
    while (i < text.size()) {
        // Eight bytes at a time while none of them is a blank or a control character.
        if (i + 8 <= text.size() && !bytewords::hasAsciiBelow(bytewords::load(text.data() + i), 0x21)) {
            i += 8;
        } else if (isSeparator(text[i])) {
            break;
        } else {
            ++i;
        }
    }
    return text.substr(start, i - start);
}

/// Appends the words of `text` from `i` on to `words`.
void appendWords(std::vector<std::string>& words, std::string_view text, std::size_t i) {
    for (std::string_view word = nextWord(text, i); !word.empty(); word = nextWord(text, i)) words.emplace_back(word);
}

}  // namespace

std::vector<std::string> splitConfigWords(std::string_view text) {
    std::vector<std::string> words;
    appendWords(words, text, 0);
    return words;
}

ParsedLine::ParsedLine(std::string line) : line_(std::move(line)) {
    const std::string_view text = line_;
    indent_ = text.substr(0, std::min(text.find_first_not_of(kIndent), text.size()));
    std::size_t afterFirst = 0;
    std::string_view first = nextWord(text, afterFirst);
    if (first.empty()) return;

    if (first.front() == '#') {
        // What follows the "#"s is split as an active line is, so that a quoted command keeps its blanks.
        const std::size_t start = text.find_first_not_of('#', text.find_first_not_of(kSeparators));
        if (start == std::string_view::npos || isSeparator(text[start])) return;
        afterFirst = start;
        first = nextWord(text, afterFirst);
        first = first.substr(0, first.find_last_not_of('#') + 1);
        isCommentedOut_ = true;
    }
    isActiveDirective_ = true;

    const std::string_view t = trimmed(text, kSeparators);
    const std::size_t length = t.starts_with('<') ? characterCount(t) : 0;
    if (t.starts_with("</") && length >= 4) {
        // "</IfModule >" closes IfModule; a name of blanks alone stays, so that the line stays a closing one.
        const std::string_view name = innerText(t, 2);
        cmd_ = trimmed(name, kSeparators).empty() ? name : trimmed(name, kSeparators);
        isCloseContainer_ = true;
    } else if (length >= 3) {
        const std::string_view inner = innerText(t, 1);
        std::size_t afterName = 0;
        cmd_ = nextWord(inner, afterName);
        appendWords(args_, inner, afterName);
        isStartContainer_ = true;
    } else {
        cmd_ = first;
        appendWords(args_, text, afterFirst);
    }
}

std::string ParsedLine::argAsString() const {
    return joinTexts(args_, " ");
}

const std::string& ParsedLine::getArg(std::size_t index) const {
    static const std::string empty;
    return index < args_.size() ? args_[index] : empty;
}

void ParsedLine::setCmd(std::string cmd) {
    if (cmd == cmd_) return;
    cmd_ = std::move(cmd);
    isModified_ = true;
}

void ParsedLine::setArgs(std::vector<std::string> args) {
    if (args == args_) return;
    args_ = std::move(args);
    isModified_ = true;
}

void ParsedLine::setArg(std::size_t index, std::string value) {
    if (index < args_.size() && args_[index] == value) return;
    if (index >= args_.size()) args_.resize(index + 1);
    args_[index] = std::move(value);
    isModified_ = true;
}

void ParsedLine::setCommentedOut(bool commentedOut) {
    if (commentedOut == isCommentedOut_ || !isActiveDirective_) return;
    isCommentedOut_ = commentedOut;
    isModified_ = true;
}

std::string ParsedLine::reconstructPreservingLayout() const {
    return isModified_ ? reconstruct() : line_ + "\n";
}

std::string ParsedLine::reconstruct() const {
    if (!isActiveDirective_) return line_ + "\n";
    refuseLineFeed(indent_);
    refuseLineFeed(cmd_);
    for (const auto& arg : args_) refuseLineFeed(arg);
    // An opening line whose command begins with "/" keeps a blank after its "<": it must not read back
    // as a closing line.
    if (isStartContainer_)
        return indent_ + (cmd_.starts_with('/') ? "< " : "<") + cmd_ + " " + joinTexts(args_, " ") + ">\n";
    if (isCloseContainer_) return indent_ + "</" + cmd_ + ">\n";
    if (isCommentedOut_) return indent_ + "#" + cmd_ + " " + joinTexts(args_, " ") + "\n";
    if (!args_.empty()) return indent_ + cmd_ + " " + joinTexts(args_, " ") + "\n";
    webLogError("command missing args: %@", cmd_);
    constexpr std::string_view kNote = " (Commented out because no args)";
    std::string commented = indent_ + "#" + cmd_ + std::string(kNote);
    // A command that would not read back from that line as itself (one that ends in "#", or whose quote
    // has no end and would take in the note) goes in double quotes. A comment line would not do: a
    // site's regeneration drops those, and the line would be lost the second time.
    if (ParsedLine(commented).cmd() != cmd_)
        commented = indent_ + "#\"" + quotedContent(cmd_) + "\"" + std::string(kNote);
    return commented + "\n";
}

std::optional<std::vector<std::string>> ParsedLine::scanStr(std::string_view text, std::string_view pattern,
                                                            unsigned options) {
    if (text.empty()) return std::nullopt;
    const auto expression = RegularExpression::make(pattern, options);
    if (!expression) {
        webLogError("Creating NSRegularExpression'%s' for '%s'", expression.error().localizedDescription(), pattern);
        return std::nullopt;
    }
    std::vector<std::string> found;
    for (auto& match : expression->matches(text)) found.push_back(std::move(match.text));
    return found;
}

}  // namespace corvane::web
