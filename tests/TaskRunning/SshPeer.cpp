/*
 * Gives a test a private sshd by running that same test a second time. The outer process fills a
 * scratch folder with account, PAM and ssh files, then starts its own executable through unshare
 * and a setup script, with an environment variable naming the folder. The inner process finds that
 * variable and runs the test body; its exit status and output go back to the outer one, which
 * checks them. Both sides build the peer from the same defaults, so names and passwords match the
 * files without being handed over.
 */
#include "SshPeer.h"

#include "support/PythonPeer.h"

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

extern char** environ;

namespace corvane::testing {
namespace {

constexpr const char* kPeerVariable = "CORVANE_TEST_SSH_PEER";
constexpr const char* kPamMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

/// Mounts the private files, starts sshd and, once it listens, runs the rest of its arguments (as a
/// child, not as the namespace's first process, which default signal actions would not reach).
constexpr const char* kSetupScript = R"(set -e
S=$1; shift
ip link set lo up
mount -t tmpfs tmpfs /run
mkdir -p /run/sshd
for f in passwd shadow group pam.d ssh; do mount --bind "$S/etc/$f" "/etc/$f"; done
mkfifo "$S/sshd.out"
/usr/sbin/sshd -D -e -f /etc/ssh/sshd_config 2>"$S/sshd.out" &
exec 3<"$S/sshd.out"
ready=no
while IFS= read -r line <&3; do
  echo "sshd: $line"
  case $line in "Server listening"*) ready=yes; break;; esac
done
[ $ready = yes ] || { echo "sshd did not start"; exit 1; }
cat <&3 >"$S/sshd.log" &
"$@"
)";

// The stream is a temporary, closed at the end of its statement, so the text is written before
// chmod, which makes the mode independent of the umask.
void writeFile(const std::filesystem::path& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

// Splits at the first '=', so that a value may hold more of them: "A=b=c" gives "A" and "b=c".
std::map<std::string, std::string> callerEnvironment() {
    std::map<std::string, std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos) entries[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return entries;
}

std::string run(const std::string& path, const std::vector<std::string>& arguments,
                std::optional<std::string> input = {}) {
    auto result = CVRunTask(path, arguments, {.standardInput = std::move(input)});
    EXPECT_EQ(result.status, 0) << path << ": " << result.standardError.value_or("");
    return result.standardOutput.value_or("");
}

// The password goes in through standard input and is read whole. The newline that print adds is
// stripped, as it would split the shadow line.
std::string passwordHash(const std::string& password) {
    // "openssl passwd" cuts long passwords; crypt(3) through Python takes them whole.
    std::string hash =
        run("/usr/bin/python3",
            {"-W", "ignore", "-c",
             "import crypt, sys; print(crypt.crypt(sys.stdin.read(), crypt.mksalt(crypt.METHOD_SHA512)))"},
            password);
    while (!hash.empty() && hash.back() == '\n') hash.pop_back();
    return hash;
}

/// The private /etc of the peer. An ordinary user has only its own id, as 0, inside the namespaces.
void writeEtc(const SshPeer& peer, bool asRoot) {
    const auto etc = peer.scratch / "etc";
    std::filesystem::create_directories(etc / "pam.d");
    std::filesystem::create_directories(etc / "ssh");
    std::filesystem::create_directories(peer.scratch / "root");
    std::filesystem::create_directories(peer.home());
    std::filesystem::create_directories(peer.longHome());
    const int uid = asRoot ? 4242 : 0, longUid = asRoot ? 4243 : 0, sshdUid = asRoot ? 65534 : 0;
    // Root has just created the homes, so each log-in user must be given its own to be able to
    // write there.
    if (asRoot) {
        EXPECT_EQ(chown(peer.home().c_str(), 4242, 4242), 0);
        EXPECT_EQ(chown(peer.longHome().c_str(), 4243, 4243), 0);
    }
    const std::string root = peer.scratch.string();
    writeFile(etc / "passwd", format("root:x:0:0:root:%@/root:/bin/sh\n"
                                     "sshd:x:%d:65534::/run/sshd:/usr/sbin/nologin\n"
                                     "%@:x:%d:%d::%@:/bin/sh\n%@:x:%d:%d::%@:/bin/sh\n",
                                     root, sshdUid, peer.userName, uid, uid, peer.home().string(), peer.longUserName,
                                     longUid, longUid, peer.longHome().string()));
    writeFile(etc / "shadow",
              format("root:*:19000:0:99999:7:::\nsshd:*:19000:0:99999:7:::\n%@:%@:19000:0:99999:7:::\n"
                     "%@:%@:19000:0:99999:7:::\n",
                     peer.userName, passwordHash(peer.password), peer.longUserName, passwordHash(peer.longPassword)),
              0600);
    writeFile(etc / "group", format("root:x:0:\nnogroup:x:65534:\n%@:x:%d:\n%@:x:%d:\n", peer.userName, uid,
                                    peer.longUserName, longUid));
    writeFile(peer.scratch / "passdb", format("%@:%@:sshd\n", peer.longUserName, peer.longPassword), 0600);
    // The first rule picks the checker. For "longpass" it succeeds and goes on to pam_matrix,
    // whose answer is final either way (done or die). For "tester" it fails, and default=1 skips
    // one rule, so pam_unix decides. A rule inserted between the first two would break that jump.
    writeFile(etc / "pam.d" / "sshd",
              format("auth [success=ok default=1] pam_succeed_if.so quiet user = %@\n"
                     "auth [success=done default=die] %@ passdb=%@\nauth required pam_unix.so nodelay\n"
                     "account required pam_unix.so\nsession required pam_permit.so\npassword required pam_deny.so\n",
                     peer.longUserName, kPamMatrix, (peer.scratch / "passdb").string()));
    run("/usr/bin/ssh-keygen",
        {"-q", "-t", "ed25519", "-N", "", "-f", (etc / "ssh" / "ssh_host_ed25519_key").string()});
    // With the other two methods off, keyboard-interactive through PAM is the way in. Without root
    // both test users have id 0, so root log-in must then be permitted.
    writeFile(etc / "ssh" / "sshd_config",
              format("ListenAddress 127.0.0.1\nHostKey /etc/ssh/ssh_host_ed25519_key\nUsePAM yes\n"
                     "KbdInteractiveAuthentication yes\nPasswordAuthentication no\nPubkeyAuthentication no\n"
                     "PermitRootLogin %@\nStrictModes no\nSubsystem sftp internal-sftp\nLogLevel VERBOSE\n",
                     asRoot ? "no" : "yes"));
    // The public key file reads "type material comment"; the two extractions leave the comment
    // out. The result lands in the folder mounted over /etc/ssh, where the ssh client looks for
    // system-wide known hosts.
    std::ifstream key(etc / "ssh" / "ssh_host_ed25519_key.pub");
    std::string type, material;
    key >> type >> material;
    writeFile(etc / "ssh" / "ssh_known_hosts", format("%@ %@ %@\n", peer.server, type, material));
    writeFile(peer.scratch / "setup.sh", kSetupScript);
}

// Shared by the probe and the real run, so that the probe tries the same namespaces. -f is needed
// because a new process namespace holds only children of unshare, and --kill-child ends them if
// unshare dies.
std::vector<std::string> namespaceArguments(bool asRoot) {
    std::vector<std::string> arguments{"-n", "-m", "-p", "-f", "--kill-child", "--mount-proc"};
    if (!asRoot) arguments.emplace_back("-r");
    return arguments;
}

/// Why sshd cannot run in namespaces of its own here, or nothing when it can.
std::optional<std::string> whyNoNamespaces(bool asRoot) {
    if (!std::filesystem::exists("/usr/sbin/sshd") || !std::filesystem::exists(kPamMatrix))
        return "sshd or pam_matrix is not installed";
    auto arguments = namespaceArguments(asRoot);
    arguments.insert(arguments.end(), {"/bin/sh", "-c", "test \"$(cat /proc/self/setgroups)\" = allow"});
    const auto probe = CVRunTask("/usr/bin/unshare", arguments);
    if (probe.status == 0) return std::nullopt;
    // sshd's privilege separation calls setgroups, which the user namespace of an ordinary user refuses.
    return asRoot ? "sshd cannot run in namespaces of its own here" : "sshd needs root to run in namespaces of its own";
}

std::string currentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return format("%@.%@", info->test_suite_name(), info->name());
}

}  // namespace

