#pragma once

#include <CorvaneFoundation/Platform/DirectoryRecord.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <optional>
#include <string>

namespace corvane {

/// The questions of CVDirectoryRecordAdditions.h put to a live record. Each answers from the
/// attributes the record already knows when they suffice, and otherwise fetches exactly those it
/// needs. Directory errors are not reported: a failed fetch counts as no attributes. Thread-safe as
/// the record is; a fetch blocks on the directory.

/// A user or group of the operating system itself; other record types are not.
CORVANE_EXPORT bool isSystemAccount(const DirectoryRecord& record);
/// A group whose name begins with "com.tarvik.access_".
CORVANE_EXPORT bool isServiceAccessControlGroup(const DirectoryRecord& record);

/// The record's GUID when the directory holds a non-empty one; otherwise, for users and groups, the
/// identifier made from the unique ID or the primary group ID (0 when even that is missing). For other
/// record types, whatever the GUID attribute held, or none.
CORVANE_EXPORT std::optional<std::string> guidString(const DirectoryRecord& record);

}  // namespace corvane
