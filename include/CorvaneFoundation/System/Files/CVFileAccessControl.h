#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// Keys of an access-control entry dictionary; each value is its own name. Reading gives the UUID as
/// text; writing takes text or 16 bytes of data, or else a UID, GID or one of the four names.
/// Integers may also be given as numeric texts.
inline constexpr std::string_view CVFileAccessControlEntryUUID = "CVFileAccessControlEntryUUID";
inline constexpr std::string_view CVFileAccessControlEntryIsDeny = "CVFileAccessControlEntryIsDeny";
inline constexpr std::string_view CVFileAccessControlEntryPermissions = "CVFileAccessControlEntryPermissions";
inline constexpr std::string_view CVFileAccessControlEntryFlags = "CVFileAccessControlEntryFlags";
inline constexpr std::string_view CVFileAccessControlEntryUserName = "CVFileAccessControlEntryUserName";
inline constexpr std::string_view CVFileAccessControlEntryUserFullName = "CVFileAccessControlEntryUserFullName";
inline constexpr std::string_view CVFileAccessControlEntryUID = "CVFileAccessControlEntryUID";
inline constexpr std::string_view CVFileAccessControlEntryGroupName = "CVFileAccessControlEntryGroupName";
inline constexpr std::string_view CVFileAccessControlEntryGroupFullName = "CVFileAccessControlEntryGroupFullName";
inline constexpr std::string_view CVFileAccessControlEntryGID = "CVFileAccessControlEntryGID";

/// Only bits inside these masks are ever written.
inline constexpr std::uint32_t CVFileAccessControlEntryPermissionsMask = 0x3ffe;
inline constexpr std::uint32_t CVFileAccessControlEntryFlagsMask = 0x1f0;

/// Permission bits. A folder's list, add-file, search and add-folder rights share the bits of read,
/// write, execute and append.
inline constexpr std::uint32_t CVFileAccessControlPermissionReadData = 1u << 1;
inline constexpr std::uint32_t CVFileAccessControlPermissionListDirectory = 1u << 1;
inline constexpr std::uint32_t CVFileAccessControlPermissionWriteData = 1u << 2;
inline constexpr std::uint32_t CVFileAccessControlPermissionAddFile = 1u << 2;
inline constexpr std::uint32_t CVFileAccessControlPermissionExecute = 1u << 3;
inline constexpr std::uint32_t CVFileAccessControlPermissionSearch = 1u << 3;
inline constexpr std::uint32_t CVFileAccessControlPermissionDelete = 1u << 4;
inline constexpr std::uint32_t CVFileAccessControlPermissionAppendData = 1u << 5;
inline constexpr std::uint32_t CVFileAccessControlPermissionAddSubdirectory = 1u << 5;
inline constexpr std::uint32_t CVFileAccessControlPermissionDeleteChild = 1u << 6;
inline constexpr std::uint32_t CVFileAccessControlPermissionReadAttributes = 1u << 7;
inline constexpr std::uint32_t CVFileAccessControlPermissionWriteAttributes = 1u << 8;
inline constexpr std::uint32_t CVFileAccessControlPermissionReadExtendedAttributes = 1u << 9;
inline constexpr std::uint32_t CVFileAccessControlPermissionWriteExtendedAttributes = 1u << 10;
inline constexpr std::uint32_t CVFileAccessControlPermissionReadSecurity = 1u << 11;
inline constexpr std::uint32_t CVFileAccessControlPermissionWriteSecurity = 1u << 12;
inline constexpr std::uint32_t CVFileAccessControlPermissionChangeOwner = 1u << 13;

/// Entry flags.
inline constexpr std::uint32_t CVFileAccessControlFlagInherited = 1u << 4;
inline constexpr std::uint32_t CVFileAccessControlFlagFileInherit = 1u << 5;
inline constexpr std::uint32_t CVFileAccessControlFlagDirectoryInherit = 1u << 6;
inline constexpr std::uint32_t CVFileAccessControlFlagLimitInherit = 1u << 7;
inline constexpr std::uint32_t CVFileAccessControlFlagOnlyInherit = 1u << 8;

/// The name of the extended attribute that keeps a file's whole ordered list. It lies in the trusted
/// namespace, which only a process with CAP_SYS_ADMIN may read or write: the list decides access, so
/// neither the file's owner nor a user who may write the file can change it. To other processes
/// the attribute is invisible, and every file reads as having no list.
inline constexpr std::string_view CVFileAccessControlAttributeName = "trusted.corvane.acl";

/// These functions may be called from any thread; they follow symbolic links, as the system's own
/// access-list calls do.

/// The entries of the file's list in order, each with its identity filled from the user and group
/// databases; null, without an error, when the file has no list. Errors (NSCocoaErrorDomain): 4 for
/// a missing file, 30003 when the list cannot be read, 30004 when it is damaged, 30005 when an entry
/// names no user or group.
[[nodiscard]] CORVANE_EXPORT Result<std::optional<Array>> accessControlEntriesAtPath(const std::string& path);

/// Replaces the file's whole list by `entries`, in their order; an empty array removes it. The list
/// is kept whole in the file's attribute, and the file's POSIX access list is set to the nearest one
/// that never grants more than the list: an allow gives a read, write or execute bit only when it
/// gives every right that the bit carries, and a deny removes the bit. A list whose deny entries the
/// POSIX list cannot make hold (a deny for the file's owner or for root, of the right to delete or to
/// read attributes or security, or inheritable to a folder's future contents) fails with 30001, and
/// the file keeps its old list. Other errors: 30002 when setting is refused, 30005 to 30014 for
/// entries that cannot be understood.
[[nodiscard]] CORVANE_EXPORT Result<void> setAccessControlEntries(const Array& entries, const std::string& path);

/// Inserts `entries` one after another into the file's list, each at the place of its kind: an
/// explicit deny first, an explicit allow after the explicit entries, an inherited allow in front of
/// the inherited allow entries that end the list (at the end when there are none), an inherited deny
/// in front of the inherited deny entries just before those. So several new entries of one kind end
/// up in reverse order. A reading error is handed back unchanged; the operation is not atomic
/// against other writers of the same file's list.
[[nodiscard]] CORVANE_EXPORT Result<void> addAccessControlEntries(const Array& entries, const std::string& path);

}  // namespace corvane
