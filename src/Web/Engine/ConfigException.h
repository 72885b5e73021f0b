#pragma once

#include <CorvaneFoundation/Platform/Exception.h>

#include <string>
#include <string_view>

namespace corvane::web {

/// The name of the exception that carries a configuration failure from the engine up to the facade,
/// which turns it into an error. The engine never catches it itself.
inline constexpr std::string_view kConfigException = "ConfigException";

/// Raises "ConfigException" with `reason`.
[[noreturn]] void raiseConfigException(std::string reason);

/// True when `exception` is a "ConfigException".
inline bool isConfigException(const Exception& exception) {
    return exception.name() == kConfigException;
}

}  // namespace corvane::web
