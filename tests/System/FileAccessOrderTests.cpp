#include "System/Files/AccessEntryOrder.h"
#include "System/Files/PosixAccessTranslation.h"
#include "System/Files/StoredAccessList.h"

#include <CorvaneFoundation/System/Files/CVFileAccessControl.h>

#include <gtest/gtest.h>

#include <map>

namespace corvane {
namespace {

constexpr std::uint32_t kInherited = CVFileAccessControlFlagInherited;

AccessEntry entry(std::uint8_t tag, bool deny, std::uint32_t flags = 0) {
    AccessEntry made;
    made.guid[15] = tag;
    made.deny = deny;
    made.flags = flags;
    return made;
}

std::vector<std::uint8_t> tags(const std::vector<AccessEntry>& entries) {
    std::vector<std::uint8_t> result;
    for (const AccessEntry& e : entries) result.push_back(e.guid[15]);
    return result;
}

TEST(FileAccessOrder, RunScanFindsTheEndOfARunOfAlikeEntries) {
    // deny, deny, allow, inherited allow
    const std::vector<AccessEntry> list{entry(1, true), entry(2, true), entry(3, false), entry(4, false, kInherited)};
    const struct {
        bool deny;
        std::uint32_t inherited;
        std::int64_t start;
        bool ascending;
        std::int64_t expected;
    } cases[] = {
        {true, 0, 0, true, 2},            // the leading denies
        {true, 0, 2, true, 2},            // not alike at the start
        {false, 0, 2, true, 3},           // one allow
        {false, kInherited, 3, true, 4},  // the run reaches the end: the count
        {false, kInherited, 3, false, 2},
        {true, 0, 1, false, -1},  // backwards to the front
        {true, 0, 4, true, 4},    // at the end: the start
        {true, 0, 9, false, 9},   // beyond it: the start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.deny << " " << c.inherited << " " << c.start << " " << c.ascending);
        EXPECT_EQ(indexOfFirstEntryDifferentFromEntryOfType(c.deny, c.inherited, c.start, c.ascending, list),
                  c.expected);
    }
    EXPECT_EQ(indexOfFirstEntryDifferentFromEntryOfType(true, 0, 0, true, {}), kEntryIndexNotFound);
}

TEST(FileAccessOrder, EachKindIsInsertedAtItsPlace) {
    std::vector<AccessEntry> list;
    const auto add = [&list](const AccessEntry& e) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(insertionIndexForEntry(e, list)), e);
    };
    add(entry(10, false, kInherited));  // into an empty list
    add(entry(1, true));
    add(entry(2, true));  // goes in front of the first deny
    add(entry(3, false));
    add(entry(4, false));               // behind the explicit allow entries
    add(entry(11, false, kInherited));  // in front of the inherited allow entries
    add(entry(20, true, kInherited));
    add(entry(21, true, kInherited));  // in front of those, and of the inherited denies
    EXPECT_EQ(tags(list), (std::vector<std::uint8_t>{2, 1, 3, 4, 21, 20, 11, 10}));

    std::vector<AccessEntry> denies{entry(1, true), entry(2, true)};
    EXPECT_EQ(insertionIndexForEntry(entry(3, false), denies), 2u);
    // An inherited deny in a list that ends with no inherited allow goes to the end.
    EXPECT_EQ(insertionIndexForEntry(entry(3, true, kInherited), denies), 2u);
}

TEST(FileAccessOrder, StoredListsRoundTripAndDamageIsRefused) {
    StoredAccessList list{5, {entry(1, true), entry(2, false, kInherited)}};
    list.entries[0].permissions = 0x3ffe;
    const Bytes bytes = encodeStoredAccessList(list);
    EXPECT_EQ(bytes.size(), 5u + 2 * 25);
    EXPECT_EQ(decodeStoredAccessList(bytes), list);

    Bytes truncated = bytes;
    truncated.pop_back();
    Bytes wrongKind = bytes;
    wrongKind[5 + 16] = 2;
    Bytes outsideMask = bytes;
    outsideMask[5 + 17] = 1;  // permission bit 0
    for (const Bytes& damaged : {truncated, wrongKind, outsideMask, Bytes{'C', 'V', 'A', '2', 0}, Bytes{}}) {
        EXPECT_FALSE(decodeStoredAccessList(damaged));
    }
}

/// The translation on its own: owner 100 and group 100 own the file; users 1 to 3 belong to the
/// groups the table gives.
class PosixTranslation : public ::testing::Test {
protected:
    static constexpr std::uint32_t kRead =
        CVFileAccessControlPermissionReadData | CVFileAccessControlPermissionReadExtendedAttributes;
    static constexpr std::uint32_t kWrite =
        CVFileAccessControlPermissionWriteData | CVFileAccessControlPermissionAppendData |
        CVFileAccessControlPermissionWriteAttributes | CVFileAccessControlPermissionWriteExtendedAttributes;

