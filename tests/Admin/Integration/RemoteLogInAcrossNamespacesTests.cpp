// A remote log-in to a server that is not this machine, and what that server must prove: the stand-in
// daemon lives in a network namespace of its own, joined by a veth pair to the namespace in which
// the test runs, so that its address is none of the test's. This machine's own network is never
// touched. Needs root.

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/Admin/Actions/CVAdminAuthenticationAction.h>
#include <CorvaneFoundation/Admin/Session/CVRemoteAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVRemoteAdminTransaction.h>

#include "Admin/Integration/AdminIntegrationSupport.h"
#include "support/PeerLaunch.h"
#include "support/PythonPeer.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace corvane::integration {
namespace {

constexpr const char* kIp = "/usr/sbin/ip";
constexpr const char* kTestAddress = "10.251.0.1";
constexpr const char* kServerAddress = "10.251.0.2";

/// Runs `ip` with `arguments` and answers whether it succeeded.
bool ip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), kIp);
    return testing::runTool(arguments) == 0;
}

/// Whether this process may make network namespaces: asked of a short-lived child, so that this
/// process stays where it is.
bool canMakeNetworkNamespaces() {
    if (::geteuid() != 0 || ::access(kIp, X_OK) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) ::_exit(::unshare(CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// The stand-in daemon at kServerAddress:311 in a network namespace of its own, in a forked child
/// that is linked to the caller's namespace by a veth pair. The child ends when this object does.
class NamespacedDaemon {
public:
    /// Forks the child; call it before this process has started any thread.
    explicit NamespacedDaemon(const test::TestServerCertificate& certificate) {
        int down[2], up[2];
        if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            serve(certificate, down[0], up[1]);
        }
        ::close(down[0]);
        ::close(up[1]);
        toChild_ = down[1];
        fromChild_ = up[0];
        if (pid_ < 0 || receive() != 'n') return;
        const std::string child = std::to_string(pid_);
        const bool linked = ip({"link", "add", "cvtest0", "type", "veth", "peer", "name", "cvtest1", "netns", child}) &&
                            ip({"addr", "add", std::string(kTestAddress) + "/30", "dev", "cvtest0"}) &&
                            ip({"link", "set", "cvtest0", "up"});
        if (!linked || !send('g')) return;
        ready_ = receive() == 'r';
    }
    ~NamespacedDaemon() {
        if (toChild_ >= 0) ::close(toChild_);
        if (fromChild_ >= 0) ::close(fromChild_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    NamespacedDaemon(const NamespacedDaemon&) = delete;
    NamespacedDaemon& operator=(const NamespacedDaemon&) = delete;

    /// True once the daemon listens in its namespace.
    bool ready() const { return ready_; }

private:
    /// The child: leaves for a new namespace ('n'), waits for its end of the link ('g'), listens
    /// ('r', or 'f' when it cannot) and serves until the parent's end of the pipe closes.
    [[noreturn]] static void serve(const test::TestServerCertificate& certificate, int in, int out) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        auto say = [out](char c) { return ::write(out, &c, 1) == 1; };
        char heard = 0;
        if (::unshare(CLONE_NEWNET) != 0 || !say('n') || ::read(in, &heard, 1) != 1 ||
            !ip({"addr", "add", std::string(kServerAddress) + "/30", "dev", "cvtest1"}) ||
            !ip({"link", "set", "cvtest1", "up"}) || !ip({"link", "set", "lo", "up"})) {
            say('f');
            ::_exit(1);
        }
        test::StandInDaemon daemon;
        daemon.addUser("admin", {.password = "secret"});
        daemon.setSessionID("namespaced-session");
        daemon.setHandler("corvanemgr_web", [](const test::StandInRequest&) {
            return test::StandInReply::of({{"state", "RUNNING"}});
        });
        {
            test::StandInHttps https(daemon, {.certificate = certificate.certificate,
                                              .privateKey = certificate.privateKey,
                                              .address = kServerAddress,
                                              .port = CVRemoteAdminSession::kDefaultHttpsPort});
            if (!say(https.listening() ? 'r' : 'f')) ::_exit(1);
            while (::read(in, &heard, 1) > 0) {
            }
        }
        ::_exit(0);
    }

    char receive() {
        char c = 0;
        return ::read(fromChild_, &c, 1) == 1 ? c : 0;
    }
    bool send(char c) { return ::write(toChild_, &c, 1) == 1; }

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool ready_ = false;
};

/// The test's body, in a child process that has left this machine's network namespace.
void logInAcrossTheLink(const test::TestCertificates& certificates) {
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0);
    ASSERT_TRUE(ip({"link", "set", "lo", "up"}));
    NamespacedDaemon daemon(certificates.server);
    ASSERT_TRUE(daemon.ready());
    EXPECT_TRUE(CVAdminAuthenticationAction::isThisMachine(kTestAddress));
    EXPECT_FALSE(CVAdminAuthenticationAction::isThisMachine(kServerAddress));

    const struct {
        const char* password;
        std::optional<std::int64_t> errorCode;  // none: logged in
    } cases[] = {{"wrong", 401}, {"secret", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        auto logIn = CVAdminAuthenticationAction::actionWithServer(kServerAddress, "admin", c.password);
        ASSERT_TRUE(runToEnd(*logIn));
        if (c.errorCode) {
            ASSERT_TRUE(logIn->error());
            EXPECT_EQ(logIn->error()->code(), *c.errorCode);
            EXPECT_FALSE(logIn->session());
            continue;
        }
        ASSERT_FALSE(logIn->error()) << logIn->error()->description();
        auto session = std::dynamic_pointer_cast<CVRemoteAdminSession>(logIn->session());
        ASSERT_TRUE(session);
        EXPECT_EQ(session->serverAddress(), kServerAddress);
        EXPECT_EQ(session->sessionID(), "namespaced-session");
        EXPECT_EQ(session->userName(), "admin");
        EXPECT_FALSE(logIn->password());

        auto action = CVAdminAction::actionWithRequest(Dictionary{{"command", "getState"}}, "corvanemgr_web", session);
        ASSERT_TRUE(runToEnd(*action));
        EXPECT_FALSE(action->error()) << action->error()->description();
        EXPECT_EQ(action->results(), (Dictionary{{"state", "RUNNING"}}));
    }
}

/// The test's body for a server that presents this machine's own daemon certificate: a certificate
/// that proves nothing about another host, so the request is refused (the delegate is asked, and
/// declines).
void refuseThisMachinesCertificateFromAnotherHost(const std::filesystem::path& root,
                                                  const test::TestCertificates& certificates) {
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0);
    ASSERT_TRUE(ip({"link", "set", "lo", "up"}));
    const std::filesystem::path daemonCertificate = root / "etc/certificates/com.tarvik.corvanemgrd.cert.pem";
    std::filesystem::create_directories(daemonCertificate.parent_path());
    std::filesystem::copy_file(certificates.selfSigned.certificate, daemonCertificate,
                               std::filesystem::copy_options::overwrite_existing);
    NamespacedDaemon daemon(certificates.selfSigned);
    ASSERT_TRUE(daemon.ready());

    auto session = CVRemoteAdminSession::session();
    session->setServerAddress(kServerAddress);
    session->setRequiresValidCertificateForLocalConnections(false);
    auto delegate = std::make_shared<test::RecordingDelegate>();
    const auto transaction = session->sendRequest(Dictionary{{"command", "getState"}}, "corvanemgr_web", delegate);
    ASSERT_TRUE(spinUntil([&] { return delegate->done; }));
    EXPECT_FALSE(delegate->reply);
    EXPECT_EQ(delegate->error, Value("kNetworkError"));
    EXPECT_EQ(delegate->certificateQuestions, 1);
    ASSERT_TRUE(transaction->connectionError());
    EXPECT_TRUE(CVRemoteAdminTransaction::isUntrustedCertificateError(*transaction->connectionError()));
}

using RemoteLogInAcrossNamespaces = AdminOverTls;

TEST_F(RemoteLogInAcrossNamespaces, LogsInOverTlsToAServerThatIsNotThisMachine) {
    if (!canMakeNetworkNamespaces()) {
        if (testing::peerMissingIsFailure()) FAIL() << "network namespaces need root and " << kIp;
        GTEST_SKIP() << "network namespaces need root and " << kIp;
    }
    certificates_ = test::TestCertificates::make(root_, {kServerAddress});
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            logInAcrossTheLink(certificates_);
            std::filesystem::remove_all(root_);  // the child's own scratch root: it skips TearDown
            std::fflush(nullptr);
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RemoteLogInAcrossNamespaces, RefusesThisMachinesDaemonCertificateFromAServerThatIsNotThisMachine) {
    if (!canMakeNetworkNamespaces()) {
        if (testing::peerMissingIsFailure()) FAIL() << "network namespaces need root and " << kIp;
        GTEST_SKIP() << "network namespaces need root and " << kIp;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            refuseThisMachinesCertificateFromAnotherHost(root_, certificates_);
            std::filesystem::remove_all(root_);  // the child's own scratch root: it skips TearDown
            std::fflush(nullptr);
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane::integration
