#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::web {

/// What the engine's last recovery did: a plain record held by the engine root, from which the config
/// change status is built. Code 0 means nothing to report; an absent text was never recorded. The key
/// and value names of that status are in CVWebConfigChangeKeys.h.
struct WebConfigChangeInfo {
    std::int64_t configCode = 0;
    std::optional<std::string> errorPath;
    std::optional<std::string> configErrorMessage;
    std::optional<std::string> errorType;
    std::optional<std::string> action;
    std::optional<std::string> backupPath;
};

}  // namespace corvane::web
