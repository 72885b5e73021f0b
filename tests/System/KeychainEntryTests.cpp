#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/Keychain.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/Settings.h>
#include <CorvaneFoundation/System/Keychain/CVDebugMode.h>
#include <CorvaneFoundation/System/Keychain/CVKeychainEntry.h>
#include "System/Keychain/KeychainEntryStore.h"
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKeychainPassword = "keychain-pass-Q7";
constexpr std::string_view kEntryPassword = "entry-pass-X9";
const std::string kTool = std::string(CORVANE_BINARY_DIR) + "/share/CorvaneFoundation/Resources/zudidiriradado";

/// A scratch product root (also for child processes) with a default-keychain password, and a console that records every
/// line.
class KeychainEntries : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-entries-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ::chmod(root_.c_str(), 0755);
        setProductRoot(root_);
        ::setenv("CORVANE_ROOT", root_.c_str(), 1);  // for the keychain tool, which inherits it
        setLibrarySetting("DefaultKeychainPassword", Value(kKeychainPassword));
    }
    void TearDown() override {
        for (const std::string& line : console_.lines()) {
            EXPECT_EQ(line.find(kKeychainPassword), std::string::npos) << line;
            EXPECT_EQ(line.find(kEntryPassword), std::string::npos) << line;
        }
        setLibrarySetting("DefaultKeychainPassword", std::nullopt);
        ::unsetenv("CORVANE_ROOT");
        setProductRoot({});
        fs::remove_all(root_);
    }

    static std::optional<std::string> passwordOf(std::string_view user, std::string_view server = "10.0.1.2") {
        auto entry = CVGetKeychainEntry(CVAdminKeychainServicePrefix, server, user);
        return entry ? entry->password : std::nullopt;
    }

    /// Whose keychain the tool writes in tests: another user when we may hand files over, else our own.
    static std::string otherUser() {
        if (::geteuid() == 0 && ::getpwnam("nobody") != nullptr) return "nobody";
        return ::getpwuid(::geteuid())->pw_name;
    }

    fs::path root_;
    ConsoleCapture console_;
};

TEST(KeychainServiceName, JoinsPrefixAndServer) {
    struct Case {
        std::string_view prefix, server, name;
    };
    for (const Case& c :
         {Case{"Corvane Administration", "10.0.1.2", "Corvane Administration: 10.0.1.2"},
          Case{"Prefix:", "10.0.1.2", "Prefix: 10.0.1.2"}, Case{"Prefix: ", "10.0.1.2", "Prefix: 10.0.1.2"},
          Case{"Corvane Administration", "", "Corvane Administration"}})
        EXPECT_EQ(composeKeychainServiceName(c.prefix, c.server), c.name);
}

TEST_F(KeychainEntries, SavesReadsAndReplacesEntries) {
    ASSERT_TRUE(CVSaveKeychainEntry(CVAdminKeychainServicePrefix, "10.0.1.2", "admin", "first"));
    EXPECT_EQ(passwordOf("admin"), "first");
    ASSERT_TRUE(CVSaveKeychainEntry(CVAdminKeychainServicePrefix, "10.0.1.2", "admin", kEntryPassword));
    EXPECT_EQ(passwordOf("admin"), std::string(kEntryPassword));
    EXPECT_EQ(passwordOf("admin", "10.0.1.3"), std::nullopt);

    auto any = CVGetKeychainEntry(CVAdminKeychainServicePrefix, "10.0.1.2", "");
    ASSERT_TRUE(any);
    EXPECT_EQ(any->userName, "admin");
    EXPECT_EQ(any->password, std::string(kEntryPassword));
    EXPECT_FALSE(CVGetKeychainEntry(CVAdminKeychainServicePrefix, "10.0.1.2", "admin", false));
    EXPECT_EQ(CVGetKeychainEntry(CVAdminKeychainServicePrefix, "10.0.1.2", "", false)->password, std::nullopt);

    for (auto [prefix, user, password] : {std::tuple{"", "admin", "p"}, {"P", "", "p"}, {"P", "admin", ""}})
        EXPECT_FALSE(CVSaveKeychainEntry(prefix, "", user, password));

    auto file = readFile(Keychain::defaultKeychain().path()).value();
    EXPECT_EQ(std::search(file.begin(), file.end(), kEntryPassword.begin(), kEntryPassword.end()), file.end());
}

