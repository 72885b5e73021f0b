#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <string>
#include <string_view>

namespace corvane {

struct JsonReadOptions {
    std::size_t maxDepth = 512;
};

struct JsonWriteOptions {
    bool pretty = false;
};

/// Reads JSON text: objects become dictionaries, null becomes null, integers stay integers.
/// Malformed, too deep or invalid UTF-8 input gives an error of kCocoaErrorDomain, code 3840.
[[nodiscard]] CORVANE_EXPORT Result<Value> readJson(std::string_view text, const JsonReadOptions& options = {});

/// Writes `value` as JSON; data, dates, sets and objects have no JSON form and give an error
/// (kCocoaErrorDomain, 3851). Keys come out sorted.
[[nodiscard]] CORVANE_EXPORT Result<std::string> writeJson(const Value& value, const JsonWriteOptions& options = {});

}  // namespace corvane