    static ResolvedAccessEntry user(std::uint32_t uid, bool deny, std::uint32_t permissions, std::uint32_t flags = 0) {
        return {{FileAccessPrincipal::Kind::User, uid}, deny, permissions, flags};
    }
    static ResolvedAccessEntry group(std::uint32_t gid, bool deny, std::uint32_t permissions) {
        return {{FileAccessPrincipal::Kind::Group, gid}, deny, permissions, 0};
    }

    Result<std::vector<PosixAclEntry>> translate(std::vector<ResolvedAccessEntry> entries, std::uint8_t groupBits = 4,
                                                 bool isDirectory = false) {
        PosixAccessContext context{.owner = 100,
                                   .group = 100,
                                   .ownerBits = 6,
                                   .baseGroupBits = groupBits,
                                   .otherBits = 4,
                                   .isDirectory = isDirectory,
                                   .groupsOfUser = [this](std::uint32_t uid) { return memberships[uid]; }};
        return posixAccessListFor(entries, context);
    }

    /// The bits of the entry with `tag` and `id` in `list`; -1 when there is none.
    static int bitsOf(const std::vector<PosixAclEntry>& list, PosixAclEntry::Tag tag, std::uint32_t id = 0) {
        for (const PosixAclEntry& e : list) {
            if (e.tag == tag && e.id == id) return e.permissions;
        }
        return -1;
    }

    std::map<std::uint32_t, std::vector<std::uint32_t>> memberships{{1, {1, 50}}, {2, {2, 60}}, {100, {100}}};
};

TEST_F(PosixTranslation, AnAllowGivesABitOnlyWithEveryRightItCarries) {
    auto list = translate({user(1, false, CVFileAccessControlPermissionReadData), user(2, false, kRead | kWrite),
                           user(3, false, CVFileAccessControlPermissionWriteData)});
    ASSERT_TRUE(list);
    EXPECT_EQ(bitsOf(*list, PosixAclEntry::Tag::User, 1), 4);  // read data alone: the other bits' r only
    EXPECT_EQ(bitsOf(*list, PosixAclEntry::Tag::User, 2), 6);
    EXPECT_EQ(bitsOf(*list, PosixAclEntry::Tag::User, 3), 4);  // no w; r from the other bits
    EXPECT_EQ(bitsOf(*list, PosixAclEntry::Tag::UserObject), 6);
    EXPECT_EQ(bitsOf(*list, PosixAclEntry::Tag::Other), 4);
}

TEST_F(PosixTranslation, DeniesTakeBitsFromEveryoneTheyMayReach) {
    // Group 50 is denied reading before group 60 is allowed it: a member of both must not read.
    auto list = translate({group(50, true, CVFileAccessControlPermissionReadData), group(60, false, kRead | kWrite),
                           user(2, false, kRead), user(1, false, kRead)});
    ASSERT_TRUE(list);
    EXPECT_EQ(bitsOf(*list, PosixAclEntry::Tag::Group, 50), 0);
    EXPECT_EQ(bitsOf(*list, PosixAclEntry::Tag::Group, 60), 2);
    EXPECT_EQ(bitsOf(*list, PosixAclEntry::Tag::GroupObject), 0);  // the file's group may hold members of 50
    EXPECT_EQ(bitsOf(*list, PosixAclEntry::Tag::User, 2), 6);      // user 2 is in 60, not in 50
    EXPECT_EQ(bitsOf(*list, PosixAclEntry::Tag::User, 1), 0);      // user 1 is in 50: its allow comes too late

    // A deny behind the allow that decides changes nothing.
    list = translate({user(1, false, kRead), user(1, true, kRead)});
    ASSERT_TRUE(list);
    EXPECT_EQ(bitsOf(*list, PosixAclEntry::Tag::User, 1), 4);
}

TEST_F(PosixTranslation, DeniesThatCannotHoldFail) {
    const std::vector<ResolvedAccessEntry> cases[] = {
        {user(100, true, CVFileAccessControlPermissionWriteData)},  // the owner keeps its mode's bits
        {group(100, true, CVFileAccessControlPermissionReadData)},  // ... also through its group
        {user(1, true, CVFileAccessControlPermissionDelete)},       // deleting depends on the folder
        {user(0, true, CVFileAccessControlPermissionReadData)},     // root reads anyway
        {user(100, true, CVFileAccessControlPermissionChangeOwner)},
    };
    for (const auto& entries : cases) EXPECT_EQ(translate(entries).error(), fileAccessError(30001));

    // An inheritable deny could not hold for a folder's future contents; on a file it means nothing.
    const auto inheritable = user(1, true, kRead, CVFileAccessControlFlagFileInherit);
    EXPECT_EQ(translate({inheritable}, 4, true).error(), fileAccessError(30001));
    EXPECT_TRUE(translate({inheritable}, 4, false));
    // A deny of what the owner's mode bits do not give holds.
    EXPECT_TRUE(translate({user(100, true, CVFileAccessControlPermissionExecute)}));
}

}  // namespace
}  // namespace corvane