TEST_F(KeychainEntries, SavingOverAnEntryKeepsItsAccessAndDropsAStaleReplacement) {
    const std::string service = composeKeychainServiceName(CVAdminKeychainServicePrefix, "server");
    Keychain keychain = Keychain::defaultKeychain();
    ASSERT_TRUE(keychain.replaceGenericPassword({.label = "._" + service,
                                                 .account = "admin",
                                                 .service = "._" + service,
                                                 .data = Bytes{'o', 'l', 'd'},
                                                 .access = {}}));
    ASSERT_TRUE(CVSaveKeychainEntryWithAllowedApplications(CVAdminKeychainServicePrefix, "server", "admin", "one",
                                                           std::vector<std::string>{"/bin/sh", "/no/such/program"}));
    ASSERT_TRUE(CVSaveKeychainEntryWithAllowedApplications(CVAdminKeychainServicePrefix, "server", "admin", "two",
                                                           std::vector<std::string>{"/bin/true", "/bin/sh"}));
    EXPECT_EQ(keychain.findGenericPassword("._" + service, "admin", false).value(), std::nullopt);
    auto item = keychain.findGenericPassword(service, "admin", true).value();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label, service);
    EXPECT_EQ(item->access.trustedApplications,
              (std::vector<std::string>{currentExecutablePath(), fs::canonical("/bin/sh").string(),
                                        fs::canonical("/bin/true").string()}));
}

TEST_F(KeychainEntries, AFailedSaveKeepsTheOldPassword) {
    ASSERT_TRUE(CVSaveKeychainEntry(CVAdminKeychainServicePrefix, "10.0.1.2", "admin", "old"));
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool savedNew = CVSaveKeychainEntry(CVAdminKeychainServicePrefix, "10.0.1.2", "admin", "new");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(savedNew);
    EXPECT_EQ(passwordOf("admin"), "old");
}

TEST_F(KeychainEntries, WithoutTheDefaultPasswordSavingFails) {
    setLibrarySetting("DefaultKeychainPassword", std::nullopt);
    EXPECT_FALSE(CVSaveKeychainEntry(CVAdminKeychainServicePrefix, "10.0.1.2", "admin", "p"));
    EXPECT_EQ(passwordOf("admin"), std::nullopt);
}

