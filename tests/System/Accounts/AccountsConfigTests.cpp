// The accounts-configuration client against a real Apache httpd over TLS: one site behind a Digest
// realm, one behind Basic, one with a binary property list, one without the service, and one whose
// certificate names another host. Negotiate against a real MIT KDC and a TLS server of our own, which
// accepts the tokens with our server-side authenticator.

#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/HttpClient.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/RunLoop.h>
#include <CorvaneFoundation/System/Accounts/CVAccountsConfig.h>

#include <CorvaneFoundation/System/Authentication/CVAuthenticatorFactory.h>
#include <CorvaneFoundation/System/Authentication/CVNegotiateUtilities.h>

#include "support/ChildProgram.h"
#include "support/KdcPeer.h"
#include "support/LoopbackHttps.h"
#include "support/PythonPeer.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kApache = "/usr/sbin/apache2";
constexpr const char* kModules = "/usr/lib/apache2/modules";
// Relative on purpose: with a leading slash, joining it to a site's folder would replace that
// folder instead of extending it.
constexpr std::string_view kServicePath = "AccountsConfigService/api";

std::string hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    // The high half of the byte comes first: 0x2f gives 2 and 15, so "2f". The digits are lower
    // case, the form in which Apache's digest user file keeps its hashes.
    for (const std::uint8_t byte : bytes) text += {kDigits[byte >> 4], kDigits[byte & 15]};
    return text;
}

void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the content is on file
    // before the mode changes. The mode is set outright and does not depend on the umask, so that
    // a server running as another user can read the file.
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

