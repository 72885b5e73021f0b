#pragma once

#include <CorvaneFoundation/Platform/Export.h>

namespace corvane {

/// Standard Base64 (the alphabet A-Z, a-z, 0-9, "+" and "/", "=" padding, no line breaks) in plain
/// character buffers, for HTTP Basic authentication. Stateless; any thread.
///
/// The caller sizes the output with the matching _len function; these functions trust that size.

/// The buffer size that encoding `length` bytes needs, terminating zero byte included.
CORVANE_EXPORT int Base64encode_len(int length);
/// Writes the text for `length` bytes of `input` and a zero byte; answers the characters written,
/// the zero byte included.
CORVANE_EXPORT int Base64encode(char* encoded, const char* input, int length);

/// The buffer size that decoding `encoded` needs: its leading run of alphabet characters (the first
/// "=", zero byte or other character ends it) in full groups, plus the zero byte.
CORVANE_EXPORT int Base64decode_len(const char* encoded);
/// Decodes that same leading run into `decoded`, writes a zero byte after it and answers the number of
/// bytes decoded. Padding is never required: "QQ" and "QQ==" both give "A".
CORVANE_EXPORT int Base64decode(char* decoded, const char* encoded);

}  // namespace corvane
