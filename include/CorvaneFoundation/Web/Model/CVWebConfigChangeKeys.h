#pragma once

#include <string_view>

namespace corvane {

/// Keys and values of the config change status dictionary, which reports what the web configuration
/// did on its own to repair itself (a restored file, restored factory settings).

/// The key of the error type, and its values. The web configuration itself records only
/// CVWebConfigChangeErrorMissingFile and reports CVWebConfigChangeErrorUnknown when it recorded none;
/// the others are offered to programs.
inline constexpr std::string_view CVWebConfigChangeErrorType = "configErrorType";
inline constexpr std::string_view CVWebConfigChangeErrorSyntax = "syntax";
inline constexpr std::string_view CVWebConfigChangeErrorCertificate = "certificate";
inline constexpr std::string_view CVWebConfigChangeErrorMissingFile = "missingFile";
inline constexpr std::string_view CVWebConfigChangeErrorUnknown = "unknownType";

/// The key of the recovery action, and its values.
inline constexpr std::string_view CVWebConfigChangeActionType = "configActionType";
inline constexpr std::string_view CVWebConfigChangeActionRestoredPreviousOrDefaultFile =
    "restoredPreviousOrDefaultFile";
inline constexpr std::string_view CVWebConfigChangeActionRemovedErrorFile = "removedErrorFile";
inline constexpr std::string_view CVWebConfigChangeActionFactoryRestoreServiceWithBackup =
    "factoryRestoreServiceWithBackup";

/// The key of the folder or file that a recovery moved aside.
inline constexpr std::string_view CVWebConfigChangeConfigBackupPath = "ErrorBackupPath";

}  // namespace corvane