/// A port that nothing listens on now.
std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still zero, which lets the kernel choose one at bind; getsockname
    // then reads the choice back. The socket is closed again so that Apache can bind the port
    // itself.
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool accepts(std::uint16_t port) {
    // Only opens and closes a TCP connection, with no TLS handshake and no request. That is enough
    // to tell that the server is listening.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

/// The sites of one Apache, each on a port of its own.
enum class Site { digest, basic, binary, missing, otherName };
// Has to follow the order of the enum: ports are stored while walking this list and looked up by
// the enum's value.
constexpr Site kSites[] = {Site::digest, Site::basic, Site::binary, Site::missing, Site::otherName};
const char* nameOf(Site site) {
    // Also in enum order. The names serve as folder and log file names too, which is how
    // requestsOf finds the log of a site.
    static constexpr const char* kNames[] = {"digest", "basic", "binary", "missing", "otherName"};
    return kNames[static_cast<int>(site)];
}

struct Outcome {
    // Counted rather than flagged, so that a callback that runs twice can be told from one that
    // runs once.
    int calls = 0;
    bool onCallingThread = false;
    std::optional<Value> propertyList;
    std::optional<Error> error;
};

/// Fetches from `host` and runs the main loop until the callback has run.
Outcome fetch(const std::string& host, const std::string& user, const std::string& password) {
    // Shared with the callback, which may still run after the deadline has passed and this
    // function has returned.
    auto outcome = std::make_shared<Outcome>();
    const Result<void> started = CVAccountsConfigGetProfiles(
        host, user, password, [outcome](std::optional<Value> list, std::optional<Error> error) {
            ++outcome->calls;
            outcome->onCallingThread = RunLoop::main().isCurrent();
            outcome->propertyList = std::move(list);
            outcome->error = std::move(error);
        });
    // An EXPECT and not an ASSERT, because gtest's fatal checks return without a value and this
    // function has to return an outcome.
    EXPECT_TRUE(started) << started.error().description();
    // If no callback comes within the bound, calls stays 0 and the test fails on that instead of
    // hanging.
    const auto deadline = currentClock().now() + std::chrono::seconds(30);
    RunLoop::main().runUntil([&] { return outcome->calls > 0; }, kDefaultRunLoopMode, deadline);
    // A second call would come soon after the first.
    RunLoop::main().runUntil([] { return false; }, kDefaultRunLoopMode,
                             currentClock().now() + std::chrono::milliseconds(100));
    return *outcome;
}

// Gives every test an Apache of its own in a temporary folder. Certificates come first, then the
// configuration that names them, then the server, and the product root once all ports answer.
class AccountsConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Whether a missing server skips or fails the test is up to peerMissingIsFailure. Either
        // way SetUp returns here, and TearDown still runs with no folder and no server.
        if (::access(kApache, X_OK) != 0) {
            if (testing::peerMissingIsFailure()) FAIL() << "Apache httpd is missing";
            GTEST_SKIP() << "Apache httpd is missing";
        }
        std::string pattern = (fs::temp_directory_path() / "corvane-accounts-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in the string itself, so the folder
        // is taken from the pattern only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // mkdtemp makes a folder that only its owner can enter. All bits without the two write
        // bits is 0755, which lets the server's user walk in.
        fs::permissions(folder_, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
        certificates_ = test::TestCertificates::make(folder_ / "root");
        writeSites();
        // With -X Apache runs as a single process that does not detach, so the child started here
        // is the server itself and its exit can be noticed below.
        apache_ = std::make_unique<test::ChildProgram>(
            kApache, std::vector<std::string>{"-X", "-f", (folder_ / "httpd.conf").string()});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Every site must accept before a test starts. A server that has quit, or 20 seconds
        // without success, ends the wait with what the server wrote to its error output.
        while (!std::all_of(std::begin(kSites), std::end(kSites), [&](Site site) { return accepts(port(site)); })) {
            ASSERT_TRUE(apache_->isRunning()) << apache_->errors();
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << apache_->errors();
            RunLoop::main().runOnce(kDefaultRunLoopMode, currentClock().now() + std::chrono::milliseconds(10));
        }
        // The client now takes its trusted authority from the folder in which the server's
        // certificates were made.
        setProductRoot(folder_ / "root");
    }

    void TearDown() override {
        // The root is a setting of the whole process, so it is put back before the next test.
        setProductRoot({});
        // The server goes first because its logs and its pid file are in the folder that is
        // removed next.
        apache_.reset();
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    std::uint16_t port(Site site) const { return ports_.at(static_cast<std::size_t>(site)); }
    // The name is localhost and not the numeric address, since the client compares it with the
    // name in the certificate.
    std::string host(Site site) const { return "localhost:" + std::to_string(port(site)); }

    /// The requests that `site` has logged, once it has logged at least `atLeast`.
    std::vector<std::string> requestsOf(Site site, std::size_t atLeast) const {
        // Apache may log a request slightly after the client has its answer, so the file is read
        // again from the start every 10 milliseconds. After 5 seconds the lines found so far are
        // returned, and the caller's count check fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            std::ifstream log(folder_ / (std::string(nameOf(site)) + ".log"));
            std::vector<std::string> lines;
            for (std::string line; std::getline(log, line);) lines.push_back(line);
            if (lines.size() >= atLeast || std::chrono::steady_clock::now() > deadline) return lines;
            RunLoop::main().runOnce(kDefaultRunLoopMode, currentClock().now() + std::chrono::milliseconds(10));
        }
    }

private:
    void writeSites() {
        // The same realm goes into the user file and into AuthName. A digest hash covers user,
        // realm and password together, so with two different realms the right password would be
        // refused.
        const std::string realm = "Templates";
        write(folder_ / "users.digest",
              "ann:" + realm + ":" + hex(md5(bytesOf("ann:" + realm + ":ann-secret"))) + "\n");
        // No users at all: the Basic site is there to send its challenge, and its test expects no
        // answer to it.
        write(folder_ / "users.basic", "");
        const Dictionary templates{{"com.tarvik.corvane.mail", Dictionary{{"server", Value("mail.example.test")}}}};
        const Bytes xml = writePropertyList(templates, PropertyListFormat::Xml).value();
        const Bytes binary =
            writePropertyList(Array{Value("com.tarvik.corvane.calendar")}, PropertyListFormat::Binary).value();
        std::ostringstream conf;
        // The pid file and the lock files are placed in the test's folder, so the server does not
        // need the system's own run directories.
        conf << "ServerRoot " << folder_.string() << "\nPidFile " << (folder_ / "httpd.pid").string()
             << "\nMutex file:" << folder_.string() << " default\n";
        // Both names in a LoadModule line come from the short one: "ssl" gives ssl_module and
        // mod_ssl.so.
        for (const char* module : {"mpm_prefork", "authz_core", "authn_core", "authn_file", "authz_user", "auth_digest",
                                   "auth_basic", "dir", "ssl"})
            conf << "LoadModule " << module << "_module " << kModules << "/mod_" << module << ".so\n";
        // The log format is the request line followed by the final status, and the digest test
        // compares such lines word for word. DirectoryIndex is what turns a request for the folder
        // "api/" into its index.plist.
        conf << "User nobody\nGroup nogroup\nServerName localhost\nErrorLog /dev/stderr\nLogLevel error\n"
             << "KeepAlive Off\n"  // one process serves every site, one connection at a time
             << "LogFormat \"%r %>s\" plain\nDirectoryIndex index.plist\n";
        for (const Site site : kSites) {
            const std::uint16_t sitePort = freePort();
            ports_.push_back(sitePort);
            const fs::path documents = folder_ / nameOf(site);
            fs::create_directories(documents);
            // The missing site still has its document folder, so Apache starts normally and
            // answers 404 for the service path.
            if (site != Site::missing)
                write(documents / kServicePath / "index.plist", site == Site::binary
                                                                    ? std::string(binary.begin(), binary.end())
                                                                    : std::string(xml.begin(), xml.end()));
            // The one difference of the otherName site: it serves the same content with a
            // certificate that does not name localhost.
            const auto& certificate = site == Site::otherName ? certificates_.otherName : certificates_.server;
            conf << "Listen 127.0.0.1:" << sitePort << "\n<VirtualHost 127.0.0.1:" << sitePort << ">\n"
                 << "SSLEngine on\nSSLCertificateFile " << certificate.certificate.string()
                 << "\nSSLCertificateKeyFile " << certificate.privateKey.string() << "\nDocumentRoot "
                 << documents.string() << "\nCustomLog " << (folder_ / (std::string(nameOf(site)) + ".log")).string()
                 << " plain\n";
            // The login applies to the service path alone, and the three sites without such a
            // block serve their files to anyone.
            if (site == Site::digest)
                conf << "<Location /AccountsConfigService/>\nAuthType Digest\nAuthName \"" << realm
                     << "\"\nAuthDigestProvider file\nAuthUserFile " << (folder_ / "users.digest").string()
                     << "\nRequire valid-user\n</Location>\n";
            if (site == Site::basic)
                conf << "<Location /AccountsConfigService/>\nAuthType Basic\nAuthName \"" << realm
                     << "\"\nAuthBasicProvider file\nAuthUserFile " << (folder_ / "users.basic").string()
                     << "\nRequire valid-user\n</Location>\n";
            conf << "</VirtualHost>\n";
        }
        // Folders made so far, those of the certificates included, get mode 0755 whatever the
        // umask was. The walk starts below folder_ itself, whose mode SetUp has already set.
        for (auto entry = fs::recursive_directory_iterator(folder_); entry != fs::recursive_directory_iterator();
             ++entry)
            if (entry->is_directory())
                fs::permissions(entry->path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                   fs::perms::others_read | fs::perms::others_exec);
        // Written last, when the text has all the sites and their ports, and before SetUp starts
        // the server with it.
        write(folder_ / "httpd.conf", conf.str());
    }

    static Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

    fs::path folder_;
    test::TestCertificates certificates_;
    std::vector<std::uint16_t> ports_;
    std::unique_ptr<test::ChildProgram> apache_;
};

TEST_F(AccountsConfigTest, FetchesTheTemplatesThroughADigestChallengeOnTheCallingThread) {
    const Outcome outcome = fetch(host(Site::digest), "ann", "ann-secret");
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.onCallingThread);
    ASSERT_TRUE(outcome.propertyList && outcome.propertyList->dictionary());
    EXPECT_TRUE(outcome.propertyList->dictionary()->contains("com.tarvik.corvane.mail"));
    // A Digest answer needs the nonce from the server's challenge, so the first request goes
    // without credentials and gets 401, and the second gets 200.
    const auto requests = requestsOf(Site::digest, 2);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "GET /AccountsConfigService/api/?req=getTemplatesForUser HTTP/1.1 401");
    EXPECT_EQ(requests[1], "GET /AccountsConfigService/api/?req=getTemplatesForUser HTTP/1.1 200");
}

