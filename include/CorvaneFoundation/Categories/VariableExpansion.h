#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string_view>

namespace corvane {

/// Expansion of variable references, ${name} or ${name%format}, against a dictionary of values.
///
/// The name runs up to the last "%" between the braces; the format is the rest, trimmed. "%t" shows a
/// number of seconds since 2001-01-01 UTC as a date, "%m" a number of bytes as a byte amount, and a
/// printf-style format with exactly one numeric conversion (no "*", no %n, bounded width and
/// precision) formats the number; any other format leaves the value as it is. References nest up to 5
/// deep and inner ones are expanded first. A backslash makes the next character literal for the scanner
/// (it stays in the text). Stateless; any thread.

inline constexpr std::string_view CVCorvaneFoundationErrorDomain = "CVCorvaneFoundationErrorDomain";

/// The template with its references expanded. A template that is one reference as a whole gives the
/// referenced value itself, of whatever kind (null for an absent key); otherwise a text, with absent
/// values as empty texts. Too deep a nesting or an unclosed reference fail with an error of
/// CVCorvaneFoundationErrorDomain, code 1, whose description lists every problem, one to a line.
[[nodiscard]] CORVANE_EXPORT Result<Value> objectWithResolvedVariables(std::string_view templateText,
                                                                       const Dictionary& variables);

/// The value of one reference's inner text ("count", "count%03d"); null for the empty text or an
/// absent name.
CORVANE_EXPORT std::optional<Value> variableValueForKey(std::string_view reference, const Dictionary& variables);

}  // namespace corvane
