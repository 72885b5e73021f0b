/*
 * Compiles its pattern afresh for each count, and wraps texts as an array value, as MainHost needs
 * when it logs its module switching.
 */
#include "Web/Engine/HelperAdditions.h"

#include <CorvaneFoundation/Platform/RegularExpression.h>

namespace corvane::web {

Value stringListValue(const std::vector<std::string>& texts) {
    Array list;
    list.reserve(texts.size());
    for (const auto& text : texts) list.emplace_back(text);
    return list;
}

std::size_t countOfString(std::string_view text, std::string_view pattern) {
    const auto expression = RegularExpression::make(pattern);
    return expression ? expression->numberOfMatches(text) : 0;
}

}  // namespace corvane::web