TEST_F(AccountsConfigTest, ReadsABinaryPropertyList) {
    const Outcome outcome = fetch(host(Site::binary), "ann", "ann-secret");
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    // This site serves an array with another name in it, so the result cannot have come from the
    // XML list, and the top level need not be a dictionary.
    EXPECT_EQ(outcome.propertyList, Value(Array{Value("com.tarvik.corvane.calendar")}));
}

TEST_F(AccountsConfigTest, FailuresReachTheCallbackOnce) {
    struct Case {
        const char* what;
        Site site;
        const char* password;
        std::string_view domain;
        std::optional<std::int64_t> code;  ///< none: any code of the domain
        // Zero means that the log is not looked at, as in the certificate case, where the
        // connection fails before a request.
        std::size_t requests;
    };
    // The wrong password gives two requests: one challenged, one answered and refused, and then
    // the client stops. The Basic challenge ends after one request with an error from the client's
    // own domain and not an HTTP 401.
    const Case cases[] = {
        {"a wrong password, after one retry", Site::digest, "wrong", kCVAccountsConfigHttpErrorDomain, 401, 2},
        {"a Basic challenge, never answered", Site::basic, "ann-secret", kCVAccountsConfigAuthErrorDomain,
         kCVAccountsConfigUnsupportedSchemeError, 1},
        {"no service", Site::missing, "ann-secret", kCVAccountsConfigHttpErrorDomain, 404, 1},
        {"a certificate for another host", Site::otherName, "ann-secret", kUrlErrorDomain, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = fetch(host(c.site), "ann", c.password);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_FALSE(outcome.propertyList);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain(), c.domain);
        if (c.code) {
            EXPECT_EQ(outcome.error->code(), *c.code);
        }
        if (c.requests > 0) {
            // Each case has a site of its own and each test a new folder, so the log holds the
            // requests of this case alone.
            EXPECT_EQ(requestsOf(c.site, c.requests).size(), c.requests);
        }
    }
}

