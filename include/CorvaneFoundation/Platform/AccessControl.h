#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// One entry of a file's POSIX access list. `id` is the uid or gid of a named user or group and is
/// unused for the other tags; `permissions` holds the read (4), write (2) and execute (1) bits.
struct PosixAclEntry {
    enum class Tag { UserObject, User, GroupObject, Group, Mask, Other };

    Tag tag = Tag::Other;
    std::uint32_t id = 0;
    std::uint8_t permissions = 0;

    friend bool operator==(const PosixAclEntry&, const PosixAclEntry&) = default;
};

inline constexpr std::uint8_t kPosixRead = 4;
inline constexpr std::uint8_t kPosixWrite = 2;
inline constexpr std::uint8_t kPosixExecute = 1;

/// The access list of the file at `path` (symbolic links followed), in the system's order; a file
/// without an extended list answers its three entries from the mode. Failures are POSIX errors
/// whose code is the errno.
[[nodiscard]] CORVANE_EXPORT Result<std::vector<PosixAclEntry>> readPosixAccessList(const std::string& path);

/// Replaces the access list of the file at `path`. The mask is computed when `entries` name users or
/// groups and holds none; a list of only the three base entries just sets the mode's bits. An invalid
/// list is EINVAL.
[[nodiscard]] CORVANE_EXPORT Result<void> writePosixAccessList(const std::string& path,
                                                               const std::vector<PosixAclEntry>& entries);

/// The value of the extended attribute `name` of the file at `path` (symbolic links followed);
/// null when the file has no such attribute or its file system keeps none.
[[nodiscard]] CORVANE_EXPORT Result<std::optional<Bytes>> readExtendedAttribute(const std::string& path,
                                                                                const std::string& name);
/// Creates or replaces the attribute.
[[nodiscard]] CORVANE_EXPORT Result<void> writeExtendedAttribute(const std::string& path, const std::string& name,
                                                                 const Bytes& value);
/// Removes the attribute; removing one that is not there succeeds.
[[nodiscard]] CORVANE_EXPORT Result<void> removeExtendedAttribute(const std::string& path, const std::string& name);

}  // namespace corvane
