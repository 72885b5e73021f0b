#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

/// A file's owner, group and permission bits, read with one lstat call (symbolic links are not
/// followed). The names come from the user and group databases and are null when the file's uid or
/// gid has no entry there; `permissions` is the mode's low twelve bits (07777).
struct CVFileOwnership {
    std::optional<std::string> ownerName;
    std::optional<std::string> groupName;
    std::uint32_t permissions = 0;
};

/// These functions may be called from any thread.

/// The file's modification time in whole seconds; null when lstat fails.
CORVANE_EXPORT std::optional<Date> modificationDateAtPath(const std::string& path);

/// The file's ownership; null when lstat fails. Callers that need a name treat a null name as the
/// failure it is.
CORVANE_EXPORT std::optional<CVFileOwnership> fileAttributesAtPath(const std::string& path);

/// The one value; null when it cannot be had.
CORVANE_EXPORT std::optional<std::string> ownerNameAtPath(const std::string& path);
CORVANE_EXPORT std::optional<std::string> groupNameAtPath(const std::string& path);
CORVANE_EXPORT std::optional<std::uint32_t> posixPermissionsAtPath(const std::string& path);

}  // namespace corvane
