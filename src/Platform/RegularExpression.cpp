/*
 * Compiles a pattern with ICU once and searches UTF-8 text with it. The compiled pattern is held
 * through a shared pointer to const, and each search makes its own matcher, so searches share no
 * mutable state. The public searches all go through forEachMatch, which converts the text to
 * UTF-16 and hands the matcher to a visitor at each match. A bad pattern is an error from make;
 * text that cannot be searched just yields no matches.
 */
#include <CorvaneFoundation/Platform/RegularExpression.h>

#include <CorvaneFoundation/Platform/Format.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <limits>

namespace corvane {
namespace {

/// ICU's status for a pattern that does not compile, as the platform reports it.
constexpr std::int64_t kPatternErrorCode = 2048;

// The narrowing cast needs at most 2147483647 bytes; both callers check the size first.
icu::UnicodeString toIcu(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string fromIcu(const icu::UnicodeString& text) {
    std::string out;
    return text.toUTF8String(out);
}

/// The matcher's current match.
RegularExpression::Match currentMatch(icu::RegexMatcher& matcher) {
    UErrorCode status = U_ZERO_ERROR;
    RegularExpression::Match match{fromIcu(matcher.group(status)), {}};
    // Group 0 is the whole match, so the first capture is group 1 and lands in groups[0].
    for (std::int32_t g = 1; g <= matcher.groupCount(); ++g) {
        // ICU calls do nothing when handed a failed status, so each group starts with a fresh one.
        status = U_ZERO_ERROR;
        // A group that took no part starts at -1 and still gets an entry, which keeps later
        // indexes right. For (a)|(b) on "b", groups[0] is left default and groups[1] is "b".
        const bool took = matcher.start(g, status) >= 0 && U_SUCCESS(status);
        if (took) {
            match.groups.emplace_back(fromIcu(matcher.group(g, status)));
        } else {
            match.groups.emplace_back();
        }
    }
    return match;
}

std::uint32_t icuFlags(unsigned options) {
    std::uint32_t flags = 0;
    if (options & RegularExpression::CaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & RegularExpression::DotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options & RegularExpression::AnchorsMatchLines) flags |= UREGEX_MULTILINE;
    return flags;
}

}  // namespace

struct RegularExpression::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

RegularExpression::RegularExpression(std::string pattern, std::shared_ptr<const Compiled> compiled)
    : pattern_(std::move(pattern)), compiled_(std::move(compiled)) {}

Result<RegularExpression> RegularExpression::make(std::string_view pattern, unsigned options) {
    if (pattern.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return fail(Error::withDescription(std::string(kCocoaErrorDomain), kPatternErrorCode, "pattern too long"));
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    auto compiled = std::make_shared<Compiled>();
    compiled->pattern.reset(icu::RegexPattern::compile(toIcu(pattern), icuFlags(options), where, status));
    if (U_FAILURE(status) || !compiled->pattern) {
        return fail(Error::withDescription(
            std::string(kCocoaErrorDomain), kPatternErrorCode,
            format("The value “%@” is invalid: %@ at offset %d.", pattern, u_errorName(status), where.offset)));
    }
    return RegularExpression(std::string(pattern), std::move(compiled));
}

template <class Visit>
void RegularExpression::forEachMatch(std::string_view text, std::size_t limit, Visit visit) const {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return;
    // The matcher refers to this string without copying it, so it must stay alive until the search
    // ends.
    const icu::UnicodeString subject = toIcu(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject, status));
    if (U_FAILURE(status) || !matcher) return;
    // The limit is tested before find, so a limit of 1 never starts a second search. ICU steps
    // past an empty match, which lets the loop end: x* on "ab" matches three times, at 0, 1 and 2.
    for (std::size_t found = 0; found < limit && matcher->find(status) && U_SUCCESS(status); ++found) {
        visit(*matcher);
    }
}

std::vector<RegularExpression::Match> RegularExpression::matches(std::string_view text) const {
    std::vector<Match> result;
    forEachMatch(text, std::numeric_limits<std::size_t>::max(),
                 [&](icu::RegexMatcher& matcher) { result.push_back(currentMatch(matcher)); });
    return result;
}

std::optional<RegularExpression::Match> RegularExpression::firstMatch(std::string_view text) const {
    std::optional<Match> first;
    forEachMatch(text, 1, [&](icu::RegexMatcher& matcher) { first = currentMatch(matcher); });
    return first;
}

// Counts without converting the matches back to UTF-8.
std::size_t RegularExpression::numberOfMatches(std::string_view text) const {
    std::size_t count = 0;
    forEachMatch(text, std::numeric_limits<std::size_t>::max(), [&](icu::RegexMatcher&) { ++count; });
    return count;
}

}  // namespace corvane