// The assertion and skip macros here return from this function only, so a test should keep all its
// work inside `body`. Anything outside it runs in both processes.
void withSshPeer(const std::function<void(const SshPeer&)>& body) {
    if (const char* inside = std::getenv(kPeerVariable)) {
        alarm(120);  // a hang ends this process, and the outer test reports it
        // A temporary folder of its own, so that what the run leaves there can be seen.
        const auto temporary = std::filesystem::path(inside) / "tmp";
        std::filesystem::create_directories(temporary);
        setenv("TMPDIR", temporary.c_str(), 1);
        body(SshPeer{.scratch = inside});
        return;
    }
    const bool asRoot = geteuid() == 0;
    if (const auto whyNot = whyNoNamespaces(asRoot)) {
        if (peerMissingIsFailure()) FAIL() << *whyNot;
        GTEST_SKIP() << *whyNot;
    }
    std::string scratch = (std::filesystem::temp_directory_path() / "corvane-sshd.XXXXXX").string();
    ASSERT_NE(mkdtemp(scratch.data()), nullptr);
    chmod(scratch.c_str(), 0755);  // the log-in users reach their homes inside it
    SshPeer peer{.scratch = scratch};
    writeEtc(peer, asRoot);

    auto arguments = namespaceArguments(asRoot);
    // Resolved here because inside the script /proc/self/exe would name whichever program reads
    // it.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The script shifts off the scratch folder as its first argument and runs the rest as a
    // command, so its exit status is that of the inner test.
    arguments.insert(arguments.end(), {"/bin/sh", (peer.scratch / "setup.sh").string(), scratch, self,
                                       "--gtest_filter=" + currentTestName()});
    auto environment = callerEnvironment();
    environment[kPeerVariable] = scratch;
    const auto result = CVRunTask("/usr/bin/unshare", arguments, {.environment = environment});
    // Holds what sshd wrote after it began listening; earlier lines are in the script's output. If
    // sshd never started, there is no such file and the text is empty.
    std::ifstream log(peer.scratch / "sshd.log");
    const std::string sshdLog((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    const std::string output = result.standardOutput.value_or("") + result.standardError.value_or("");
    EXPECT_EQ(result.status, 0) << output << sshdLog;
    // Status 0 alone is not enough: googletest also exits with 0 when the filter matches no test
    // or the test is skipped.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    std::error_code ignored;
    std::filesystem::remove_all(peer.scratch, ignored);
}

}  // namespace corvane::testing
