#include <CorvaneFoundation/Platform/AccessControl.h>
#include <CorvaneFoundation/System/Directory/CVDirectoryRecordAdditions.h>
#include <CorvaneFoundation/System/Files/CVFileAccessControl.h>
#include <CorvaneFoundation/System/Files/CVFileAttributes.h>

#include "support/PythonPeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Ids that no account of the machine needs: the child processes take them on.
constexpr std::uint32_t kStranger = 4242;
constexpr std::uint32_t kOtherStranger = 4244;
constexpr std::uint32_t kStrangersGroup = 4243;

constexpr std::uint32_t kRead =
    CVFileAccessControlPermissionReadData | CVFileAccessControlPermissionReadExtendedAttributes;
constexpr std::uint32_t kWrite = CVFileAccessControlPermissionWriteData | CVFileAccessControlPermissionAppendData |
                                 CVFileAccessControlPermissionWriteAttributes |
                                 CVFileAccessControlPermissionWriteExtendedAttributes;

Dictionary allowUser(std::uint32_t uid, std::uint32_t permissions, std::uint32_t flags = 0) {
    return {{std::string(CVFileAccessControlEntryUID), uid},
            {std::string(CVFileAccessControlEntryPermissions), permissions},
            {std::string(CVFileAccessControlEntryFlags), flags}};
}

Dictionary denyGroup(std::uint32_t gid, std::uint32_t permissions, std::uint32_t flags = 0) {
    return {{std::string(CVFileAccessControlEntryGID), gid},
            {std::string(CVFileAccessControlEntryIsDeny), true},
            {std::string(CVFileAccessControlEntryPermissions), permissions},
            {std::string(CVFileAccessControlEntryFlags), flags}};
}

Dictionary denyUser(std::uint32_t uid, std::uint32_t permissions) {
    Dictionary entry = allowUser(uid, permissions);
    entry[std::string(CVFileAccessControlEntryIsDeny)] = true;
    return entry;
}

/// Whether a process with `uid`, `gid` and `groups` may open `path` for reading, asked of the
/// kernel in a child that takes those ids on.
bool canRead(const std::string& path, std::uint32_t uid, std::uint32_t gid, std::vector<gid_t> groups = {}) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(groups.size(), groups.data()) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid(uid, uid, uid) != 0)
            _exit(2);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        _exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the child could not take on its ids";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// A scratch folder on a file system that keeps access lists and trusted attributes; the tests need
/// root, which may write trusted attributes and take on other ids.
class FileAccessControl : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            if (corvane::testing::peerMissingIsFailure()) FAIL() << "these tests need root";
            GTEST_SKIP() << "these tests need root";
        }
        for (const fs::path& base : {fs::temp_directory_path(), fs::path(CORVANE_BINARY_DIR)}) {
            std::string pattern = (base / "file-access-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) continue;
            folder_ = pattern;
            if (supportsLists(folder_)) break;
            fs::remove_all(folder_);
            folder_.clear();
        }
        ASSERT_FALSE(folder_.empty()) << "no scratch folder keeps access lists and attributes";
        fs::permissions(folder_, fs::perms(0755));
        file_ = makeFile("file", 0644);
    }
    void TearDown() override {
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    static bool supportsLists(const fs::path& folder) {
        const std::string probe = (folder / "probe").string();
        std::ofstream(probe).put('x');
        const bool attributes = writeExtendedAttribute(probe, "trusted.corvane.probe", {1}).has_value();
        const bool lists = writePosixAccessList(probe, {{PosixAclEntry::Tag::UserObject, 0, 6},
                                                        {PosixAclEntry::Tag::User, kStranger, 4},
                                                        {PosixAclEntry::Tag::GroupObject, 0, 4},
                                                        {PosixAclEntry::Tag::Other, 0, 0}})
                               .has_value();
        fs::remove(probe);
        return attributes && lists;
    }

    std::string makeFile(const std::string& name, mode_t mode) {
        const std::string path = (folder_ / name).string();
        std::ofstream(path) << "secret";
        ::chmod(path.c_str(), mode);
        return path;
    }

    Array readBack() {
        auto entries = accessControlEntriesAtPath(file_);
        EXPECT_TRUE(entries && *entries) << (entries ? "no list" : entries.error().description());
        return entries && *entries ? **entries : Array();
    }

    static std::vector<std::string> uuids(const Array& entries) {
        std::vector<std::string> result;
        for (const Value& e : entries) result.push_back(*e.find(CVFileAccessControlEntryUUID)->string());
        return result;
    }

    fs::path folder_;
    std::string file_;
};

