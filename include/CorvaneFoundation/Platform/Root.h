#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <filesystem>
#include <string_view>

namespace corvane {

/// The folder under which every fixed path of the product is resolved: "/" unless the program sets
/// another or the environment variable CORVANE_ROOT names one (read with secure_getenv, so it is
/// ignored in set-id programs). Thread-safe.
CORVANE_EXPORT std::filesystem::path productRoot();

/// Sets the root for the rest of the process; an empty path goes back to the environment's choice.
CORVANE_EXPORT void setProductRoot(const std::filesystem::path& root);

/// `fixedPath` (absolute, as the product names it: "/Library/Corvane/Web/...") under the root.
/// Paths that callers give are used as they are and never pass through here.
CORVANE_EXPORT std::filesystem::path underRoot(std::string_view fixedPath);

}  // namespace corvane
