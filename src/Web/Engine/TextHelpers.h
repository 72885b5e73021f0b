#pragma once

#include <string>
#include <string_view>

namespace corvane::web {

/// The text helpers of the configuration grammar, the site model and the directive generators.
/// Stateless; any thread.

/// A text of at least three characters that begins and ends with a double quote loses every double
/// quote at both ends; any other text comes back unchanged. `"a"` gives a, `""` stays.
std::string deQuote(std::string_view text);

/// A non-empty text that holds a blank or a tab and is not already enclosed in double quotes comes
/// back in double quotes; any other text unchanged.
std::string quoteIfSpacey(std::string_view text);

/// A non-empty text that does not begin with "[" and holds a ":" (an IPv6 address) comes back in
/// square brackets; any other text unchanged.
std::string embraceIfIPv6(std::string_view text);

/// A text of at least three characters in square brackets comes back without them; any other text
/// unchanged.
std::string deEmbrace(std::string_view text);

/// `text` without the characters of `characters` at both ends.
std::string_view trimmed(std::string_view text, std::string_view characters);

/// Directive names compare without regard to case (ASCII letters only, as the web server compares them).
std::string lowercased(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace corvane::web
