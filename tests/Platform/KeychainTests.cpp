/*
 * Checks an encrypted keychain file: password items, access lists, certificates and identities,
 * and what happens with wrong passwords, altered files and two writers at once. The KeychainFile
 * fixture gives a test its own folder and a path for the keychain, and a second handle on that
 * path shows what really reached the disk. Items come from item(), whose default access list names
 * the running test program so that it may read the data back. Where a change must fail, the tests
 * compare the file's bytes before and after it.
 */
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/Keychain.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include "support/PythonPeer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPassword = "correct horse battery staple";
// Tests search the raw file for this text and for the password above; neither may appear in it.
constexpr std::string_view kSecret = "s3cret-entry-password";

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Compares raw bytes, so it also works on encrypted content that is not text.
bool holds(const Bytes& haystack, std::string_view needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Label, service and access description are all "Service". The default list is evaluated at each
// call and holds the path of the running program; a test passes another list to shut itself out.
KeychainGenericPassword item(std::string account, std::string_view data,
                             std::vector<std::string> trusted = {currentExecutablePath()}) {
    return {.label = "Service",
            .account = std::move(account),
            .service = "Service",
            .data = bytes(data),
            .access = {.description = "Service", .trustedApplications = std::move(trusted)}};
}

class KeychainFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-keychain-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // The Keychains folder is not created here, so the first save has to make it.
        path_ = folder_ / "Keychains" / "test.keychain";
    }
    void TearDown() override { fs::remove_all(folder_); }

    Keychain keychain(std::string_view password = kPassword) const { return Keychain(path_, std::string(password)); }
    // A missing or unreadable file reads as empty bytes.
    Bytes fileBytes() const { return readFile(path_).value_or(Bytes{}); }

    // The last argument of the search asks for the secret data as well. A failed search and an
    // absent item both give nullopt here, so tests that must tell them apart call
    // findGenericPassword themselves.
    std::optional<std::string> password(const Keychain& keychain, std::string_view account) const {
        auto found = keychain.findGenericPassword("Service", account, true);
        if (!found || !*found) return std::nullopt;
        return std::string((*found)->data.begin(), (*found)->data.end());
    }

    fs::path folder_;
    fs::path path_;
};

TEST_F(KeychainFile, StoresReplacesAndDeletesItemsInAPrivateFileWithoutSecrets) {
    Keychain k = keychain();
    // No file exists yet. That counts as an empty keychain, so the search succeeds and finds
    // nothing.
    ASSERT_TRUE(k.findGenericPassword("Service", "", true).value() == std::nullopt);
    ASSERT_TRUE(k.replaceGenericPassword(item("admin", "first")));
    // Has the same service and account as the item before, so it replaces that item instead of
    // adding one.
    ASSERT_TRUE(k.replaceGenericPassword(item("admin", kSecret)));
    ASSERT_TRUE(k.replaceGenericPassword(item("other", "another")));

    EXPECT_EQ(password(k, "admin"), std::string(kSecret));
    EXPECT_EQ(password(keychain(), "other"), "another");  // a new handle reads the same file
    // An empty account matches any account of the service. Without the request for data, the item
    // comes back with its data left empty.
    auto first = k.findGenericPassword("Service", "", false).value();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->account, "admin");
    EXPECT_TRUE(first->data.empty());

    struct stat status {};
    ASSERT_EQ(::stat(path_.c_str(), &status), 0);
    // The mask 07777 keeps the permission and special bits and drops the file type that st_mode
    // also holds.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(path_.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    const Bytes file = fileBytes();
    // Account and service names are searched for too, since they must be as unreadable in the file
    // as the passwords.
    for (std::string_view text : {kPassword, kSecret, std::string_view("admin"), std::string_view("Service")})
        EXPECT_FALSE(holds(file, text)) << text;

    EXPECT_EQ(k.deleteGenericPassword("Service", "admin"), true);
    // Deleting an item that is not there succeeds and returns false; it is not an error.
    EXPECT_EQ(k.deleteGenericPassword("Service", "admin"), false);
    EXPECT_EQ(password(k, "admin"), std::nullopt);
    EXPECT_EQ(password(k, "other"), "another");
}

TEST_F(KeychainFile, ReplacingAlsoRemovesTheNamedStaleItems) {
    Keychain k = keychain();
    KeychainGenericPassword stale = item("admin", "stale");
    stale.service = "._Service";
    ASSERT_TRUE(k.replaceGenericPassword(stale));
    // The second argument lists services whose items go in the same call, so a caller need not
    // delete the stale one separately.
    ASSERT_TRUE(k.replaceGenericPassword(item("admin", "new"), {"._Service"}));
    EXPECT_EQ(k.findGenericPassword("._Service", "admin", false).value(), std::nullopt);
    EXPECT_EQ(password(k, "admin"), "new");
}