TEST_F(FileAccessControl, AFileWithoutAListReadsAsNoneAndAMissingOneFails) {
    auto none = accessControlEntriesAtPath(file_);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(accessControlEntriesAtPath(file_ + ".missing").error(), Error("NSCocoaErrorDomain", 4));
    EXPECT_EQ(addAccessControlEntries({allowUser(kStranger, kRead)}, file_ + ".missing").error().code(), 4);

    ASSERT_TRUE(writeExtendedAttribute(file_, std::string(CVFileAccessControlAttributeName), {'C', 'V', 'A'}));
    EXPECT_EQ(accessControlEntriesAtPath(file_).error().code(), 30004);
}

TEST_F(FileAccessControl, EntriesRoundTripInOrderWithTheirIdentity) {
    const std::string userGuid = guidStringForUniqueID(kStranger);
    const Array entries{
        // The UUID wins over the name; permission bit 0x4000 and flag bit 0x1 are not written.
        Dictionary{{std::string(CVFileAccessControlEntryUUID), userGuid},
                   {std::string(CVFileAccessControlEntryUserName), "root"},
                   {std::string(CVFileAccessControlEntryPermissions), kRead | 0x4000},
                   {std::string(CVFileAccessControlEntryFlags), 0x11}},
        denyGroup(kStrangersGroup, CVFileAccessControlPermissionWriteData),
        Dictionary{{std::string(CVFileAccessControlEntryUserName), "root"},
                   {std::string(CVFileAccessControlEntryPermissions), "6"},
                   {std::string(CVFileAccessControlEntryFlags), "0"}},
    };
    ASSERT_TRUE(setAccessControlEntries(entries, file_));
    const Array read = readBack();
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], Value(Dictionary{{std::string(CVFileAccessControlEntryUUID), userGuid},
                                        {std::string(CVFileAccessControlEntryUID), kStranger},
                                        {std::string(CVFileAccessControlEntryIsDeny), false},
                                        {std::string(CVFileAccessControlEntryPermissions), kRead},
                                        {std::string(CVFileAccessControlEntryFlags), 0x10}}));
    EXPECT_EQ(*read[1].find(CVFileAccessControlEntryGID), Value(kStrangersGroup));
    EXPECT_TRUE(read[1].find(CVFileAccessControlEntryIsDeny)->boolValue());
    EXPECT_EQ(*read[2].find(CVFileAccessControlEntryUserName), Value("root"));
    EXPECT_EQ(*read[2].find(CVFileAccessControlEntryUUID), Value(guidStringForUniqueID(0)));

    // What was read sets the same list again.
    ASSERT_TRUE(setAccessControlEntries(read, file_));
    EXPECT_EQ(readBack(), read);

    // An empty array removes the list, and the file's own bits are as before.
    ASSERT_TRUE(setAccessControlEntries({}, file_));
    auto none = accessControlEntriesAtPath(file_);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(readPosixAccessList(file_)->size(), 3u);
    EXPECT_EQ(posixPermissionsAtPath(file_), 0644u);
}

TEST_F(FileAccessControl, AddedEntriesTakeThePlaceOfTheirKind) {
    ASSERT_TRUE(setAccessControlEntries({denyGroup(4301, kWrite), denyGroup(4302, kWrite)}, file_));
    ASSERT_TRUE(addAccessControlEntries({allowUser(4303, kRead)}, file_));  // behind the denies
    ASSERT_TRUE(addAccessControlEntries({denyGroup(4304, kWrite), denyGroup(4305, kWrite)}, file_));
    ASSERT_TRUE(addAccessControlEntries({allowUser(4306, kRead, CVFileAccessControlFlagInherited)}, file_));
    ASSERT_TRUE(addAccessControlEntries({denyGroup(4307, kWrite, CVFileAccessControlFlagInherited)}, file_));
    EXPECT_EQ(uuids(readBack()),
              (std::vector<std::string>{guidStringForPrimaryGroupID(4305), guidStringForPrimaryGroupID(4304),
                                        guidStringForPrimaryGroupID(4301), guidStringForPrimaryGroupID(4302),
                                        guidStringForUniqueID(4303), guidStringForPrimaryGroupID(4307),
                                        guidStringForUniqueID(4306)}));
}

