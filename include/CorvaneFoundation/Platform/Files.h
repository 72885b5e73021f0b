#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <sys/types.h>

namespace corvane {

struct ReplaceFileOptions {
    mode_t modeForNewFile = 0644;  ///< an existing file keeps its owner and mode
    /// False for a file in a folder that someone else may change: a symbolic link at `path` is then
    /// refused rather than followed.
    bool followSymbolicLinks = true;
    /// Called with the new file's descriptor, after its owner and mode are set and before it is renamed
    /// into place (to give it another owner or mode); a failure leaves the old file.
    std::function<Result<void>(int fd)> prepare;
};

/// Replaces the file at `path` with `contents`: a temporary file beside the target (beside the real
/// file when `path` is a symbolic link, which stays in place), owner and mode kept, fsync, rename,
/// folder synced. On failure the old file is untouched and nothing is left behind.
[[nodiscard]] CORVANE_EXPORT Result<void> replaceFile(const std::filesystem::path& path,
                                                      std::span<const std::uint8_t> contents,
                                                      const ReplaceFileOptions& options = {});
[[nodiscard]] CORVANE_EXPORT Result<void> replaceFile(const std::filesystem::path& path, std::string_view contents,
                                                      const ReplaceFileOptions& options = {});

/// The whole file, read with a bound on its size (a larger file is an error).
[[nodiscard]] CORVANE_EXPORT Result<Bytes> readFile(const std::filesystem::path& path,
                                                    std::size_t maxBytes = std::size_t{1} << 30);

/// Moves `from` to `to` unless something is already at `to` (then EEXIST, and nothing moves). The
/// check and the move are one step where the file system allows it.
[[nodiscard]] CORVANE_EXPORT Result<void> renameWithoutReplacing(const std::filesystem::path& from,
                                                                 const std::filesystem::path& to);

/// Moves `from` to `to`, replacing whatever is at `to` in one step. Both moves sync the folders, so a
/// finished move outlives a crash of the machine.
[[nodiscard]] CORVANE_EXPORT Result<void> renameReplacing(const std::filesystem::path& from,
                                                          const std::filesystem::path& to);

}  // namespace corvane
