#include "System/Files/PosixAccessTranslation.h"

#include <CorvaneFoundation/System/Files/CVFileAccessControl.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>

namespace corvane {
namespace {

/// The rights that each POSIX bit gives. Writing also lets one set the times and the user
/// attributes; in a folder it also lets one remove what the folder holds.
constexpr std::uint32_t kReadRights =
    CVFileAccessControlPermissionReadData | CVFileAccessControlPermissionReadExtendedAttributes;
constexpr std::uint32_t kWriteRights =
    CVFileAccessControlPermissionWriteData | CVFileAccessControlPermissionAppendData |
    CVFileAccessControlPermissionWriteAttributes | CVFileAccessControlPermissionWriteExtendedAttributes;
constexpr std::uint32_t kExecuteRights = CVFileAccessControlPermissionExecute;

/// Rights that POSIX gives only the owner (and root), and rights that it never withholds from
/// anyone: deleting depends on the folder, and anyone may read a file's attributes and list.
constexpr std::uint32_t kOwnerRights =
    CVFileAccessControlPermissionWriteSecurity | CVFileAccessControlPermissionChangeOwner;
constexpr std::uint32_t kRightsNeverWithheld = CVFileAccessControlPermissionDelete |
                                               CVFileAccessControlPermissionReadAttributes |
                                               CVFileAccessControlPermissionReadSecurity;
constexpr std::uint32_t kInheritable = CVFileAccessControlFlagFileInherit | CVFileAccessControlFlagDirectoryInherit;
constexpr std::uint32_t kRootUid = 0;

struct PosixBit {
    std::uint8_t bit;
    std::uint32_t rights;
};

std::array<PosixBit, 3> posixBits(bool isDirectory) {
    const std::uint32_t write = kWriteRights | (isDirectory ? CVFileAccessControlPermissionDeleteChild : 0);
    return {{{kPosixRead, kReadRights}, {kPosixWrite, write}, {kPosixExecute, kExecuteRights}}};
}

enum class Decision { Allow, Deny, Undecided };

bool isUser(const ResolvedAccessEntry& entry, std::uint32_t uid) {
    return entry.principal.kind == FileAccessPrincipal::Kind::User && entry.principal.id == uid;
}

bool isGroup(const ResolvedAccessEntry& entry) {
    return entry.principal.kind == FileAccessPrincipal::Kind::Group;
}

/// A requester: a user with its groups.
struct Requester {
    std::uint32_t uid;
    std::set<std::uint32_t> groups;