TEST_F(AccountsConfigTest, RefusesAServerThatTheSystemDoesNotTrust) {
    const fs::path otherRoot = fs::path(::testing::TempDir()) / "corvane-accounts-untrusted";
    test::TestCertificates::make(otherRoot);  // another authority, which did not sign the server
    // The running server keeps its certificate from the first authority, while the client now
    // trusts only the second.
    setProductRoot(otherRoot);
    const Outcome outcome = fetch(host(Site::digest), "ann", "ann-secret");
    // Outside the fixture's folder, so TearDown would not remove it. It goes before the first
    // ASSERT, which could leave the test early.
    fs::remove_all(otherRoot);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), kUrlErrorDomain);
    EXPECT_TRUE(outcome.error->userInfo().contains(std::string(kUrlErrorPeerCertificateKey)));
}

/// A KDC, and a TLS server for "localhost" that asks for Negotiate and accepts bea's tokens. In
/// `refuseEveryToken` mode it answers 401 to a token it has accepted.
class AccountsConfigNegotiate : public ::testing::Test {
protected:
    // The KDC comes first because the certificates are put in its folder, and the TLS server last
    // because it needs the certificates.
    void SetUp() override {
        std::string whyNot;
        kdc_ = testing::KdcPeer::start(whyNot);
        if (!kdc_) {
            if (testing::peerMissingIsFailure()) FAIL() << whyNot;
            GTEST_SKIP() << whyNot;
        }
        certificates_ = test::TestCertificates::make(kdc_->folder / "root");
        setProductRoot(kdc_->folder / "root");
        const Bytes xml =
            writePropertyList(Dictionary{{"com.tarvik.corvane.ldap", Value(true)}}, PropertyListFormat::Xml).value();
        https_ = std::make_unique<testing::LoopbackHttps>(
            certificates_.server.certificate, certificates_.server.privateKey,
            [this, body = std::string(xml.begin(), xml.end())](const testing::LoopbackHttps::Request& request) {
                // The lock covers what the handler shares with the test body: the list of
                // requests, the user name and the refusal switch.
                const std::lock_guard lock(mutex_);
                requests_.push_back(request);
                // A new authenticator for each request, so nothing carries over from one token to
                // the next.
                auto server = serverNegotiateAuthenticator();
                server->generateInitialResponse();
                std::string answer;
                // The order matters: a request without a token is turned away before validation,
                // and the refusal switch is looked at last, so in that mode the token has been
                // accepted before the 401 goes out.
                if (!request.authorization || !server->validateChallenge(*request.authorization, &answer) ||
                    refuseEveryToken_)
                    return testing::LoopbackHttps::Reply{.status = 401, .headers = {{"WWW-Authenticate", "Negotiate"}}};
                user_ = server->userName().value_or("");
                // The success reply carries the authenticator's answer to the client's token in
                // the same header that carried the challenge.
                return testing::LoopbackHttps::Reply{
                    .status = 200, .headers = {{"WWW-Authenticate", answer}}, .body = body};
            });
        ASSERT_GT(https_->port(), 0);
    }

    void TearDown() override {
        // The handler uses the mutex and the members below it, which are destroyed before https_
        // as they are declared after it. The server therefore has to be stopped here and not left
        // to the destructor.
        https_.reset();
        setProductRoot({});
    }

    std::string host() const { return "localhost:" + std::to_string(https_->port()); }

    std::unique_ptr<testing::KdcPeer> kdc_;
    test::TestCertificates certificates_;
    std::unique_ptr<testing::LoopbackHttps> https_;
    std::mutex mutex_;
    std::vector<testing::LoopbackHttps::Request> requests_;
    std::string user_;
    bool refuseEveryToken_ = false;
};

