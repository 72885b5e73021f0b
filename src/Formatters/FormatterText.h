#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::formatters {

/// Text helpers shared by the formatters. Texts are UTF-8.

/// `text` without the white space and newlines at either end.
std::string_view trimWhitespace(std::string_view text);
/// True when `text` holds a white-space or newline character.
bool containsWhitespace(std::string_view text);
/// The pieces between the ASCII `separators`, empty pieces kept.
std::vector<std::string_view> split(std::string_view text, std::string_view separators);
std::string join(const std::vector<std::string_view>& pieces, std::string_view glue);
bool isAsciiDigits(std::string_view text);
/// The value of 1 to `maxDigits` ASCII digits, else nothing.
std::optional<std::uint64_t> asciiNumber(std::string_view text, std::size_t maxDigits = 18);
/// `length` clamped to `text`, moved back to the start of a UTF-8 sequence.
std::size_t clampToCharacter(std::string_view text, std::size_t length);

}  // namespace corvane::formatters
