#include <CorvaneFoundation/System/Authentication/CVAuthenticatorFactory.h>
#include <CorvaneFoundation/System/Authentication/CVNegotiateAuthenticator.h>

#include "System/Authentication/AuthenticationPeers.h"
#include "support/PythonPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kService = "HTTP/localhost@CORVANE.TEST";
constexpr const char* kUser = "ann@CORVANE.TEST";

/// A real MIT KDC for the realm CORVANE.TEST on a free loopback port, with the service
/// HTTP/localhost (its keys in the acceptor keytab) and the user ann (keys in the client keytab).
/// The process's Kerberos settings point at it while it lives.
class KdcPeer {
public:
    static std::unique_ptr<KdcPeer> start(std::string& whyNot) {
        for (const char* tool : {"/usr/sbin/krb5kdc", "/usr/sbin/kdb5_util", "/usr/sbin/kadmin.local"}) {
            if (!fs::exists(tool)) {
                whyNot = std::string(tool) + " is missing (krb5-kdc, krb5-admin-server)";
                return nullptr;
            }
        }
        std::unique_ptr<KdcPeer> peer(new KdcPeer);
        std::string pattern = (fs::temp_directory_path() / "corvane-kdc-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return nullptr;
        peer->folder = pattern;
        const std::string dir = pattern;
        const int port = testing::freeLoopbackPort();
        std::ofstream(peer->folder / "krb5.conf")
            << "[libdefaults]\n default_realm = CORVANE.TEST\n dns_lookup_kdc = false\n dns_lookup_realm = false\n"
            << " rdns = false\n dns_canonicalize_hostname = false\n udp_preference_limit = 1\n"
            << "[realms]\n CORVANE.TEST = {\n  kdc = 127.0.0.1:" << port << "\n }\n"
            << "[domain_realm]\n localhost = CORVANE.TEST\n";
        std::ofstream(peer->folder / "kdc.conf")
            << "[kdcdefaults]\n kdc_ports = " << port << "\n kdc_tcp_ports = " << port << "\n"
            << "[realms]\n CORVANE.TEST = {\n  database_name = " << dir << "/principal\n  key_stash_file = " << dir
            << "/stash\n  acl_file = " << dir << "/kadm5.acl\n }\n[logging]\n kdc = FILE:" << dir << "/kdc.log\n";
        std::ofstream(peer->folder / "kadm5.acl") << "";
        fs::create_directories(peer->folder / "rcache");
        peer->setEnvironment("KRB5_CONFIG", dir + "/krb5.conf");
        peer->setEnvironment("KRB5_KDC_PROFILE", dir + "/kdc.conf");
        peer->setEnvironment("KRB5CCNAME", "FILE:" + dir + "/ccache");
        peer->setEnvironment("KRB5_KTNAME", "FILE:" + dir + "/http.keytab");
        peer->setEnvironment("KRB5_CLIENT_KTNAME", "FILE:" + dir + "/client.keytab");
        peer->setEnvironment("KRB5RCACHEDIR", dir + "/rcache");
        std::string output;
        const std::vector<std::vector<std::string>> steps = {
            {"/usr/sbin/kdb5_util", "create", "-s", "-r", "CORVANE.TEST", "-P", "master-secret"},
            {"/usr/sbin/kadmin.local", "-r", "CORVANE.TEST", "-q", "addprinc -randkey HTTP/localhost"},
            {"/usr/sbin/kadmin.local", "-r", "CORVANE.TEST", "-q", "ktadd -k " + dir + "/http.keytab HTTP/localhost"},
            {"/usr/sbin/kadmin.local", "-r", "CORVANE.TEST", "-q", "addprinc -randkey ann"},
            {"/usr/sbin/kadmin.local", "-r", "CORVANE.TEST", "-q", "ktadd -k " + dir + "/client.keytab ann"},
        };
        for (const auto& step : steps) {
            if (testing::runTool(step, &output) != 0) {
                whyNot = step[0] + " failed: " + output;
                return nullptr;
            }
        }
        peer->kdc_ = std::make_unique<testing::SpawnedPeer>(std::vector<std::string>{"/usr/sbin/krb5kdc", "-n"},
                                                            peer->folder / "krb5kdc.out");
        if (!peer->kdc_->waitForPort(port)) {
            whyNot = "krb5kdc did not start";
            return nullptr;
        }
        return peer;
    }

    ~KdcPeer() {
        kdc_.reset();
        for (const auto& [name, old] : saved_) {
            if (old)
                setenv(name.c_str(), old->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    /// Fetches ann's ticket into the credential cache, as a user's login would.
    bool logIn() const {
        return testing::runTool({"kinit", "-k", "-t", (folder / "client.keytab").string(), "ann"}) == 0;
    }

    fs::path folder;

private:
    KdcPeer() = default;
    void setEnvironment(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::unique_ptr<testing::SpawnedPeer> kdc_;
};

class Negotiate : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        kdc_ = KdcPeer::start(whyNot);
        if (!kdc_) {
            CORVANE_PEER_MISSING(whyNot);
        }
    }

    /// A client's first token for ann, the client kept for the rest of the exchange.
    std::string firstToken(std::shared_ptr<CVAuthenticator>& client, const char* user = kUser) {
        client = clientNegotiateAuthenticator();
        client->setServiceName(kService);
        client->setUserName(user);
        std::string token;
        EXPECT_TRUE(client->validateChallenge("Negotiate", &token));
        EXPECT_EQ(client->status(), CVAuthenticatorStatusContinue);
        return token;
    }

    static std::shared_ptr<CVAuthenticator> challengedServer() {
        auto server = serverNegotiateAuthenticator();
        EXPECT_EQ(server->generateInitialResponse(), "Negotiate");
        return server;
    }

    std::unique_ptr<KdcPeer> kdc_;
};

TEST_F(Negotiate, ClientAndServerAuthenticateEachOtherThroughTheKdc) {
    std::shared_ptr<CVAuthenticator> client;
    const std::string token = firstToken(client);
    ASSERT_TRUE(token.starts_with("Negotiate ")) << token;
    EXPECT_EQ(client->serviceName(), kService);
    EXPECT_EQ(client->userName(), kUser);

    auto server = challengedServer();
    std::string answer;
    ASSERT_TRUE(server->validateChallenge(token, &answer))
        << (server->error() ? server->error()->description() : "no error");
    EXPECT_EQ(server->status(), CVAuthenticatorStatusSucceed);
    EXPECT_EQ(server->userName(), kUser);
    EXPECT_EQ(server->serviceName(), kService);
    ASSERT_TRUE(answer.starts_with("Negotiate ")) << answer;

    ASSERT_TRUE(client->validateChallenge(answer));
    EXPECT_EQ(client->status(), CVAuthenticatorStatusSucceed);
    EXPECT_EQ(client->userName(), kUser);
}

TEST_F(Negotiate, RefusesEmptyReplayedAndForgedTokens) {
    std::shared_ptr<CVAuthenticator> client;
    const std::string token = firstToken(client);
    auto first = challengedServer();
    std::string answer;
    ASSERT_TRUE(first->validateChallenge(token, &answer));

    for (const std::string& refused : {token, std::string("Negotiate "), std::string("Negotiate"),
                                       std::string("Negotiate !!notbase64"), std::string("Negotiate AAAA")}) {
        auto server = challengedServer();
        EXPECT_FALSE(server->validateChallenge(refused)) << refused;
        EXPECT_EQ(server->status(), CVAuthenticatorStatusFail);
        EXPECT_TRUE(server->error()) << refused;
    }

    // The answer of another exchange does not prove this one.
    std::shared_ptr<CVAuthenticator> other;
    const std::string otherToken = firstToken(other);
    auto otherServer = challengedServer();
    std::string otherAnswer;
    ASSERT_TRUE(otherServer->validateChallenge(otherToken, &otherAnswer));
    EXPECT_FALSE(client->validateChallenge(otherAnswer));
    EXPECT_EQ(client->status(), CVAuthenticatorStatusFail);
    ASSERT_TRUE(client->error());
    EXPECT_EQ(client->error()->domain(), CVNegotiateUtilitiesMajorStatusDomain);
}

TEST_F(Negotiate, WithoutAUserNameTheClientUsesTheCachedCredential) {
    ASSERT_TRUE(kdc_->logIn());
    auto client = clientNegotiateAuthenticator();
    client->setServiceName(kService);
    std::string token, answer;
    ASSERT_TRUE(client->validateChallenge("Negotiate", &token));
    EXPECT_FALSE(client->userName());
    auto server = challengedServer();
    ASSERT_TRUE(server->validateChallenge(token, &answer));
    EXPECT_EQ(server->userName(), kUser);
    ASSERT_TRUE(client->validateChallenge(answer));
    EXPECT_EQ(client->userName(), kUser);
}

TEST_F(Negotiate, AnUnknownUserGetsNoToken) {
    auto client = clientNegotiateAuthenticator();
    client->setServiceName(kService);
    client->setUserName("nobody@CORVANE.TEST");
    std::string token;
    EXPECT_FALSE(client->validateChallenge("Negotiate", &token));
    EXPECT_TRUE(token.empty());
    EXPECT_EQ(client->status(), CVAuthenticatorStatusFail);
    EXPECT_TRUE(client->error());
}

TEST_F(Negotiate, CurlLogsInToOurServer) {
    if (testing::runTool({"curl", "--version"}) != 0) {
        CORVANE_PEER_MISSING("curl is missing");
    }
    ASSERT_TRUE(kdc_->logIn());
    std::string user;
    testing::LoopbackHttpServer http([&](const testing::LoopbackHttpServer::Request& request) {
        auto server = challengedServer();
        std::string answer;
        if (!request.authorization || !server->validateChallenge(*request.authorization, &answer))
            return testing::LoopbackHttpServer::Reply{.status = 401, .headers = {"WWW-Authenticate: Negotiate"}};
        user = server->userName().value_or("");
        return testing::LoopbackHttpServer::Reply{.status = 200, .headers = {"WWW-Authenticate: " + answer}};
    });
    std::string output;
    ASSERT_EQ(testing::runTool({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20",
                                "--negotiate", "-u", ":", "http://localhost:" + std::to_string(http.port()) + "/"},
                               &output),
              0);
    EXPECT_EQ(output, "200");
    EXPECT_EQ(user, kUser);
}

}  // namespace
}  // namespace corvane