TEST_F(AccountsConfigNegotiate, AnswersTheChallengeWithTheGivenPasswordOnce) {
    const Outcome outcome = fetch(host(), testing::KdcPeer::kPasswordUser, testing::KdcPeer::kPasswordUserSecret);
    ASSERT_FALSE(outcome.error) << outcome.error->description();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.propertyList, Value(Dictionary{{"com.tarvik.corvane.ldap", Value(true)}}));
    const std::lock_guard lock(mutex_);
    // One request without a token, which is challenged, and one with it. The accepted token yields
    // the full principal, user and realm joined by an at sign.
    ASSERT_EQ(requests_.size(), 2u);
    EXPECT_EQ(requests_[0].path, "/AccountsConfigService/api/?req=getTemplatesForUser");
    EXPECT_FALSE(requests_[0].authorization);
    ASSERT_TRUE(requests_[1].authorization);
    EXPECT_TRUE(requests_[1].authorization->starts_with("Negotiate "));
    EXPECT_EQ(user_, std::string(testing::KdcPeer::kPasswordUser) + "@" + testing::KdcPeer::kRealm);
    // The password's tickets stayed with the request: the process's credential cache was not made.
    EXPECT_FALSE(fs::exists(kdc_->folder / "ccache"));
}

TEST_F(AccountsConfigNegotiate, FailuresReachTheCallbackOnce) {
    struct Case {
        const char* what;
        const char* user;
        const char* password;
        bool refuseEveryToken;
        std::string_view domain;
        std::optional<std::int64_t> code;  ///< none: any code of the domain
        std::size_t requests;
    };
    // In the first two cases the KDC gives no ticket, so no token exists and the server sees only
    // the first request. In the third the token is sent and refused, and the client does not try
    // again.
    const Case cases[] = {
        {"a wrong password, refused by the KDC", "bea", "wrong", false, kCVAccountsConfigAuthErrorDomain, std::nullopt,
         1},
        {"an unknown user", "nobody", "bea-secret", false, kCVAccountsConfigAuthErrorDomain, std::nullopt, 1},
        {"a token that the server refuses", "bea", "bea-secret", true, kCVAccountsConfigHttpErrorDomain, 401, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Held only for this block. If it were still held during the fetch, the handler would
            // wait for it and the fetch would run into its deadline. Clearing the list lets each
            // case count from zero.
            const std::lock_guard lock(mutex_);
            requests_.clear();
            refuseEveryToken_ = c.refuseEveryToken;
        }
        const Outcome outcome = fetch(host(), c.user, c.password);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_FALSE(outcome.propertyList);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain(), c.domain);
        if (c.code) {
            EXPECT_EQ(outcome.error->code(), *c.code);
        } else {
            // Without a fixed code, the case checks the cause instead: the error has to wrap the
            // major status from the Negotiate layer.
            ASSERT_TRUE(outcome.error->underlying());
            EXPECT_EQ(outcome.error->underlying()->domain(), CVNegotiateUtilitiesMajorStatusDomain);
        }
        const std::lock_guard lock(mutex_);
        EXPECT_EQ(requests_.size(), c.requests);
    }
}

TEST(AccountsConfig, AHostThatWouldReachIntoTheUrlIsRefusedAtOnce) {
    for (const std::string host : {"evil.test/other?", "ann@evil.test", "evil.test?req=x", "evil.test#x", "", "a b",
                                   "evil.test:99999", "evil.test:1:2", "[::1", "evil.test\r\nX: y", "[::1]x"}) {
        SCOPED_TRACE(host);
        int calls = 0;
        std::optional<Error> heard;
        const Result<void> started =
            CVAccountsConfigGetProfiles(host, "ann", "secret", [&](std::optional<Value>, std::optional<Error> error) {
                ++calls;
                heard = std::move(error);
            });
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().domain(), kPosixErrorDomain);
        EXPECT_EQ(started.error().code(), EINVAL);
        // The main loop has not run since the call, so the callback was called before the function
        // returned. That is also why it may hold local variables by reference.
        EXPECT_EQ(calls, 1);
        // The caller hears the same error twice, from the callback and as the return value.
        EXPECT_EQ(heard, started.error());
    }
}

TEST(AccountsConfig, WithoutACallbackNothingStarts) {
    const Result<void> started = CVAccountsConfigGetProfiles("localhost", "ann", "secret", {});
    // With nobody to call back, the return value is the only place where the error can appear.
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().domain(), kOSStatusErrorDomain);
    EXPECT_EQ(started.error().code(), kCVAccountsConfigParameterError);
    EXPECT_EQ(CVAccountsConfigCopyLumoNames(), std::vector<std::string>{"_AcctsCfgSrvc._tcp"});
}

}  // namespace
}  // namespace corvane
