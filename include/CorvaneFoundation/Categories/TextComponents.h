#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Splitting texts into parts and joining them again. Stateless; any thread.

/// The parts of `text` between occurrences of `separator`, empty ones included: "a..b" gives
/// "a", "", "b", and "" gives one empty part.
CORVANE_EXPORT std::vector<std::string> splitText(std::string_view text, char separator);
/// The parts with `separator` between each two.
CORVANE_EXPORT std::string joinTexts(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace corvane
