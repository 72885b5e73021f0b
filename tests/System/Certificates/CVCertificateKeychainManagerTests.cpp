/*
 * Checks how CVCertificateKeychainManager creates, unlocks, hands out and deletes its temporary
 * keychain. The fixture points TMPDIR at a folder of its own and installs a factory whose
 * keychains write to a shared log, so that tests can count calls and order failures. Two tests
 * bring back the platform's keychains to see the effect on real files. TMPDIR and the factory
 * belong to the whole process, so TearDown restores both.
 */
#include "OpenSslCertificates.h"

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Keychain.h>
#include <CorvaneFoundation/System/Certificates/CVCertificateKeychainManager.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

#include <sys/stat.h>

namespace corvane {
namespace {

/// What the stand-in keychains were asked to do.
struct KeychainLog {
    // Path and password of each successful creation, in order. This is where a test learns the
    // password that the manager chose.
    std::vector<std::pair<std::filesystem::path, std::string>> created;
    // Counts tries, so an unlock that fails is included.
    int unlocks = 0;
    // While set, creation fails with this error, makes no file and records nothing.
    std::optional<Error> createFailure;
    std::optional<Error> unlockFailure;
};

/// A keychain file that the stand-in makes empty on creation and checks the password of on unlocking.
class StandInKeychain final : public KPLKeychain {
public:
    StandInKeychain(std::filesystem::path path, std::string password, KeychainLog& log)
        : path_(std::move(path)), password_(std::move(password)), log_(log) {}
    const std::filesystem::path& path() const override { return path_; }
    // Creating is not counted as an unlock, which lets a test see that the manager unlocks a new
    // keychain in a separate call.
    Result<void> unlock(bool create) override {
        if (create) {
            if (log_.createFailure) return fail(*log_.createFailure);
            std::ofstream(path_) << "keychain";
            log_.created.emplace_back(path_, password_);
            return {};
        }
        ++log_.unlocks;
        if (log_.unlockFailure) return fail(*log_.unlockFailure);
        // Lets an unlock after the file's removal fail instead of passing unnoticed.
        if (!std::filesystem::exists(path_)) return fail(Error("test", -25294));
        return {};
    }
    Result<std::vector<KPLKeychainItem>> itemsWithSubject(std::string_view, std::string_view) const override {
        return std::vector<KPLKeychainItem>{};
    }

private:
    std::filesystem::path path_;
    std::string password_;
    // Refers to the fixture's log, which must outlive the keychain.
    KeychainLog& log_;
};

class CVCertificateKeychainManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "keychains-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        folder_ = pattern;
        const char* old = getenv("TMPDIR");
        // Copied, because setenv may invalidate the pointer from getenv. An absent value stays
        // distinct from an empty one, and TearDown then unsets the variable.
        oldTmpdir_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("TMPDIR", folder_.c_str(), 1);
        // Returns the factory that was in place, kept for TearDown. The new one captures the
        // fixture, so it must not stay installed after the test.
        previous_ = KPLSetKeychainFactory({.atPath = [this](const std::filesystem::path& path, std::string password) {
            return std::make_unique<StandInKeychain>(path, std::move(password), log_);
        }});
    }
    void TearDown() override {
        KPLSetKeychainFactory(previous_);
        if (oldTmpdir_)
            setenv("TMPDIR", oldTmpdir_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path folder_;
    std::optional<std::string> oldTmpdir_;
    KPLKeychainFactory previous_;
    KeychainLog log_;
};

/// An upper-case random UUID text, 8-4-4-4-12.
bool isUuid(std::string_view text) {
    // 32 digits and 4 dashes make 36 characters, and the digit at index 14 is the version, 4 for a
    // random UUID. The size is tested first so that the index exists.
    if (text.size() != 36 || text[14] != '4') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // At a dash position only '-' passes; elsewhere the character must be a hex digit and not
        // lower case. 'A' at index 0 passes, 'a' and '-' do not.
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])) || std::islower(text[i]))
            return false;
    }
    return true;
}

