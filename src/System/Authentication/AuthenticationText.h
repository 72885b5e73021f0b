#pragma once

#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// Texts that the authenticators share: Base64 and the quoted values of header parameters.
/// Stateless; any thread.

/// Standard Base64, padded, no line breaks.
std::string base64Text(std::string_view bytes);
/// The bytes of standard, padded Base64; null for anything else (also for stray characters).
std::optional<std::string> base64Bytes(std::string_view text);

/// `value` ready to stand between double quotes of a header: quotes and backslashes escaped. Null
/// when it holds a control character, which could end the header line.
std::optional<std::string> quotedHeaderValue(std::string_view value);

/// `text` without a leading `prefix` (exact case); unchanged without one.
std::string withoutPrefix(std::string_view text, std::string_view prefix);

}  // namespace corvane
