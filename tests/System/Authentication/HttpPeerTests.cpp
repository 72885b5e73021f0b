/*
 * Tests Basic and Digest logins over real HTTP in both directions: curl against servers built on
 * the library's authenticators, and the library's client authenticators against an Apache httpd.
 * In the first direction a loopback server answers each request with a challenge or a verdict, and
 * the status that curl prints is the result. In the second a temporary Apache is configured,
 * started and later removed, while the test makes the two requests of a login itself. Each
 * direction needs an outside program, and a missing one is reported through CORVANE_PEER_MISSING
 * before any login is tried.
 */
#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/System/Authentication/CVAuthenticatorFactory.h>
#include <CorvaneFoundation/System/Authentication/CVDigestAuthenticator.h>

#include "System/Authentication/AuthenticationPeers.h"
#include "System/Authentication/AuthenticationText.h"
#include "support/PythonPeer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::AuthenticationRoot;
using testing::LoopbackHttpServer;

/// The status that curl reports for one request with `options`.
int curlStatus(std::vector<std::string> options, int port, const std::string& path) {
    // The body is thrown away and -w prints the status code, so the whole output is a number such
    // as "401". --max-time ends a request that gets no answer.
    std::vector<std::string> argv{"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("http://127.0.0.1:" + std::to_string(port) + path);
    std::string output;
    // curl exits with zero for a 401 too, so a non-zero exit means that the transfer itself
    // failed. -1 matches no expected status.
    if (testing::runTool(argv, &output) != 0) return -1;
    return std::atoi(output.c_str());
}

/// A loopback server that guards every page with one scheme: Basic, or Digest of `variant`. Each
/// challenge is answered by the authenticator that made it, and only once.
class GuardedServer {
public:
    GuardedServer(std::int64_t type, std::int64_t variant)
        : type_(type), variant_(variant), http_([this](const LoopbackHttpServer::Request& r) { return handle(r); }) {}
    int port() const { return http_.port(); }

private:
    LoopbackHttpServer::Reply handle(const LoopbackHttpServer::Request& request) {
        // Held for the whole request, because pending_ is shared between requests. challenge()
        // changes pending_ under this same lock and must not take it again, as std::mutex is not
        // recursive.
        std::lock_guard guard(mutex_);
        if (!request.authorization) return challenge(request);
        std::shared_ptr<CVAuthenticator> server;
        // A Basic answer depends on nothing in the challenge, so a new authenticator can judge it.
        // A Digest answer must go back to the authenticator that made its nonce.
        if (type_ == CVAuthenticatorTypeBasic) {
            server = serverBasicAuthenticator();
        } else if (auto nonce = CVDigestUtilitiesGetNonceFromDigestChallenge(*request.authorization)) {
            // An unknown or already used nonce leaves server null, which leads to a new challenge
            // below.
            if (auto found = pending_.find(*nonce); found != pending_.end()) {
                server = found->second;
                // Removed before the answer is checked, so that a failed try uses up the nonce
                // just as a good one does.
                pending_.erase(found);
            }
        }
        std::string proof;
        if (!server || !server->validateChallenge(*request.authorization, &proof)) return challenge(request);
        LoopbackHttpServer::Reply reply{.status = 200, .headers = {}};
        // The Authentication-Info header carries bare parameters, so the scheme prefix is taken
        // off the proof. An empty proof adds no header.
        if (!proof.empty()) reply.headers.push_back("Authentication-Info: " + CVDigestUtilitiesRemovePrefix(proof));
        return reply;
    }

    LoopbackHttpServer::Reply challenge(const LoopbackHttpServer::Request& request) {
        auto server = CVAuthenticator::authenticatorWithType(type_, variant_, CVAuthenticatorRoleServer);
        server->setRealm(AuthenticationRoot::realm);
        // The request method is part of the Digest hash, so the authenticator must know it before
        // the answer comes in.
        server->setMethod(request.method);
        auto text = server->generateInitialResponse();
        if (!text) return {.status = 500, .headers = {}};
        // The nonce is read after generateInitialResponse() and becomes the key under which
        // handle() finds this authenticator again.
        if (type_ == CVAuthenticatorTypeDigest) pending_[*server->nonce()] = server;
        return {.status = 401, .headers = {"WWW-Authenticate: " + *text}};
    }

    std::int64_t type_;
    std::int64_t variant_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<CVAuthenticator>> pending_;
    // Declared last so that the lock and the map exist before the first request can arrive, and so
    // that the server is destroyed before them.
    LoopbackHttpServer http_;
};

class HttpPeers : public testing::WithAuthenticationRoot {
protected:
    void SetUp() override {
        WithAuthenticationRoot::SetUp();
        // The base SetUp may already have skipped the test, in which case curl is not looked for.
        if (!IsSkipped() && testing::runTool({"curl", "--version"}) != 0) {
            CORVANE_PEER_MISSING("curl is missing");
        }
    }
};

TEST_F(HttpPeers, CurlLogsInToOurBasicAndDigestServers) {
    const struct {
        const char* what;
        std::int64_t type;
        std::int64_t variant;
        const char* flag;
    } servers[] = {
        {"Basic", CVAuthenticatorTypeBasic, CVAuthenticatorVariantAutomatic, "--basic"},
        {"Digest RFC 2069", CVAuthenticatorTypeDigest, CVAuthenticatorVariantDigestRFC2069, "--digest"},
        {"Digest RFC 2617", CVAuthenticatorTypeDigest, CVAuthenticatorVariantDigestRFC2617, "--digest"},
    };
    for (const auto& test : servers) {
        GuardedServer server(test.type, test.variant);
        // Only this login is to succeed. A wrong password, an empty one and two other users must
        // all end in 401.
        EXPECT_EQ(curlStatus({test.flag, "-u", "daemon:daemon-secret"}, server.port(), "/private/"), 200) << test.what;
        EXPECT_EQ(curlStatus({test.flag, "-u", "daemon:wrong"}, server.port(), "/private/"), 401) << test.what;
        EXPECT_EQ(curlStatus({test.flag, "-u", "daemon:"}, server.port(), "/private/"), 401) << test.what;
        EXPECT_EQ(curlStatus({test.flag, "-u", "bin:bin-secret"}, server.port(), "/private/"), 401) << test.what;
        EXPECT_EQ(curlStatus({test.flag, "-u", "nobody-here:x"}, server.port(), "/private/"), 401) << test.what;
        // Without credentials curl makes a single request, so this 401 is the first challenge
        // itself.
        EXPECT_EQ(curlStatus({}, server.port(), "/private/"), 401) << test.what;
    }
}

/// A real Apache httpd with "/basic/" and "/digest/" guarded by its own password files, in which
/// "ann" has the password "ann-secret" in the realm "corvane-test".
class ApachePeer {
public:
    static std::unique_ptr<ApachePeer> start(std::string& whyNot) {
        if (!fs::exists("/usr/sbin/apache2") || !fs::exists("/usr/lib/apache2/modules/mod_auth_digest.so")) {
            whyNot = "Apache httpd is missing (apache2-bin)";
            return nullptr;
        }
        // The constructor is private, out of reach of make_unique. From here on the peer owns
        // whatever is set up, so an early return cleans up through the destructor.
        std::unique_ptr<ApachePeer> peer(new ApachePeer);
        // mkdtemp writes the real name over the six X characters, so it needs a writable string,
        // and pattern holds the folder's path afterwards.
        std::string pattern = (fs::temp_directory_path() / "corvane-apache-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return nullptr;
        peer->folder_ = pattern;
        // mkdtemp gives access to the owner alone. When the test runs as root, Apache's children
        // run as daemon and still have to read the pages and password files here.
        fs::permissions(peer->folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
        for (const char* area : {"basic", "digest"}) {
            fs::create_directories(peer->folder_ / "docs" / area);
            std::ofstream(peer->folder_ / "docs" / area / "page.txt") << "welcome\n";
        }
        // The {SHA} form of a password file holds the base64 text of the raw digest, not of its
        // hex form: 20 bytes become 28 characters.
        const std::string sha1Text = [] {
            const std::string password = "ann-secret";
            const Bytes digest = sha1({reinterpret_cast<const std::uint8_t*>(password.data()), password.size()});
            return base64Text(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
        }();
        std::ofstream(peer->folder_ / "htpasswd") << "ann:{SHA}" << sha1Text << "\n";
        // A htdigest line ends in the MD5 of "user:realm:password" as hex. The realm is hashed in,
        // so it must equal the AuthName in the configuration below.
        const std::string a1 = "ann:corvane-test:ann-secret";
        std::ofstream(peer->folder_ / "htdigest")
            << "ann:corvane-test:" << hexString(md5({reinterpret_cast<const std::uint8_t*>(a1.data()), a1.size()}))
            << "\n";
        peer->port = testing::freeLoopbackPort();
        const std::string dir = peer->folder_.string(), modules = "/usr/lib/apache2/modules/";
        std::ofstream conf(peer->folder_ / "httpd.conf");
        conf << "ServerRoot \"" << dir << "\"\nListen 127.0.0.1:" << peer->port << "\nServerName localhost\n"
             << "PidFile " << dir << "/httpd.pid\nErrorLog " << dir << "/error.log\nDefaultRuntimeDir " << dir << "\n";
        // Each name gives one line: "auth_basic" loads auth_basic_module from mod_auth_basic.so.
        for (const char* module :
             {"mpm_prefork", "authz_core", "authz_user", "authn_core", "authn_file", "auth_basic", "auth_digest"})
            conf << "LoadModule " << module << "_module " << modules << "mod_" << module << ".so\n";
        // Only root can change the user of the child processes, so the lines are left out for
        // anyone else.
        if (geteuid() == 0) conf << "User daemon\nGroup daemon\n";
        conf << "DocumentRoot " << dir << "/docs\n<Directory " << dir << "/docs>\n  Require all granted\n</Directory>\n"
             << "<Location /basic>\n  AuthType Basic\n  AuthName corvane-test\n  AuthBasicProvider file\n"
             << "  AuthUserFile " << dir << "/htpasswd\n  Require valid-user\n</Location>\n"
             << "<Location /digest>\n  AuthType Digest\n  AuthName corvane-test\n  AuthDigestProvider file\n"
             << "  AuthUserFile " << dir << "/htdigest\n  Require valid-user\n</Location>\n";
        // Closing writes out the buffered text, which Apache must find complete when it starts.
        conf.close();
        // -DFOREGROUND keeps Apache from detaching, so the spawned process stays the server
        // itself.
        peer->process_ = std::make_unique<testing::SpawnedPeer>(
            std::vector<std::string>{"/usr/sbin/apache2", "-f", dir + "/httpd.conf", "-DFOREGROUND"},
            peer->folder_ / "apache.log");
        if (!peer->process_->waitForPort(peer->port)) {
            std::ifstream log(peer->folder_ / "apache.log");
            whyNot = "Apache did not start: " + std::string(std::istreambuf_iterator<char>(log), {});
            return nullptr;
        }
        return peer;
    }
    ~ApachePeer() {
        // Apache keeps its logs and pid file in the folder, so the process is let go before the
        // folder is removed. The error code keeps remove_all from throwing out of the destructor.
        process_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    int port = 0;

private:
    ApachePeer() = default;
    fs::path folder_;
    std::unique_ptr<testing::SpawnedPeer> process_;
};

TEST(HttpPeer, OurBasicAndDigestClientsLogInToApache) {
    std::string whyNot;
    auto apache = ApachePeer::start(whyNot);
    if (!apache) {
        CORVANE_PEER_MISSING(whyNot);
    }
    for (const char* password : {"ann-secret", "wrong"}) {
        const bool right = std::string(password) == "ann-secret";
        for (const char* area : {"/basic/page.txt", "/digest/page.txt"}) {
            // The first request has no credentials and serves to fetch Apache's challenge.
            auto first = testing::httpGet(apache->port, area);
            ASSERT_EQ(first.status, 401) << area;
            const std::string challenge = first.headers["www-authenticate"];
            auto client =
                std::string(area).starts_with("/basic") ? clientBasicAuthenticator() : clientDigestAuthenticator();
            client->setUserName("ann");
            client->setPassword(password);
            // Method and path are hashed into a Digest answer, so they must be those of the
            // request that carries it.
            client->setMethod("GET");
            client->setPath(area);
            std::string answer;
            // The client cannot tell that a password is wrong, so it answers in both cases. Only
            // Apache's status for the second request separates them.
            ASSERT_TRUE(client->validateChallenge(challenge, &answer)) << challenge;
            EXPECT_EQ(client->realm(), "corvane-test");
            EXPECT_EQ(testing::httpGet(apache->port, area, answer).status, right ? 200 : 401) << area << " " << answer;
        }
    }
}

}  // namespace
}  // namespace corvane
