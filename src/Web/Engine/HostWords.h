#pragma once

#include <string_view>

namespace corvane::web {

/// Checks for the values that the generated listen and service-proxy files use as bare words. Those
/// files stand values where no quoting can protect them (a Listen argument, a macro's parameter
/// that the macro's body uses as it is), so such a value must be one plain word. Stateless; any thread.

/// Whether `word` is a non-empty host name, address or wildcard in one word: letters, digits, the
/// characters . - _ : * [ ] % and any byte of a multi-byte UTF-8 character; nothing that Apache reads
/// as a quote, an escape, a comment, a variable or a break between words.
bool isPlainHostWord(std::string_view word);

/// Whether `port` is a TCP port in decimal, 1 to 65535, without sign or leading zero.
bool isListenPort(std::string_view port);

}  // namespace corvane::web