TEST_F(KeychainFile, AReplacementIsMadeFromTheItemItReplacesInTheSameStep) {
    Keychain k = keychain();
    // Builds a function that receives the present item, or null if there is none, and returns its
    // replacement. It adds the old access description to the new trusted list, which leaves a
    // trace of having seen the old item.
    const auto withAccessOf = [](std::string_view data) {
        return [data](const KeychainGenericPassword* old) -> Result<KeychainGenericPassword> {
            KeychainGenericPassword made = item("admin", data);
            if (old != nullptr) made.access.trustedApplications.push_back(old->access.description);
            return made;
        };
    };
    ASSERT_TRUE(k.replaceGenericPassword("Service", "admin", withAccessOf("first")));
    ASSERT_TRUE(k.replaceGenericPassword("Service", "admin", withAccessOf(kSecret)));
    auto replaced = k.findGenericPassword("Service", "admin", true).value();
    ASSERT_TRUE(replaced);
    // The first call got null and stored just the program's path. The second call saw that item
    // and added its description, "Service", which makes two entries.
    EXPECT_EQ(replaced->access.trustedApplications, (std::vector<std::string>{currentExecutablePath(), "Service"}));

    const Bytes before = fileBytes();
    const auto failing = [](const KeychainGenericPassword*) -> Result<KeychainGenericPassword> {
        return fail(Error("Test", 1));
    };
    // An error returned by the callback reaches the caller unchanged.
    EXPECT_EQ(k.replaceGenericPassword("Service", "admin", failing).error(), Error("Test", 1));
    // The result is for the account "other" while the call replaces "admin", so it is refused as a
    // bad item.
    const auto otherAccount = [](const KeychainGenericPassword*) -> Result<KeychainGenericPassword> {
        return item("other", "x");
    };
    EXPECT_EQ(k.replaceGenericPassword("Service", "admin", otherAccount).error().code(),
              static_cast<int>(KeychainError::BadItem));
    // Both failed calls left the file exactly as it was, byte for byte.
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(password(k, "admin"), std::string(kSecret));
}

TEST_F(KeychainFile, OnlyProgramsOfTheAccessListReadTheData) {
    Keychain k = keychain();
    // The list names another program, so this test may store the item but not read its data back.
    ASSERT_TRUE(k.replaceGenericPassword(item("admin", kSecret, {"/usr/bin/true"})));
    auto denied = k.findGenericPassword("Service", "admin", true);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().code(), static_cast<int>(KeychainError::AccessDenied));
    // The access list guards the data alone; the item can still be found when no data is asked
    // for.
    EXPECT_TRUE(k.findGenericPassword("Service", "admin", false).value());
}

