#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::web {

/// One block of a configuration file as it was open while the file was read: the opening line's
/// command and first argument, and the enclosing block. Immutable once made.
struct ParsedContainer {
    std::string cmd;
    std::string arg;  ///< "" when the opening line has no argument
    std::shared_ptr<const ParsedContainer> parentContainer;
};

/// One line of a configuration file (Apache httpd syntax), split into an indent, a command word and
/// argument words, and able to write itself back.
///
/// Words are separated by blanks and tabs. A word that begins with a double or single quote runs to
/// the matching quote (a backslash before that quote does not end it) and on to the next blank, and
/// keeps its quotes, so blanks inside a quoted argument survive. A line whose first word begins with "#" is a comment
/// line when nothing is left of that word without its "#"s, else a commented-out directive of that word; what
/// follows the "#"s is split as an active line is.
///
/// A value with no shared state; not for use from two threads at once.
class ParsedLine {
public:
    /// Splits `line`, which holds no line break.
    explicit ParsedLine(std::string line);

    /// The text for writing, always ending in one line feed. A blank or comment line is written as
    /// read; any other line in normal form: its indent, then its words joined by single blanks ("#"
    /// before a commented-out directive, angle brackets around a block line). An active directive
    /// without arguments is written commented out, as a directive that reads back (its command in double
    /// quotes where it would not), never as a comment line. A VirtualHost line's address is one word
    /// ("127.0.0.1:34580"). Raises "ConfigException" when a word holds a line feed, which would start
    /// a line of its own.
    std::string reconstruct() const;

    /// The line exactly as read while no change has been made to it (its blanks, a directive without
    /// arguments and all), else `reconstruct`; always ending in one line feed. What a file written
    /// from its own lines holds, so that the web server reads it as before.
    std::string reconstructPreservingLayout() const;
    /// Whether a change made the line differ from what was read.
    bool isModified() const { return isModified_; }

    /// The argument at `index`, or "" past the end.
    const std::string& getArg(std::size_t index) const;

    /// The text of every whole match of `pattern` (RegularExpression options) in `text`, in order; none
    /// for an empty text and for a pattern that does not compile (which is logged).
    static std::optional<std::vector<std::string>> scanStr(std::string_view text, std::string_view pattern,
                                                           unsigned options = 0);

    const std::string& line() const { return line_; }
    const std::string& indent() const { return indent_; }
    const std::string& cmd() const { return cmd_; }
    const std::vector<std::string>& args() const { return args_; }
    /// The arguments joined by single blanks; "" without arguments.
    std::string argAsString() const;
    /// True for every line that is neither blank nor a comment line, commented-out directives included.
    bool isActiveDirective() const { return isActiveDirective_; }
    bool isCommentedOut() const { return isCommentedOut_; }
    bool isStartContainer() const { return isStartContainer_; }
    bool isCloseContainer() const { return isCloseContainer_; }
    std::int64_t lineNumber() const { return lineNumber_; }
    /// The block that was current when the line was read; none outside every block.
    const std::shared_ptr<const ParsedContainer>& containedBy() const { return containedBy_; }

    /// Changes that the owner models make before writing a line back; one that changes nothing leaves
    /// the line unmodified.
    void setCmd(std::string cmd);
    void setArgs(std::vector<std::string> args);
    void setArg(std::size_t index, std::string value);
    void setCommentedOut(bool commentedOut);
    void setLineNumber(std::int64_t number) { lineNumber_ = number; }
    void setContainedBy(std::shared_ptr<const ParsedContainer> block) { containedBy_ = std::move(block); }

private:
    std::string line_;
    std::string indent_;
    std::string cmd_;
    std::vector<std::string> args_;
    bool isActiveDirective_ = false;
    bool isCommentedOut_ = false;
    bool isStartContainer_ = false;
    bool isCloseContainer_ = false;
    bool isModified_ = false;
    std::int64_t lineNumber_ = 0;
    std::shared_ptr<const ParsedContainer> containedBy_;
};

/// Splits `text` into words as a configuration line does.
std::vector<std::string> splitConfigWords(std::string_view text);

}  // namespace corvane::web
