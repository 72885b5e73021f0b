#pragma once

#include <CorvaneFoundation/Platform/Value.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvane::web {

/// Small text and list operations that the web engine's classes share. Stateless; any thread. Whether
/// a text contains another is containsSubstring (StringAdditions.h).

/// The number of non-overlapping matches of `pattern`, a regular expression without options, in the
/// whole of `text`; 0 when the pattern does not compile.
std::size_t countOfString(std::string_view text, std::string_view pattern);

/// The texts as an array value, for log lines.
Value stringListValue(const std::vector<std::string>& texts);

/// Whether some element equals `text`; false for an empty list.
inline bool includeString(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

/// Keeps the first of equal elements and drops the others. The order of what stays is not part of the
/// contract; this keeps first appearances in order, so that output is reproducible.
template <class T>
void unique(std::vector<T>& list) {
    std::unordered_set<T> seen;
    seen.reserve(list.size());
    std::erase_if(list, [&](const T& element) { return !seen.insert(element).second; });
}

/// The distinct elements of `list` together with `element`.
template <class T>
void addUnique(std::vector<T>& list, T element) {
    list.push_back(std::move(element));
    unique(list);
}

}  // namespace corvane::web