    bool matches(const ResolvedAccessEntry& entry) const {
        return isUser(entry, uid) || (isGroup(entry) && groups.contains(entry.principal.id));
    }
};

Requester requester(std::uint32_t uid, const PosixAccessContext& context) {
    const std::vector<std::uint32_t> groups = context.groupsOfUser(uid);
    return {uid, {groups.begin(), groups.end()}};
}

/// One entry's effect on the rights still wanted: a deny of one of them decides against, an allow
/// that leaves none wanted decides for.
std::optional<Decision> step(const ResolvedAccessEntry& entry, std::uint32_t& wanted) {
    if (entry.deny) return (entry.permissions & wanted) != 0 ? std::optional(Decision::Deny) : std::nullopt;
    wanted &= ~entry.permissions;
    return wanted == 0 ? std::optional(Decision::Allow) : std::nullopt;
}

/// In list order, the first entry that denies one of `rights` still wanted decides against; the
/// allows that together give all of them decide for.
Decision decideFor(const Requester& who, std::span<const ResolvedAccessEntry> entries, std::uint32_t rights) {
    std::uint32_t wanted = rights;
    for (const ResolvedAccessEntry& entry : entries) {
        if (!who.matches(entry)) continue;
        if (auto decision = step(entry, wanted)) return *decision;
    }
    return Decision::Undecided;
}

/// The same for the members of a group, who may belong to any other group as well: another group's
/// deny of any of the rights that comes first decides against.
Decision decideForMembers(std::uint32_t gid, std::span<const ResolvedAccessEntry> entries, std::uint32_t rights) {
    std::uint32_t wanted = rights;
    for (const ResolvedAccessEntry& entry : entries) {
        if (!isGroup(entry)) continue;
        if (entry.principal.id != gid) {
            if (entry.deny && (entry.permissions & rights) != 0) return Decision::Deny;
            continue;
        }
        if (auto decision = step(entry, wanted)) return *decision;
    }
    return Decision::Undecided;
}

template <class Decide>
std::uint8_t bitsFrom(const std::array<PosixBit, 3>& bits, std::uint8_t fallback, Decide decide) {
    std::uint8_t granted = 0;
    for (const PosixBit& bit : bits) {
        const Decision decision = decide(bit.rights);
        if (decision == Decision::Allow || (decision == Decision::Undecided && (fallback & bit.bit) != 0))
            granted |= bit.bit;
    }
    return granted;
}

/// Whether a deny takes away from `who` a right that its class of the mode (`modeBits`), or that
/// POSIX itself (`ownerRights`), gives it regardless of any list.
bool isDeniedWhatItKeeps(const Requester& who, std::span<const ResolvedAccessEntry> entries,
                         const std::array<PosixBit, 3>& bits, std::uint8_t modeBits) {
    for (const PosixBit& bit : bits) {
        if ((modeBits & bit.bit) != 0 && decideFor(who, entries, bit.rights) == Decision::Deny) return true;
    }
    for (std::uint32_t right = 1; right <= kOwnerRights; right <<= 1) {
        if ((kOwnerRights & right) != 0 && decideFor(who, entries, right) == Decision::Deny) return true;
    }
    return false;
}

bool hasDenialThatCannotHold(std::span<const ResolvedAccessEntry> all, bool isDirectory) {
    return std::any_of(all.begin(), all.end(), [isDirectory](const ResolvedAccessEntry& entry) {
        return entry.deny &&
               ((entry.permissions & kRightsNeverWithheld) != 0 || (isDirectory && (entry.flags & kInheritable) != 0));
    });
}

}  // namespace

Error fileAccessError(std::int64_t code) {
    return Error(std::string(kCocoaErrorDomain), code);
}

Result<std::vector<PosixAclEntry>> posixAccessListFor(std::span<const ResolvedAccessEntry> all,
                                                      const PosixAccessContext& context) {
    // Entries that only pass to a folder's contents do not apply to the folder itself.
    std::vector<ResolvedAccessEntry> entries;
    std::copy_if(all.begin(), all.end(), std::back_inserter(entries), [](const ResolvedAccessEntry& entry) {
        return (entry.flags & CVFileAccessControlFlagOnlyInherit) == 0;
    });
    const auto bits = posixBits(context.isDirectory);

    Requester root = requester(kRootUid, context);
    root.groups.insert(0);
    if (hasDenialThatCannotHold(all, context.isDirectory) ||
        isDeniedWhatItKeeps(requester(context.owner, context), entries, bits, context.ownerBits) ||
        isDeniedWhatItKeeps(root, entries, bits, kPosixRead | kPosixWrite | kPosixExecute))
        return fail(fileAccessError(30001));

    std::vector<PosixAclEntry> users;
    std::vector<PosixAclEntry> groups;
    std::set<std::uint32_t> seenUsers{context.owner};
    std::set<std::uint32_t> seenGroups{context.group};
    for (const ResolvedAccessEntry& entry : entries) {
        const std::uint32_t id = entry.principal.id;
        if (!isGroup(entry) && seenUsers.insert(id).second) {
            const Requester who = requester(id, context);
            const bool inFileGroup = who.groups.contains(context.group);
            const std::uint8_t fallback = inFileGroup ? context.baseGroupBits : context.otherBits;
            users.push_back({PosixAclEntry::Tag::User, id, bitsFrom(bits, fallback, [&](std::uint32_t rights) {
                                 return decideFor(who, entries, rights);
                             })});
        } else if (isGroup(entry) && seenGroups.insert(id).second) {
            const std::uint8_t fallback = context.baseGroupBits & context.otherBits;
            groups.push_back({PosixAclEntry::Tag::Group, id, bitsFrom(bits, fallback, [&](std::uint32_t rights) {
                                  return decideForMembers(id, entries, rights);
                              })});
        }
    }
    const std::uint8_t fileGroupBits = bitsFrom(bits, context.baseGroupBits, [&](std::uint32_t rights) {
        return decideForMembers(context.group, entries, rights);
    });

    std::vector<PosixAclEntry> list{{PosixAclEntry::Tag::UserObject, 0, context.ownerBits}};
    list.insert(list.end(), users.begin(), users.end());
    list.push_back({PosixAclEntry::Tag::GroupObject, 0, fileGroupBits});
    list.insert(list.end(), groups.begin(), groups.end());
    list.push_back({PosixAclEntry::Tag::Other, 0, context.otherBits});
    return list;
}

}  // namespace corvane
