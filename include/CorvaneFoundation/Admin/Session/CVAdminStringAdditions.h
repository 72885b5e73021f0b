#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <string>
#include <string_view>

namespace corvane {

/// `text` with every character removed that is not an ASCII letter, digit, "-" or "_" (nor "/" or "."
/// when `withSlashes`); the kept characters stay in order.
CORVANE_EXPORT std::string urlFriendlyStringWithSlashes(std::string_view text, bool withSlashes);
/// urlFriendlyStringWithSlashes(text, true).
CORVANE_EXPORT std::string urlFriendlyString(std::string_view text);
/// `text` percent-escaped for a URL: every byte of its UTF-8 form outside RFC 2396's unreserved and
/// reserved characters, and each of "&+/()", becomes "%" and two upper-case hexadecimal digits.
CORVANE_EXPORT std::string urlEncodedString(std::string_view text);

}  // namespace corvane
