/*
 * Checks three things: who is granted a right, how authorizations are made and passed on as bytes,
 * and whether a process meets a code requirement. The fixture points the product root at a fresh
 * temporary directory, so the rights table and the PAM files that its tests write there are the
 * ones consulted. Peers are built by hand from numeric ids, which lets one process play many
 * users. The code requirement tests do without the fixture and look at real processes through
 * pidfds.
 */
#include <CorvaneFoundation/Platform/Authorization.h>
#include <CorvaneFoundation/Platform/CodeRequirement.h>
#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <support/PythonPeer.h>
#include <support/PeerLaunch.h>

#include <gtest/gtest.h>

extern "C" {
#include <sys/pidfd.h>
}
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

/// A scratch product root; the rights table is written by the tests that need one.
class AuthorizationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the string must be writable and holds the
        // real path only after the call.
        std::string pattern = (fs::temp_directory_path() / "corvane-authorization-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        root_ = pattern;
        ::chmod(root_.c_str(), 0755);
        setProductRoot(root_);
    }
    void TearDown() override {
        // The root is process-wide, so it is reset before the directory goes; later tests would
        // otherwise resolve paths under a deleted tree.
        setProductRoot({});
        fs::remove_all(root_);
    }

    // Needs the product root from SetUp, since the table's path is derived from it. The mode is
    // set explicitly because the umask could otherwise leave a different one, and the mode decides
    // whether the table counts.
    void writeTable(const Dictionary& rights) {
        const fs::path table = authorizationRightsTablePath();
        fs::create_directories(table.parent_path());
        auto bytes = writePropertyList(Value(rights), PropertyListFormat::Xml);
        ASSERT_TRUE(bytes);
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before its mode changes and before a test reads it.
        std::ofstream(table, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        ::chmod(table.c_str(), 0644);
    }

    // The process is null, so a decision about this peer has to come from the uid, the gid and the
    // supplementary groups.
    static LocalServicePeer peer(uid_t uid, gid_t gid, std::vector<gid_t> groups = {}) {
        return {.pid = 1, .uid = uid, .gid = gid, .groups = std::move(groups), .process = nullptr};
    }

    fs::path root_;
};

TEST_F(AuthorizationTest, RightsComeFromTheKernelsIdentityAndTheTable) {
    // A group may be given by number or by name, and a right may have no groups entry at all.
    writeTable({{"right.by.number", Dictionary{{"groups", Array{4242}}}},
                {"right.by.name", Dictionary{{"groups", Array{"root"}}}},
                {"right.for.nobody", Dictionary{}}});
    // Uid 0 is granted even a right the table lacks, but not the empty one. Peer 4243 has primary
    // group 4243, so it gets right.by.number only when 4242 is among its supplementary groups;
    // group 0 matches the name root in the same way. A right without groups is refused just like
    // an unknown one.
    const struct {
        LocalServicePeer peer;
        std::string right;
        bool granted;
    } cases[] = {
        {peer(0, 0), "anything.at.all", true},         {peer(0, 0), "", false},
        {peer(4242, 4242), "right.by.number", true},   {peer(4243, 4243, {4242}), "right.by.number", true},
        {peer(4243, 4243), "right.by.number", false},  {peer(4243, 4243, {0}), "right.by.name", true},
        {peer(4242, 4242), "right.for.nobody", false}, {peer(4242, 4242), "unknown.right", false},
    };
    for (const auto& c : cases) {
        const auto decided = authorizationPeerHoldsRight(c.peer, c.right);
        EXPECT_EQ(decided.has_value(), c.granted) << c.right << " for " << c.peer.uid;
        if (!decided) {
            EXPECT_EQ(decided.error().domain(), kAuthorizationStatusDomain);
            EXPECT_EQ(decided.error().code(), kAuthorizationStatusDenied);
        }
    }
}

