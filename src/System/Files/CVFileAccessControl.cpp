#include <CorvaneFoundation/System/Files/CVFileAccessControl.h>

#include "System/Files/AccessEntryOrder.h"
#include "System/Files/FileAccessIdentity.h"
#include "System/Files/PosixAccessTranslation.h"
#include "System/Files/StoredAccessList.h"

#include <CorvaneFoundation/Categories/StringAdditions.h>
#include <CorvaneFoundation/Platform/AccessControl.h>

#include <sys/stat.h>

#include <cerrno>
#include <limits>

namespace corvane {
namespace {

enum Code : std::int64_t {
    kNoSuchFile = 4,
    kCannotCreate = 30000,
    kOperationFailed = 30001,
    kRefused = 30002,
    kCannotRead = 30003,
    kInvalidList = 30004,
    kUnknownUUID = 30005,
    kUIDWithoutGUID = 30006,
    kGIDWithoutGUID = 30007,
    kUserNameWithoutGUID = 30008,
    kUserFullNameWithoutGUID = 30009,
    kGroupNameWithoutGUID = 30010,
    kGroupFullNameWithoutGUID = 30011,
    kNoFlags = 30012,
    kNoPermissions = 30013,
    kNoIdentity = 30014,
};

const std::string kAttribute(CVFileAccessControlAttributeName);

/// A failure to set the file's list: refusal, or any other.
Error settingError(const Error& cause) {
    const bool refused = cause.domain() == kPosixErrorDomain && (cause.code() == EACCES || cause.code() == EPERM);
    return fileAccessError(refused ? kRefused : kOperationFailed);
}

/// An integer given as a number or as a numeric text.
std::optional<std::uint64_t> unsignedValue(const Value* value) {
    if (value == nullptr) return std::nullopt;
    if (const std::string* text = value->string()) return unsignedIntegerValue(*text);
    if (value->isNumber()) return value->uint64Value();
    return std::nullopt;
}

Result<Guid> guidFromValue(const Value& value) {
    std::optional<Guid> guid;
    if (const std::string* text = value.string()) guid = guidFromText(*text);
    if (const Bytes* data = value.data(); data != nullptr && data->size() >= 16) {
        guid.emplace();
        std::copy_n(data->begin(), guid->size(), guid->begin());
    }
    if (!guid || !principalForGuid(*guid)) return fail(fileAccessError(kUnknownUUID));
    return *guid;
}

/// A UID or GID; a negative one (-2) is read in two's complement, as the made identifiers write it.
Result<Guid> guidFromID(const Value* value, FileAccessPrincipal::Kind kind, Code missing) {
    const std::optional<std::uint64_t> id = unsignedValue(value);
    if (!id) return fail(fileAccessError(missing));
    const auto asSigned = static_cast<std::int64_t>(*id);
    const bool fits = *id <= std::numeric_limits<std::uint32_t>::max() ||
                      (asSigned < 0 && asSigned >= std::numeric_limits<std::int32_t>::min());
    if (!fits) return fail(fileAccessError(missing));
    return guidForPrincipal({kind, static_cast<std::uint32_t>(*id)});
}

/// The qualifier, from the first of UUID, UID, GID and the four names that the entry holds.
Result<Guid> qualifierOf(const Value& entry) {
    using Kind = FileAccessPrincipal::Kind;
    if (const Value* uuid = entry.find(CVFileAccessControlEntryUUID)) return guidFromValue(*uuid);
    if (const Value* uid = entry.find(CVFileAccessControlEntryUID)) return guidFromID(uid, Kind::User, kUIDWithoutGUID);
    if (const Value* gid = entry.find(CVFileAccessControlEntryGID))
        return guidFromID(gid, Kind::Group, kGIDWithoutGUID);
    using Look = std::optional<AccountRecord> (*)(const std::string&);
    const struct {
        std::string_view key;
        Look look;
        Kind kind;
        Code missing;
    } names[] = {
        {CVFileAccessControlEntryUserName, userNamed, Kind::User, kUserNameWithoutGUID},
        {CVFileAccessControlEntryGroupName, groupNamed, Kind::Group, kGroupNameWithoutGUID},
        {CVFileAccessControlEntryUserFullName, userWithFullName, Kind::User, kUserFullNameWithoutGUID},
        {CVFileAccessControlEntryGroupFullName, groupNamed, Kind::Group, kGroupFullNameWithoutGUID},
    };
    for (const auto& name : names) {
        const Value* value = entry.find(name.key);
        if (value == nullptr) continue;
        if (!value->isString()) return fail(fileAccessError(kNoIdentity));
        const std::optional<AccountRecord> account = name.look(*value->string());
        if (!account) return fail(fileAccessError(name.missing));
        return guidForPrincipal({name.kind, account->id});
    }
    return fail(fileAccessError(kNoIdentity));
}

Result<AccessEntry> entryFromValue(const Value& value) {
    if (!value.isDictionary()) return fail(fileAccessError(kCannotCreate));
    auto guid = qualifierOf(value);
    if (!guid) return fail(guid.error());
    const std::optional<std::uint64_t> permissions = unsignedValue(value.find(CVFileAccessControlEntryPermissions));
    if (!permissions) return fail(fileAccessError(kNoPermissions));
    const std::optional<std::uint64_t> flags = unsignedValue(value.find(CVFileAccessControlEntryFlags));
    if (!flags) return fail(fileAccessError(kNoFlags));
    const Value* deny = value.find(CVFileAccessControlEntryIsDeny);
    return AccessEntry{*guid, deny != nullptr && deny->boolValue(),
                       static_cast<std::uint32_t>(*permissions & CVFileAccessControlEntryPermissionsMask),
                       static_cast<std::uint32_t>(*flags & CVFileAccessControlEntryFlagsMask)};
}

Result<std::vector<AccessEntry>> entriesFromArray(const Array& values) {
    std::vector<AccessEntry> entries;
    for (const Value& value : values) {
        auto entry = entryFromValue(value);
        if (!entry) return fail(entry.error());
        entries.push_back(*entry);
    }
    return entries;
}

/// Fills the identity keys of `entry` for the account that `guid` names; false when it names none.
bool populateAccessControlEntry(Dictionary& entry, const Guid& guid) {
    const std::optional<FileAccessPrincipal> principal = principalForGuid(guid);
    if (!principal) return false;
    entry[std::string(CVFileAccessControlEntryUUID)] = guidText(guid);
    const bool user = principal->kind == FileAccessPrincipal::Kind::User;
    entry[std::string(user ? CVFileAccessControlEntryUID : CVFileAccessControlEntryGID)] = principal->id;
    const std::optional<AccountRecord> account = user ? userWithID(principal->id) : groupWithID(principal->id);
    if (account) {
        entry[std::string(user ? CVFileAccessControlEntryUserName : CVFileAccessControlEntryGroupName)] = account->name;
        entry[std::string(user ? CVFileAccessControlEntryUserFullName : CVFileAccessControlEntryGroupFullName)] =
            account->fullName;
    }
    return true;
}

/// The file's stored list; null when it has none.
Result<std::optional<StoredAccessList>> readStoredList(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return fail(fileAccessError(errno == ENOENT || errno == ENOTDIR ? kNoSuchFile : kCannotRead));
    auto attribute = readExtendedAttribute(path, kAttribute);
    if (!attribute) return fail(fileAccessError(kCannotRead));
    if (!*attribute) return std::optional<StoredAccessList>();
    std::optional<StoredAccessList> list = decodeStoredAccessList(**attribute);
    if (!list) return fail(fileAccessError(kInvalidList));
    return list;
}

/// The file group's bits before any list of ours: kept in the attribute, else the file's own.
std::uint8_t baseGroupBits(const std::string& path, const struct stat& status,
                           const std::optional<StoredAccessList>& stored) {
    if (stored) return stored->baseGroupBits;
    if (auto current = readPosixAccessList(path)) {
        for (const PosixAclEntry& entry : *current) {
            if (entry.tag == PosixAclEntry::Tag::GroupObject) return entry.permissions;
        }
    }
    return static_cast<std::uint8_t>((status.st_mode >> 3) & 7);
}

Result<void> setEntries(const std::vector<AccessEntry>& entries, const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return fail(settingError(errorFromErrno(errno, path)));
    auto stored = readExtendedAttribute(path, kAttribute);
    if (!stored) return fail(settingError(stored.error()));
    std::optional<StoredAccessList> storedList;
    if (*stored) storedList = decodeStoredAccessList(**stored);

    StoredAccessList list{baseGroupBits(path, status, storedList), entries};
    std::vector<ResolvedAccessEntry> resolved;
    for (const AccessEntry& entry : entries) {
        const std::optional<FileAccessPrincipal> principal = principalForGuid(entry.guid);
        if (!principal) return fail(fileAccessError(kUnknownUUID));
        resolved.push_back({*principal, entry.deny, entry.permissions, entry.flags});
    }
    const PosixAccessContext context{
        .owner = status.st_uid,
        .group = status.st_gid,
        .ownerBits = static_cast<std::uint8_t>((status.st_mode >> 6) & 7),
        .baseGroupBits = list.baseGroupBits,
        .otherBits = static_cast<std::uint8_t>(status.st_mode & 7),
        .isDirectory = S_ISDIR(status.st_mode),
        .groupsOfUser = groupsOfUser,
    };
    auto posix = posixAccessListFor(resolved, context);
    if (!posix) return fail(posix.error());

    // The POSIX list goes first, so that the attribute never describes a list the file lacks; when
    // the attribute cannot follow, the old list comes back.
    auto previous = readPosixAccessList(path);
    if (!previous) return fail(settingError(previous.error()));
    if (auto set = writePosixAccessList(path, *posix); !set) return fail(settingError(set.error()));
    auto kept = entries.empty() ? removeExtendedAttribute(path, kAttribute)
                                : writeExtendedAttribute(path, kAttribute, encodeStoredAccessList(list));
    if (!kept) {
        (void)writePosixAccessList(path, *previous);
        return fail(settingError(kept.error()));
    }
    return {};
}

}  // namespace

Result<std::optional<Array>> accessControlEntriesAtPath(const std::string& path) {
    auto stored = readStoredList(path);
    if (!stored) return fail(stored.error());
    if (!*stored) return std::optional<Array>();
    Array entries;
    for (const AccessEntry& entry : (*stored)->entries) {
        Dictionary dictionary{
            {std::string(CVFileAccessControlEntryIsDeny), entry.deny},
            {std::string(CVFileAccessControlEntryPermissions), entry.permissions},
            {std::string(CVFileAccessControlEntryFlags), entry.flags},
        };
        if (!populateAccessControlEntry(dictionary, entry.guid)) return fail(fileAccessError(kUnknownUUID));
        entries.emplace_back(std::move(dictionary));
    }
    return std::optional<Array>(std::move(entries));
}

Result<void> setAccessControlEntries(const Array& entries, const std::string& path) {
    auto parsed = entriesFromArray(entries);
    if (!parsed) return fail(parsed.error());
    return setEntries(*parsed, path);
}

Result<void> addAccessControlEntries(const Array& entries, const std::string& path) {
    auto stored = readStoredList(path);
    if (!stored) return fail(stored.error());
    std::vector<AccessEntry> list = *stored ? (*stored)->entries : std::vector<AccessEntry>();
    auto added = entriesFromArray(entries);
    if (!added) return fail(added.error());
    for (const AccessEntry& entry : *added) {
        const std::size_t at = insertionIndexForEntry(entry, list);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), entry);
    }
    return setEntries(list, path);
}

}  // namespace corvane
