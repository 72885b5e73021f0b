#pragma once

#include "System/Files/FileAccessIdentity.h"

#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

/// One entry of a file's list, its identity reduced to the GUID.
struct AccessEntry {
    Guid guid{};
    bool deny = false;
    std::uint32_t permissions = 0;
    std::uint32_t flags = 0;

    friend bool operator==(const AccessEntry&, const AccessEntry&) = default;
};

/// What the file's attribute keeps: the whole list, and the POSIX bits of the file's group from
/// before the first list was set, so that removing the list gives them back.
struct StoredAccessList {
    std::uint8_t baseGroupBits = 0;
    std::vector<AccessEntry> entries;

    friend bool operator==(const StoredAccessList&, const StoredAccessList&) = default;
};

/// The attribute's form: "CVA1", the group bits, then 25 bytes for each entry (GUID, 0 or 1 for
/// allow or deny, permissions and flags as little-endian 32-bit numbers).
Bytes encodeStoredAccessList(const StoredAccessList& list);
/// Null for a value that is not of that form or holds bits outside the masks.
std::optional<StoredAccessList> decodeStoredAccessList(const Bytes& bytes);

}  // namespace corvane