TEST_F(AuthorizationTest, ATableOthersMayWriteCountsForNothing) {
    writeTable({{"right", Dictionary{{"groups", Array{4242}}}}});
    const fs::path table = authorizationRightsTablePath();
    // The intact table must grant the right first, or the refusals below would prove nothing.
    ASSERT_TRUE(authorizationPeerHoldsRight(peer(4242, 4242), "right"));
    // The modes add write permission for the group (0664), for others (0646) and for everyone on
    // the parent directory (0777). The end of the loop restores the normal mode, so only one thing
    // is wrong at a time.
    for (const auto& [path, mode] : {std::pair{table, 0664}, {table, 0646}, {table.parent_path(), 0777}}) {
        ::chmod(path.c_str(), static_cast<mode_t>(mode));
        EXPECT_FALSE(authorizationPeerHoldsRight(peer(4242, 4242), "right")) << path << " " << mode;
        // Uid 0 does not depend on the table, so a rejected table leaves its rights intact.
        EXPECT_TRUE(authorizationPeerHoldsRight(peer(0, 0), "right"));
        ::chmod(path.c_str(), path == table ? 0644 : 0755);
    }
    // The link leads to the same content with the same good mode, so the refusal is due to the
    // link itself. Removing the link then covers a table that does not exist.
    const fs::path real = table.parent_path() / "real.plist";
    fs::rename(table, real);
    fs::create_symlink(real, table);
    EXPECT_FALSE(authorizationPeerHoldsRight(peer(4242, 4242), "right"));
    fs::remove(table);
    EXPECT_FALSE(authorizationPeerHoldsRight(peer(4242, 4242), "right"));
    // Changing a file's owner takes root privileges, so this case is left out for other users. The
    // file is back in place with mode 0644, which leaves the owner as the only difference.
    if (::geteuid() == 0) {
        fs::rename(real, table);
        ASSERT_EQ(::chown(table.c_str(), 4242, 4242), 0);
        EXPECT_FALSE(authorizationPeerHoldsRight(peer(4242, 4242), "right"));
    }
}

TEST_F(AuthorizationTest, ExternalFormsMustBeWellFormed) {
    auto made = Authorization::create({"a.right"});
    ASSERT_TRUE(made);
    const AuthorizationExternalForm form = made->externalForm();
    auto rebuilt = Authorization::fromExternalForm(form);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->externalForm(), form);
    // Two authorizations for the same right have different forms, so a form identifies one
    // authorization and not merely its rights.
    EXPECT_NE(Authorization::create({"a.right"})->externalForm(), form);

    // The variants are one byte short, one byte long, and of the right length with one bit flipped
    // in the first byte.
    Bytes shorter(form.begin(), form.end() - 1), longer(form.begin(), form.end()), marked(form.begin(), form.end());
    longer.push_back(0);
    marked[0] ^= 1;
    for (const Bytes& bad : {shorter, longer, marked, Bytes(32, 0)}) {
        auto refused = Authorization::fromExternalForm(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code(), kAuthorizationStatusInvalidRef);
    }
    // One empty name refuses the whole request, even next to a valid name.
    EXPECT_FALSE(Authorization::create({"ok", ""}));
}

TEST_F(AuthorizationTest, CredentialsAreCheckedThroughPamUnderTheRoot) {
    const auto module = testing::pamMatrixModule();
    if (!module) {
        // The module is an optional test dependency: depending on the setup, its absence either
        // fails the test or skips it.
        if (testing::peerMissingIsFailure()) FAIL() << "pam_matrix is missing";
        GTEST_SKIP() << "pam_matrix is missing";
    }
    fs::create_directories(root_ / "etc/pam.d");
    // Fields are user, password and service; the service must agree with the name of the file
    // written under etc/pam.d.
    const fs::path passdb = root_ / "passdb";
    std::ofstream(passdb) << "ann:ann-secret:corvane\n";
    std::ofstream(root_ / "etc/pam.d/corvane")
        << "auth required " << module->string() << " passdb=" << passdb.string() << "\naccount required "
        << module->string() << " passdb=" << passdb.string() << "\n";
    const struct {
        std::string user, password;
        bool accepted;
    } cases[] = {
        {"ann", "ann-secret", true}, {"ann", "wrong", false}, {"ann", "", false}, {"bob", "ann-secret", false}};
    for (const auto& c : cases) {
        const AuthorizationCredentials credentials{c.user, c.password};
        auto made = Authorization::create({"system.privilege.admin"}, &credentials);
        EXPECT_EQ(made.has_value(), c.accepted) << c.user << ":" << c.password;
        if (!made) {
            EXPECT_EQ(made.error().domain(), kAuthorizationStatusDomain);
            EXPECT_EQ(made.error().code(), kAuthorizationStatusDenied);
            // The error text must not reveal the password that was tried. An empty string is found
            // in every text, so for the empty password a byte that should not occur is searched
            // for instead.
            EXPECT_EQ(made.error().localizedDescription().find(c.password.empty() ? "\x01" : c.password),
                      std::string::npos);
        }
    }
}

