#pragma once

#include "System/Files/FileAccessIdentity.h"

#include <CorvaneFoundation/Platform/AccessControl.h>
#include <CorvaneFoundation/Platform/Error.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace corvane {

/// An entry that applies to the file, its identity resolved.
struct ResolvedAccessEntry {
    FileAccessPrincipal principal;
    bool deny = false;
    std::uint32_t permissions = 0;
    std::uint32_t flags = 0;
};

/// What the translation needs to know of the file and of the accounts.
struct PosixAccessContext {
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint8_t ownerBits = 0;      ///< the mode's owner bits, kept
    std::uint8_t baseGroupBits = 0;  ///< the file group's bits without any list
    std::uint8_t otherBits = 0;      ///< the mode's other bits, kept
    bool isDirectory = false;
    /// The groups of a user, its primary group included.
    std::function<std::vector<std::uint32_t>(std::uint32_t uid)> groupsOfUser;
};

/// The POSIX access list nearest to `entries` (in list order, the first entry that decides a right
/// wins, and rights no entry decides come from the mode) that grants no one more than the entries
/// would. Each named user gets an entry from its own entries and those of its groups; each named
/// group, and the file's group, gets a bit only when no other group's deny could come first for a
/// member of both. Fails with 30001 when a deny cannot be made to hold.
Result<std::vector<PosixAclEntry>> posixAccessListFor(std::span<const ResolvedAccessEntry> entries,
                                                      const PosixAccessContext& context);

/// The error of the access-control operations: NSCocoaErrorDomain, `code`, no user info.
Error fileAccessError(std::int64_t code);

}  // namespace corvane