TEST_F(CVCertificateKeychainManagerTest, OwnsOneTemporaryKeychainUntilDisposal) {
    std::filesystem::path path;
    {
        CVCertificateKeychainManager manager;
        KPLKeychain* keychain = manager.temporaryKeychain();
        ASSERT_TRUE(keychain);
        ASSERT_EQ(log_.created.size(), 1u);
        path = keychain->path();
        EXPECT_EQ(path.parent_path(), folder_);
        const std::string name = path.filename().string();
        // The prefix has 6 characters, the UUID 36 and the ending 9, together 51.
        ASSERT_TRUE(name.starts_with("certs_") && name.ends_with(".keychain") && name.size() == 6 + 36 + 9) << name;
        EXPECT_TRUE(isUuid(name.substr(6, 36)));
        const std::string& password = log_.created[0].second;
        EXPECT_TRUE(isUuid(password));
        EXPECT_EQ(name.find(password), std::string::npos);  // not the UUID of the name
        EXPECT_EQ(log_.unlocks, 1);

        EXPECT_EQ(manager.temporaryKeychain(), keychain);  // the same one, unlocked again
        manager.unlockKeychain();
        // One unlock from the first temporaryKeychain(), one from the second and one from
        // unlockKeychain() itself.
        EXPECT_EQ(log_.unlocks, 3);
        EXPECT_EQ(log_.created.size(), 1u);
        EXPECT_TRUE(std::filesystem::exists(path));

        manager.disposeOfTemporaryKeychain();
        EXPECT_FALSE(std::filesystem::exists(path));
        manager.unlockKeychain();  // nothing to unlock
        EXPECT_EQ(log_.unlocks, 3);
        // A second disposal in a row must be accepted and must not stop the manager from making
        // another keychain.
        manager.disposeOfTemporaryKeychain();

        KPLKeychain* next = manager.temporaryKeychain();  // a new one, with a new password
        ASSERT_TRUE(next);
        ASSERT_EQ(log_.created.size(), 2u);
        EXPECT_NE(next->path(), path);
        EXPECT_NE(log_.created[1].second, log_.created[0].second);
        // Kept outside the block, so that the file can be looked for once the manager is gone.
        path = next->path();
    }
    EXPECT_FALSE(std::filesystem::exists(path));  // the destructor disposed of it
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST_F(CVCertificateKeychainManagerTest, LogsFailures) {
    CVCertificateKeychainManager manager;
    {
        log_.createFailure = Error("test", -61);
        ConsoleCapture console;
        EXPECT_EQ(manager.temporaryKeychain(), nullptr);
        // Comparing all the lines shows that a failed creation logs one message and no unlock
        // failure after it.
        EXPECT_EQ(console.lines(), std::vector<std::string>{
                                       "-[CVCertificateKeychainManager temporaryKeychain]: SecKeychainCreate returned "
                                       "status: -61"});
    }
    log_.createFailure.reset();
    log_.unlockFailure = Error("test", -25293);
    ConsoleCapture console;
    // A failed unlock is only logged; the caller still gets the keychain.
    EXPECT_NE(manager.temporaryKeychain(), nullptr);
    EXPECT_TRUE(console.contains("-[CVCertificateKeychainManager unlockKeychain]: SecKeychainUnlock() status: -25293"));
    for (const auto& line : console.lines())
        EXPECT_EQ(line.find(log_.created.at(0).second), std::string::npos);  // the password is never shown
}

TEST_F(CVCertificateKeychainManagerTest, CreatesUsesAndRemovesARealKeychain) {
    // The platform's keychains, with the password that the manager chose recorded on the way.
    KPLSetKeychainFactory({});
    // Fetched before the recording factory is installed, since that one calls it. Fetched later,
    // it would be the recording factory itself.
    const auto platform = KPLCurrentKeychainFactory();
    std::string password;
    KPLSetKeychainFactory({.atPath = [&](const std::filesystem::path& path, std::string chosen) {
        // The password is copied before it is moved on to the platform's factory.
        password = chosen;
        return platform.atPath(path, std::move(chosen));
    }});
    testing::OpenSslCertificates openssl;
    const std::string pem = openssl.fileText(openssl.selfSigned("server", "/CN=temporary.example"));

    CVCertificateKeychainManager manager;
    KPLKeychain* keychain = manager.temporaryKeychain();
    ASSERT_TRUE(keychain);
    const std::filesystem::path path = keychain->path();
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0) << "the keychain file is made at once";
    // The mask drops the file type and keeps the permission bits: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // A separate object opens the same file, which shows that the chosen password is the one
    // protecting it.
    EXPECT_TRUE(Keychain(path, password).unlock());
    const auto wrong = Keychain(path, "not the password").unlock();
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code(), static_cast<int>(KeychainError::Undecryptable));

    ASSERT_TRUE(Keychain(path, password).addCertificateFromPem(pem));
    // The certificate was added through another object, so the manager's keychain must find what
    // is in the file now, not what was there when it was made.
    const auto found = manager.temporaryKeychain()->itemsWithSubject(kKPLItemClassCertificate, "temporary.example");
    ASSERT_TRUE(found) << found.error().description();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front().certificate, Keychain(path, password).certificates()->front().der);

    // Using the keychain leaves a lock file beside it, and disposal must remove both.
    const std::filesystem::path lock = path.string() + ".lock";
    EXPECT_TRUE(std::filesystem::exists(lock));
    manager.disposeOfTemporaryKeychain();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(lock));
}

TEST_F(CVCertificateKeychainManagerTest, WhereNoKeychainCanBeMadeCreatesNothing) {
    KPLSetKeychainFactory({});
    const std::filesystem::path notAFolder = folder_ / "file";
    std::ofstream(notAFolder) << "x";
    // TMPDIR now names a regular file, so nothing can be created beneath it.
    setenv("TMPDIR", notAFolder.c_str(), 1);
    CVCertificateKeychainManager manager;
    ConsoleCapture console;
    EXPECT_EQ(manager.temporaryKeychain(), nullptr);
    ASSERT_EQ(console.lines().size(), 1u);
    // The exact status is left open here; only its minus sign is checked.
    EXPECT_TRUE(console.lines()[0].starts_with(
        "-[CVCertificateKeychainManager temporaryKeychain]: SecKeychainCreate returned status: -"))
        << console.lines()[0];
}

}  // namespace
}  // namespace corvane