TEST_F(KeychainEntries, TheToolSavesIntoAnotherUsersKeychain) {
    const std::string user = otherUser();
    const std::string self = currentExecutablePath();
    ASSERT_TRUE(CVCreateAndUnlockUserKeychain(user, kKeychainPassword));
    EXPECT_TRUE(CVCreateAndUnlockUserKeychain(user, kKeychainPassword));
    EXPECT_FALSE(CVCreateAndUnlockUserKeychain(user, "wrong"));
    ASSERT_TRUE(CVSaveKeychainEntryWithAllowedApplicationsInUserKeychain(
        CVAdminKeychainServicePrefix, "10.0.1.2", "admin", kEntryPassword, std::vector<std::string>{self}, user,
        kKeychainPassword));
    EXPECT_FALSE(CVSaveKeychainEntryWithAllowedApplicationsInUserKeychain(
        CVAdminKeychainServicePrefix, "10.0.1.2", "admin", "changed", std::nullopt, user, "wrong"));

    Keychain keychain = Keychain::userKeychain(user, std::string(kKeychainPassword)).value();
    struct stat status {};
    ASSERT_EQ(::stat(keychain.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, ::getpwnam(user.c_str())->pw_uid);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    auto item = keychain.findGenericPassword("Corvane Administration: 10.0.1.2", "admin", true).value();
    ASSERT_TRUE(item);
    EXPECT_EQ(std::string(item->data.begin(), item->data.end()), kEntryPassword);
    EXPECT_EQ(item->access.trustedApplications, (std::vector<std::string>{fs::canonical(kTool).string(), self}));
    // The default keychain is the caller's own: only another user's keychain is apart from it.
    if (status.st_uid != ::geteuid()) {
        EXPECT_FALSE(CVGetKeychainEntry(CVAdminKeychainServicePrefix, "10.0.1.2", "admin"));
    }
}

TEST_F(KeychainEntries, WithoutAKeychainUserTheUserKeychainSaveIsThePlainSave) {
    const std::string service = composeKeychainServiceName(CVAdminKeychainServicePrefix, "10.0.1.2");
    for (const auto& keychainUser : {std::optional<std::string>(), std::optional<std::string>("")}) {
        EXPECT_TRUE(CVSaveKeychainEntryWithAllowedApplicationsInUserKeychain(
            CVAdminKeychainServicePrefix, "10.0.1.2", "admin", kEntryPassword, std::nullopt, keychainUser, ""));
        EXPECT_EQ(passwordOf("admin"), std::string(kEntryPassword));
        EXPECT_TRUE(Keychain::defaultKeychain().deleteGenericPassword(service, "admin").value_or(false));
    }
    EXPECT_FALSE(CVSaveKeychainEntryWithAllowedApplicationsInUserKeychain(
        CVAdminKeychainServicePrefix, "10.0.1.2", "admin", kEntryPassword, std::nullopt, otherUser(), ""));
}

TEST_F(KeychainEntries, TheToolRefusesBadInputWithoutPrintingPasswords) {
    auto plist = [](Dictionary input) {
        auto bytes = writePropertyList(Value(std::move(input)), PropertyListFormat::Xml).value();
        return std::string(bytes.begin(), bytes.end());
    };
    struct Case {
        std::string input;
        int status;
    };
    const Dictionary base{{"command", Value("saveKeychainEntry")},
                          {"keychainUsername", Value(otherUser())},
                          {"keychainPassword", Value(kKeychainPassword)},
                          {"entryServicePrefix", Value("Prefix")},
                          {"entryUsername", Value("admin")},
                          {"entryPassword", Value(kEntryPassword)}};
    Dictionary unknownCommand = base;
    unknownCommand["command"] = Value("deleteEverything");
    Dictionary badApplications = base;
    badApplications["entryAllowedApplications"] = Value("/bin/sh");
    Dictionary noUser = base;
    noUser.erase("keychainUsername");
    Dictionary unknownUser = base;
    unknownUser["keychainUsername"] = Value("no-such-user-here");
    Dictionary noEntryPassword = base;
    noEntryPassword.erase("entryPassword");
    for (const Case& c :
         {Case{"", 2}, Case{"not a property list", 2}, Case{plist(unknownCommand), 2}, Case{plist(badApplications), 2},
          Case{plist(noUser), 2}, Case{plist(unknownUser), 1}, Case{plist(noEntryPassword), 1}, Case{plist(base), 0}}) {
        auto run = CVRunTask(kTool, {}, {.standardInput = c.input});
        EXPECT_EQ(run.status, c.status) << c.input;
        EXPECT_EQ(run.standardError->find(kKeychainPassword), std::string::npos);
        EXPECT_EQ(run.standardError->find(kEntryPassword), std::string::npos);
        EXPECT_EQ(run.standardOutput, "");
    }
}

/// The pid of our child running `program`, once it is there.
std::optional<pid_t> childRunning(const std::string& program) {
    const std::string parent = std::to_string(::getpid());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            if (fs::read_symlink(entry.path() / "exe", error) != program) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string pid, name, state, ppid;
            stat >> pid >> name >> state >> ppid;
            if (ppid == parent) return std::stoi(pid);
        }
        std::this_thread::yield();
    }
    return std::nullopt;
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(KeychainEntries, PasswordsReachTheToolNeitherByArgumentsNorByEnvironment) {
    const std::string user = otherUser();
    Keychain keychain = Keychain::userKeychain(user, std::string(kKeychainPassword)).value();
    fs::create_directories(keychain.path().parent_path());
    // Holding the keychain's lock keeps the tool waiting while we look at it.
    const std::string lockPath = keychain.path().string() + ".lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    bool saved = false;
    std::thread saver([&] {
        saved = CVSaveKeychainEntryWithAllowedApplicationsInUserKeychain(
            CVAdminKeychainServicePrefix, "server", "admin", kEntryPassword, std::nullopt, user, kKeychainPassword);
    });
    auto pid = childRunning(fs::canonical(kTool).string());
    std::string cmdline, environ;
    if (pid) {
        cmdline = fileText("/proc/" + std::to_string(*pid) + "/cmdline");
        environ = fileText("/proc/" + std::to_string(*pid) + "/environ");
    }
    ::close(lock);
    saver.join();

    ASSERT_TRUE(pid);
    EXPECT_EQ(cmdline, fs::canonical(kTool).string() + '\0');
    for (std::string_view secret : {kKeychainPassword, kEntryPassword}) {
        EXPECT_EQ(cmdline.find(secret), std::string::npos);
        EXPECT_EQ(environ.find(secret), std::string::npos);
    }
    EXPECT_TRUE(saved);
}

TEST_F(KeychainEntries, DebugModeFollowsItsSettingAndTheInternalMarkers) {
    setLibrarySetting("DebugModeEnabled", std::nullopt);
    EXPECT_FALSE(CVDebugModeEnabled());
    fs::create_directories(root_ / "TarvikInternal");
    EXPECT_FALSE(CVDebugModeEnabled());  // no internal network prefix is set
    ASSERT_TRUE(CVEnableDebugMode());
    EXPECT_TRUE(CVDebugModeEnabled());
    auto stored = readPropertyList(readFile(root_ / "Library/Preferences/com.tarvik.CorvaneFoundation.plist").value());
    EXPECT_EQ(stored->dictionary()->at("DebugModeEnabled"), Value(true));
    ASSERT_TRUE(CVDisableDebugMode());
    EXPECT_FALSE(CVDebugModeEnabled());
}

}  // namespace
}  // namespace corvane