TEST_F(KeychainFile, WithoutAPasswordNothingIsReadOrWritten) {
    // An empty password counts as no password at all, so saving fails before a file is made.
    Keychain k = keychain("");
    auto saved = k.replaceGenericPassword(item("admin", kSecret));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code(), static_cast<int>(KeychainError::NoPassword));
    EXPECT_FALSE(k.findGenericPassword("Service", "admin", true));
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(KeychainFile, TheSystemKeychainIsMadeWithItsKeyByTheFirstChangeAndNeverByAReading) {
    // Places the system keychain's files under the test's folder.
    setProductRoot(folder_);
    // A destructor puts the root back even when a failing ASSERT leaves the test early; otherwise
    // later tests would work under a deleted folder.
    struct RootReset {
        ~RootReset() { setProductRoot({}); }
    } reset;
    // Made before any key exists and used again after one is made, to show that a handle does not
    // hold on to the missing key.
    Keychain early = Keychain::systemKeychain();
    EXPECT_TRUE(early.unlock());
    EXPECT_TRUE(early.certificates().value().empty());
    // Unlocking, listing and searching all succeed on a keychain that does not exist yet, as if it
    // were empty.
    EXPECT_EQ(early.findGenericPassword("Service", "", true).value(), std::nullopt);
    EXPECT_TRUE(fs::is_empty(folder_)) << "a reading made a file";

    ASSERT_TRUE(Keychain::systemKeychain().replaceGenericPassword(item("admin", kSecret)));
    const fs::path key = folder_ / "Library/Keychains/SystemKey";
    struct stat status {};
    ASSERT_EQ(::stat(key.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(password(early, "admin"), std::string(kSecret)) << "a handle made before the key reads with it";
    const Bytes keyBytes = readFile(key).value();
    ASSERT_TRUE(Keychain::systemKeychain().replaceGenericPassword(item("other", "another")));
    // A second change must keep the key. A new one could not open what was sealed with the first.
    EXPECT_EQ(readFile(key).value(), keyBytes);
    EXPECT_EQ(password(Keychain::systemKeychain(), "admin"), std::string(kSecret));

    fs::remove(key);  // a keychain whose key is lost stays as it is
    const Bytes sealed = readFile(folder_ / "Library/Keychains/System.keychain").value();
    // The sealed file is still there, and a freshly made key could not open it. So the change is
    // refused, no key appears, and restoring the lost key would still give access to the items.
    auto refused = Keychain::systemKeychain().replaceGenericPassword(item("admin", "new"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), static_cast<int>(KeychainError::NoPassword));
    EXPECT_FALSE(fs::exists(key));
    EXPECT_EQ(readFile(folder_ / "Library/Keychains/System.keychain").value(), sealed);
}

TEST_F(KeychainFile, ALinkInPlaceOfTheFileIsRefusedNotFollowed) {
    // A user's keychain lies in a folder of that user, who must not make root write elsewhere.
    fs::create_directories(path_.parent_path());
    const fs::path elsewhere = folder_ / "elsewhere";
    // The target does not exist. Writing through the link would create it, so its absence
    // afterwards proves that the link was not followed.
    fs::create_symlink(elsewhere, path_);
    EXPECT_FALSE(keychain().replaceGenericPassword(item("admin", kSecret)));
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_TRUE(fs::is_symlink(path_));
}

TEST_F(KeychainFile, AWrongPasswordOrATamperedFileFailsAndChangesNothing) {
    ASSERT_TRUE(keychain().replaceGenericPassword(item("admin", kSecret)));
    const Bytes original = fileBytes();

    Keychain wrong = keychain("wrong password");
    auto read = wrong.findGenericPassword("Service", "admin", true);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code(), static_cast<int>(KeychainError::Undecryptable));
    // A change under the wrong password is refused as well; otherwise it would throw away the
    // items it could not read.
    EXPECT_FALSE(wrong.replaceGenericPassword(item("admin", "overwritten")));
    EXPECT_EQ(fileBytes(), original);

    // Magic, rounds, salt, nonce, ciphertext and tag: every part is covered by the authentication.
    for (std::size_t offset :
         {std::size_t{0}, std::size_t{10}, std::size_t{20}, std::size_t{30}, std::size_t{45}, original.size() - 1}) {
        // Starts from the original each time, so exactly one bit differs from a valid file.
        Bytes tampered = original;
        tampered[offset] ^= 0x01;
        ASSERT_TRUE(replaceFile(path_, tampered));
        Keychain k = keychain();
        auto found = k.findGenericPassword("Service", "admin", true);
        ASSERT_FALSE(found) << offset;
        EXPECT_EQ(found.error().code(), static_cast<int>(KeychainError::Undecryptable)) << offset;
        // A save must not replace a file that failed to open, since that would destroy what might
        // still be recovered from it.
        EXPECT_FALSE(k.replaceGenericPassword(item("admin", "overwritten"))) << offset;
        EXPECT_EQ(fileBytes(), tampered) << offset;
    }
    // A file cut to its first 30 bytes must give an error too.
    ASSERT_TRUE(replaceFile(path_, Bytes(original.begin(), original.begin() + 30)));
    EXPECT_FALSE(keychain().findGenericPassword("Service", "admin", true));
}

// If two saves could overlap, one process would write back a file without the other's newest
// entry. The processes use different accounts, user0-0 to user1-49, so all 100 must be present at
// the end.
TEST_F(KeychainFile, TwoProcessesSavingAtOnceLoseNoEntry) {
    constexpr int kEntriesEach = 50;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = ::fork();
        ASSERT_GE(children[child], 0);
        // The child makes its own handle and leaves through _exit, so it does not run the rest of
        // the test or the fixture's TearDown, which would delete the folder under the other
        // process. Its exit status tells the parent whether a save failed.
        if (children[child] == 0) {
            Keychain k = keychain();
            int failures = 0;
            for (int i = 0; i < kEntriesEach; ++i)
                if (!k.replaceGenericPassword(item("user" + std::to_string(child) + "-" + std::to_string(i), "p")))
                    ++failures;
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // WIFEXITED is checked first because the exit status has a meaning just for a child that
        // ended by itself and not by a signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Keychain k = keychain();
    for (int child = 0; child < 2; ++child)
        for (int i = 0; i < kEntriesEach; ++i)
            EXPECT_EQ(password(k, "user" + std::to_string(child) + "-" + std::to_string(i)), "p");
}

/// Certificates made by the openssl command in the fixture's folder.
class KeychainCertificates : public KeychainFile {
protected:
    // A failing command marks the test as failed but does not stop it; the caller gets whatever
    // output there was.
    std::string openssl(const std::vector<std::string>& arguments) {
        auto run = CVRunTask("/usr/bin/openssl", arguments);
        EXPECT_EQ(run.status, 0) << run.standardError.value_or("");
        return run.standardOutput.value_or("");
    }
    std::string makeSelfSigned(const std::string& name, const std::string& subject) {
        const std::string key = (folder_ / (name + ".key")).string();
        const std::string certificate = (folder_ / (name + ".pem")).string();
        // The key is written without a passphrase because of -nodes, so it can be imported
        // directly. With -utf8 the subject is taken as UTF-8, which a name like "Straße Server"
        // needs.
        openssl({"req", "-utf8", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", key, "-out", certificate, "-subj", subject, "-days", "2"});
        return name;
    }
    // A missing file gives an empty text, which the keychain refuses as a bad item.
    std::string pem(const std::string& name, const char* extension = ".pem") {
        auto contents = readFile(folder_ / (name + extension)).value_or(Bytes{});
        return std::string(contents.begin(), contents.end());
    }
};

TEST_F(KeychainCertificates, NamesACertificateByItsMostSpecificCommonName) {
    // Without the openssl command there is nothing to test with. The helper decides whether that
    // is a failure or a skip.
    if (!fs::exists("/usr/bin/openssl")) {
        if (testing::peerMissingIsFailure()) FAIL() << "the openssl command is missing";
        GTEST_SKIP() << "the openssl command is missing";
    }
    // A subject runs from the broadest name to the most specific, so the last of the two common
    // names is the one expected.
    makeSelfSigned("twice", "/CN=outer.example/O=Corvane/CN=inner.example");
    Keychain k = keychain();
    ASSERT_TRUE(k.addCertificateFromPem(pem("twice")));
    EXPECT_EQ(k.certificates().value().at(0).subject, "inner.example");
}

TEST_F(KeychainCertificates, KeepsEachCertificateOnceAndIdentitiesWithTheirKeys) {
    if (!fs::exists("/usr/bin/openssl")) {
        if (testing::peerMissingIsFailure()) FAIL() << "the openssl command is missing";
        GTEST_SKIP() << "the openssl command is missing";
    }
    makeSelfSigned("first", "/CN=Straße Server/O=Corvane");
    makeSelfSigned("second", "/O=No Common Name");
    Keychain k = keychain();
    // Two PEM blocks in one text are both added, in their order.
    ASSERT_TRUE(k.addCertificateFromPem(pem("first") + pem("second")));
    ASSERT_TRUE(k.addCertificateFromPem(pem("first")));  // already present
    auto all = k.certificates().value();
    // Adding the first certificate again succeeded but left two entries, not three.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].subject, "Straße Server");
    // A subject without a common name gives an empty string; the organization is not used in its
    // place.
    EXPECT_EQ(all[1].subject, "");

    ASSERT_TRUE(k.addIdentityFromPem(pem("first"), pem("first", ".key")));
    const auto identities = k.identities().value();
    ASSERT_EQ(identities.size(), 1u);
    // The identity refers to the same certificate, byte for byte, as the one stored earlier.
    EXPECT_EQ(identities[0].certificate.der, all[0].der);
    EXPECT_FALSE(identities[0].privateKey.empty());

    // The key belongs to the second certificate, so the pair is refused although each part is
    // valid by itself.
    auto mismatched = k.addIdentityFromPem(pem("first"), pem("second", ".key"));
    ASSERT_FALSE(mismatched);
    EXPECT_EQ(mismatched.error().code(), static_cast<int>(KeychainError::BadItem));
    std::string damaged = pem("first");
    // The asterisk is not a base64 character, so the middle of the block can no longer be decoded.
    damaged[damaged.size() / 2] = '*';
    for (const std::string& bad : {std::string(), std::string("not pem"), damaged}) {
        auto added = k.addCertificateFromPem(bad);
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().code(), static_cast<int>(KeychainError::BadItem));
    }
    // Neither the identity nor the refused texts changed the number of certificates.
    EXPECT_EQ(k.certificates().value().size(), 2u);
}

}  // namespace
}  // namespace corvane
