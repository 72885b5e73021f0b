/*
 * Checks library settings against a real property list in a temporary product root. The fixture
 * gives each test a fresh root, and the tests change a setting in three ways: by rewriting the
 * file, by an override within the process, or by storeLibrarySetting. They read the result back
 * through librarySetting or from the file itself. The product root and the overrides are not held
 * by the fixture, so teardown has to reset both before it deletes the directory.
 */
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/Settings.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace corvane {
namespace {

namespace fs = std::filesystem;

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-settings-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern must be a writable buffer and names the
        // real directory only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setProductRoot(root_);
        // Resolved after setProductRoot, so that the path falls under the temporary directory.
        file_ = underRoot("/Library/Preferences/com.tarvik.CorvaneFoundation.plist");
    }
    void TearDown() override {
        // An override wins over the file, so one left behind would hide what the next test writes.
        setLibrarySetting("Answer", std::nullopt);
        setProductRoot({});
        fs::remove_all(root_);
    }

    /// Writes the file with a modification time of its own, so that a rewrite within the clock's
    /// resolution still shows as a change.
    void writeSettings(const Dictionary& settings, long stamp) {
        fs::create_directories(file_.parent_path());
        ASSERT_TRUE(replaceFile(file_, writePropertyList(Value(settings), PropertyListFormat::Xml).value()));
        const timespec times[2] = {{stamp, 0}, {stamp, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
    }

    fs::path root_;
    fs::path file_;
};

TEST_F(Settings, FileIsReadAgainWhenItChangesAndOverridesWin) {
    EXPECT_FALSE(librarySetting("Answer"));
    writeSettings({{"Answer", Value(41)}}, 1000);
    EXPECT_EQ(librarySetting("Answer"), Value(41));
    writeSettings({{"Answer", Value(42)}}, 2000);
    EXPECT_EQ(librarySetting("Answer"), Value(42));

    setLibrarySetting("Answer", Value("overridden"));
    EXPECT_EQ(librarySetting("Answer"), Value("overridden"));
    // nullopt takes away the override, not the setting: the file's 42 shows through again.
    setLibrarySetting("Answer", std::nullopt);
    EXPECT_EQ(librarySetting("Answer"), Value(42));

    // Removal counts as a change too; the 42 read before must not linger.
    fs::remove(file_);
    EXPECT_FALSE(librarySetting("Answer"));
}

TEST_F(Settings, StoreWritesTheFileAndKeepsOtherKeys) {
    writeSettings({{"Other", Value("kept")}}, 1000);
    ASSERT_TRUE(storeLibrarySetting("DebugModeEnabled", Value(true)));
    EXPECT_EQ(librarySetting("DebugModeEnabled"), Value(true));
    auto stored = readPropertyList(readFile(file_).value());
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, Value(Dictionary{{"DebugModeEnabled", Value(true)}, {"Other", Value("kept")}}));
}

TEST_F(Settings, StoredFileIsReadableByAllAndWritableByItsOwnerOnly) {
    const auto modeAfterStoring = [&] {
        EXPECT_TRUE(storeLibrarySetting("DebugModeEnabled", Value(true)));
        struct stat status {};
        EXPECT_EQ(::stat(file_.c_str(), &status), 0);
        return status.st_mode & 07777;
    };
    // Under this umask a plain creation with 0644 would end up as 0600.
    const mode_t umask = ::umask(077);
    EXPECT_EQ(modeAfterStoring(), 0644u);  // new, whatever the umask
    ::umask(umask);
    // Write access for group and others is taken away, 0666 to 0644, but the narrower 0600 below
    // is not widened.
    ASSERT_EQ(::chmod(file_.c_str(), 0666), 0);
    EXPECT_EQ(modeAfterStoring(), 0644u);
    ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);  // closed by its owner: it may hold a password
    EXPECT_EQ(modeAfterStoring(), 0600u);
}

TEST_F(Settings, AnUnreadableFileGivesNoSettings) {
    fs::create_directories(file_.parent_path());
    ASSERT_TRUE(replaceFile(file_, "not a property list"));
    EXPECT_FALSE(librarySetting("Answer"));
    EXPECT_FALSE(storeLibrarySetting("Bad", Value(nullptr)));  // a property list cannot hold null
}

}  // namespace
}  // namespace corvane