TEST(CodeRequirement, TextsThatDoNotParseAreRefused) {
    const std::string digest(64, 'a');
    // Accepted texts may escape a quote or a backslash inside a path, and may separate words with
    // tabs, newlines and extra spaces.
    for (const std::string& good :
         std::vector<std::string>{"path \"/bin/true\"", "sha256 " + digest, "path \"/a \\\"b\\\\\" or sha256 " + digest,
                                  "  path \"/x\"\tor\npath \"/y\"  "}) {
        EXPECT_TRUE(CodeRequirement::compile(good)) << good;
    }
    // The digest must have exactly 64 hexadecimal digits, so 63, 65 and the letter g are refused.
    // Paths must be absolute, \n is not a known escape, and terms can be joined only by "or", with
    // a term on both sides.
    for (const std::string& bad : std::vector<std::string>{
             "", "path", "path /bin/true", "path \"relative\"", "path \"/unterminated", "path \"/a\\n\"",
             "sha256 " + digest.substr(1), "sha256 " + digest + "a", "sha256 " + std::string(64, 'g'), "path \"/a\" or",
             "path \"/a\" and path \"/b\"", "identifier \"com.tarvik\"", "path \"/a\" path \"/b\""}) {
        auto compiled = CodeRequirement::compile(bad);
        ASSERT_FALSE(compiled) << bad;
        EXPECT_EQ(compiled.error().code(), EINVAL);
    }
}

TEST(CodeRequirement, ARunningProcessIsCheckedByPathOrDigestAndAnEndedOneNever) {
    // The path and the digest both come from the running test binary, so either kind of
    // requirement should match this process.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    auto content = readFile(self);
    ASSERT_TRUE(content);
    const std::string digest = hexString(sha256(*content));
    const PeerProcess me(::pidfd_open(::getpid(), 0));
    // One matching alternative is enough: in the third case the path is wrong but the digest fits.
    const struct {
        std::string text;
        bool met;
    } cases[] = {{"path \"" + self + "\"", true},
                 {"sha256 " + digest, true},
                 {"path \"/bin/true\" or sha256 " + digest, true},
                 {"path \"/bin/true\"", false},
                 {"sha256 " + std::string(64, '0'), false}};
    for (const auto& c : cases) {
        auto requirement = CodeRequirement::compile(c.text);
        ASSERT_TRUE(requirement);
        EXPECT_EQ(requirement->check(me).has_value(), c.met) << c.text;
    }

    const pid_t child = ::fork();
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // runner.
    if (child == 0) ::_exit(0);
    // The pidfd is opened before waitpid because an unreaped child keeps its pid. After the reap
    // the pid would be gone or could belong to another process.
    const PeerProcess ended(::pidfd_open(child, 0));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(ended.isRunning());
    auto executable = ended.executable();
    ASSERT_FALSE(executable);
    EXPECT_EQ(executable.error().code(), ESRCH);
    // The child was forked from this binary, so the digest is the right one; the check fails
    // because the process has ended.
    EXPECT_FALSE(CodeRequirement::compile("sha256 " + digest)->check(ended));
}

}  // namespace
}  // namespace corvane
