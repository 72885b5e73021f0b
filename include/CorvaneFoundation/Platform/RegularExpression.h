#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// A compiled regular expression in ICU's syntax, the one the platform's regular expressions speak.
/// Texts are UTF-8. Without options "." does not cross line ends and "^" and "$" hold only at the ends
/// of the text. A compiled expression is an immutable value: any number of threads may match with it.
class CORVANE_EXPORT RegularExpression {
public:
    enum Option : unsigned {
        CaseInsensitive = 1u << 0,
        DotMatchesLineSeparators = 1u << 1,
        AnchorsMatchLines = 1u << 2,
    };

    /// Compiles `pattern`; a pattern that does not compile is an error of kCocoaErrorDomain, code 2048,
    /// whose description names ICU's complaint and the offset.
    [[nodiscard]] static Result<RegularExpression> make(std::string_view pattern, unsigned options = 0);

    /// One match: the whole matched text and each capture group's text (none for a group that took no
    /// part in the match).
    struct Match {
        std::string text;
        std::vector<std::optional<std::string>> groups;
    };

    /// Every match, left to right, each starting where the previous one ended (an empty match moves one
    /// character on).
    std::vector<Match> matches(std::string_view text) const;
    std::optional<Match> firstMatch(std::string_view text) const;
    /// The number of matches that `matches` would give.
    std::size_t numberOfMatches(std::string_view text) const;

    const std::string& pattern() const { return pattern_; }

private:
    struct Compiled;
    RegularExpression(std::string pattern, std::shared_ptr<const Compiled> compiled);

    template <class Visit>
    void forEachMatch(std::string_view text, std::size_t limit, Visit visit) const;

    std::string pattern_;
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace corvane
