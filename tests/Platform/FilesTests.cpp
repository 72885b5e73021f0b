/*
 * Checks replaceFile and readFile on real files in a temporary folder that the fixture makes
 * before a test and deletes after it. A replacement is judged by what is left on disk: contents,
 * mode, owner, inode and the number of names in the folder. A refused or failed replacement must
 * leave the earlier contents in place.
 */
#include <CorvaneFoundation/Platform/Files.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-files-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer,
        // and pattern holds the real path afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A failed read gives a marker text, so a comparison fails with a readable message instead of
    // using an empty result.
    std::string text(const fs::path& path) {
        auto bytes = readFile(path);
        return bytes ? std::string(bytes->begin(), bytes->end()) : "<unreadable>";
    }
    /// The number of names in the folder, so that a temporary left behind shows.
    std::size_t entryCount() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

    fs::path folder_;
};

TEST_F(Files, ReplaceCreatesAndReplacesKeepingOwnerAndMode) {
    const fs::path file = folder_ / "settings.plist";
    ASSERT_TRUE(replaceFile(file, "first", {.modeForNewFile = 0600}));
    struct stat created {};
    ASSERT_EQ(::stat(file.c_str(), &created), 0);
    EXPECT_EQ(created.st_mode & 07777, 0600u);

    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // Changing a file's owner to another user takes root rights, so ownership is checked just when
    // the tests run as root.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), 12345, 54321), 0);
    }
    ASSERT_TRUE(replaceFile(file, "second"));
    struct stat replaced {};
    ASSERT_EQ(::stat(file.c_str(), &replaced), 0);
    EXPECT_EQ(text(file), "second");
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
    // A different inode shows that a new file took the name rather than the old one being written
    // over, so the mode 0640 had to be carried across.
    EXPECT_NE(replaced.st_ino, created.st_ino);
    if (::geteuid() == 0) {
        EXPECT_EQ(replaced.st_uid, 12345u);
        EXPECT_EQ(replaced.st_gid, 54321u);
    }
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(Files, ReplaceThroughASymbolicLinkChangesItsTarget) {
    fs::create_directory(folder_ / "real");
    const fs::path real = folder_ / "real" / "file";
    ASSERT_TRUE(replaceFile(real, "old"));
    // The target is relative to the folder that holds the link, not to the working directory.
    fs::create_symlink("real/file", folder_ / "link");

    ASSERT_TRUE(replaceFile(folder_ / "link", "new"));
    EXPECT_TRUE(fs::is_symlink(folder_ / "link"));
    EXPECT_EQ(fs::read_symlink(folder_ / "link"), "real/file");
    EXPECT_EQ(text(real), "new");
    EXPECT_EQ(entryCount(), 2u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "real"), fs::directory_iterator()), 1);
}

TEST_F(Files, FailedReplaceLeavesTheOldFileAndNoTemporary) {
    const fs::path file = folder_ / "file";
    ASSERT_TRUE(replaceFile(file, "old contents"));

    // A file size limit stops the write even for root; the write then fails with EFBIG.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past the size limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error instead.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowering the soft limit alone lets the process raise it again without special rights.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The new text has 24 bytes against a limit of 4. The result is judged after the limit and
    // handler are put back, because a failing ASSERT returns at once and would leave both changed
    // for later tests.
    auto result = replaceFile(file, "much longer new contents");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), EFBIG);
    EXPECT_EQ(text(file), "old contents");
    EXPECT_EQ(entryCount(), 1u);
}

TEST_F(Files, ReplaceRefusesWhatCannotBeReplaced) {
    const fs::path plain = folder_ / "plain";
    ASSERT_TRUE(replaceFile(plain, "x"));
    fs::create_directory(folder_ / "directory");
    // The link names itself, so following it never reaches a file.
    fs::create_symlink("loop", folder_ / "loop");
    for (const fs::path& path :
         {plain / "child", folder_ / "directory", folder_ / "missing" / "file", folder_ / "loop"})
        EXPECT_FALSE(replaceFile(path, "y")) << path;
    EXPECT_EQ(text(plain), "x");
    EXPECT_EQ(entryCount(), 3u);
}

TEST_F(Files, ReadFileHonoursItsBound) {
    const fs::path file = folder_ / "file";
    ASSERT_TRUE(replaceFile(file, "12345"));
    // The bound is inclusive: 5 bytes pass a bound of 5 and fail a bound of 4.
    EXPECT_EQ(readFile(file, 5).value().size(), 5u);
    auto tooLarge = readFile(file, 4);
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().code(), EFBIG);
    EXPECT_FALSE(readFile(folder_ / "missing"));
    EXPECT_FALSE(readFile(folder_));
}

}  // namespace
}  // namespace corvane