TEST_F(FileAccessControl, EntriesThatCannotBeUnderstoodAreRefused) {
    const auto without = [](Dictionary entry, std::string_view key) {
        entry.erase(std::string(key));
        return entry;
    };
    const auto with = [](Dictionary entry, std::string_view key, Value value) {
        entry[std::string(key)] = std::move(value);
        return entry;
    };
    const Dictionary good = allowUser(kStranger, kRead);
    const Dictionary anonymous = without(good, CVFileAccessControlEntryUID);
    const struct {
        Dictionary entry;
        std::int64_t code;
    } cases[] = {
        {without(good, CVFileAccessControlEntryPermissions), 30013},
        {without(good, CVFileAccessControlEntryFlags), 30012},
        {anonymous, 30014},
        {with(anonymous, CVFileAccessControlEntryUserName, 7), 30014},
        {with(anonymous, CVFileAccessControlEntryUUID, "not a uuid"), 30005},
        {with(anonymous, CVFileAccessControlEntryUUID, "12345678-1234-1234-1234-123456789ABC"), 30005},
        {with(anonymous, CVFileAccessControlEntryUUID, Bytes(15)), 30005},
        {with(anonymous, CVFileAccessControlEntryUUID, 12), 30005},
        {with(anonymous, CVFileAccessControlEntryUID, std::uint64_t{1} << 32), 30006},
        {with(anonymous, CVFileAccessControlEntryGID, std::int64_t{-1} << 31 << 1), 30007},
        {with(anonymous, CVFileAccessControlEntryUserName, "no-such-user-here"), 30008},
        {with(anonymous, CVFileAccessControlEntryGroupName, "no-such-group-here"), 30010},
        {with(anonymous, CVFileAccessControlEntryUserFullName, "No Such Person Here"), 30009},
        {denyUser(0, kRead), 30001},                                // root reads anyway
        {denyUser(0, CVFileAccessControlPermissionDelete), 30001},  // so does the folder decide
    };
    ASSERT_TRUE(setAccessControlEntries({good}, file_));
    for (const auto& c : cases) {
        SCOPED_TRACE(Value(c.entry).description());
        EXPECT_EQ(setAccessControlEntries({c.entry}, file_).error(), Error("NSCocoaErrorDomain", c.code));
    }
    // The file keeps its list.
    EXPECT_EQ(uuids(readBack()), std::vector<std::string>{guidStringForUniqueID(kStranger)});
}

TEST_F(FileAccessControl, AnotherUserIsLetInByAnAllowAndKeptOutByADeny) {
    const std::string closed = makeFile("closed", 0600);
    ASSERT_FALSE(canRead(closed, kStranger, kStranger));
    ASSERT_TRUE(setAccessControlEntries({allowUser(kStranger, kRead)}, closed));
    EXPECT_TRUE(canRead(closed, kStranger, kStranger));
    EXPECT_FALSE(canRead(closed, kOtherStranger, kOtherStranger));  // no one else
    ASSERT_TRUE(setAccessControlEntries({}, closed));
    EXPECT_FALSE(canRead(closed, kStranger, kStranger));

    // The file is open to all; a deny keeps out the user it names and the members of a group.
    ASSERT_TRUE(canRead(file_, kStranger, kStranger));
    ASSERT_TRUE(setAccessControlEntries({denyUser(kStranger, CVFileAccessControlPermissionReadData)}, file_));
    EXPECT_FALSE(canRead(file_, kStranger, kStranger));
    EXPECT_TRUE(canRead(file_, kOtherStranger, kOtherStranger));

    ASSERT_TRUE(setAccessControlEntries(
        {denyGroup(kStrangersGroup, CVFileAccessControlPermissionReadData), allowUser(kOtherStranger, kRead)}, file_));
    EXPECT_FALSE(canRead(file_, kStranger, kStranger, {kStrangersGroup}));
    EXPECT_TRUE(canRead(file_, kStranger, kStranger));
    EXPECT_TRUE(canRead(file_, kOtherStranger, kOtherStranger));
}

TEST(FileAttributes, OwnerGroupModeAndDateComeFromOneLstat) {
    const fs::path folder = fs::temp_directory_path() / ("file-attributes-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "file").string();
    std::ofstream(path) << "x";
    ::chmod(path.c_str(), 04751);
    const timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 999999999}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    fs::create_symlink("file", folder / "link");

    const auto attributes = fileAttributesAtPath(path);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->permissions, 04751u);
    EXPECT_EQ(attributes->ownerName, ownerNameAtPath(path));
    EXPECT_EQ(ownerNameAtPath(path), geteuid() == 0 ? std::optional<std::string>("root") : ownerNameAtPath(path));
    EXPECT_TRUE(groupNameAtPath(path));
    EXPECT_EQ(modificationDateAtPath(path), Date::fromSecondsSince1970(1234567890));
    EXPECT_EQ(posixPermissionsAtPath((folder / "link").string()), 0777u);  // the link itself
    EXPECT_FALSE(modificationDateAtPath((folder / "missing").string()));
    EXPECT_FALSE(fileAttributesAtPath((folder / "missing").string()));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace corvane
