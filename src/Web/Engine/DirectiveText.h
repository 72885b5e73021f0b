#pragma once

#include <string>
#include <string_view>

namespace corvane::web {

/// The one way in which values from settings, site files and certificates enter the text of a
/// directive, so that no value can start a directive of its own, end the quotes it stands in or split
/// into further arguments. Apache reads a quoted argument with `\"` for a double quote and `\\` for a
/// backslash; a line that ends in a backslash continues on the next. Stateless; any thread.

/// `value` with its line breaks and other control characters removed (a tab becomes a blank).
std::string directiveValue(std::string_view value);

/// `value` as exactly one argument: as it is when it reads back unchanged without quotes (the usual
/// case), else in double quotes with its quotes and backslashes escaped (a blank inside, a leading
/// quote, a trailing backslash, a double backslash, or an empty value).
std::string directiveWord(std::string_view value);

/// `value` for a place between double quotes that the directive's text already has: cleaned as
/// above, with every double quote and every backslash that Apache would read as an escape escaped.
std::string quotedContent(std::string_view value);

/// The value that one argument word of a configuration line stands for, as Apache reads it: a word in
/// double or single quotes without them and with its escapes undone, a bare word with "\\" as one
/// backslash. The inverse of directiveWord, and of quotedContent between its quotes.
std::string argumentValue(std::string_view word);

/// Whether directiveWord would quote `value`.
bool needsQuotes(std::string_view value);

}  // namespace corvane::web
