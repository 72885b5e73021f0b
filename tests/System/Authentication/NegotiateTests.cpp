/*
 * Runs Negotiate logins against a Kerberos KDC started for the test, first with the library's
 * client and server passing tokens directly, then with curl over HTTP. The client turns the bare
 * "Negotiate" challenge into a token, the server checks it and returns an answer, and the client
 * checks that answer to complete the mutual proof. The client object must therefore live from its
 * first token to the answer, while a new server authenticator is made for each token.
 */
#include <CorvaneFoundation/System/Authentication/CVAuthenticatorFactory.h>
#include <CorvaneFoundation/System/Authentication/CVNegotiateAuthenticator.h>

#include "System/Authentication/AuthenticationPeers.h"
#include "support/KdcPeer.h"
#include "support/PythonPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

namespace corvane {
namespace {

constexpr const char* kService = "HTTP/localhost@CORVANE.TEST";
constexpr const char* kUser = "ann@CORVANE.TEST";

using testing::KdcPeer;

class Negotiate : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        // A new KDC for each test, held by the fixture until the test ends.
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
        // Not yet a success: the server still has to prove itself with its answer.
        EXPECT_EQ(client->status(), CVAuthenticatorStatusContinue);
        return token;
    }

    // A server authenticator that has already sent its bare challenge, the state in which each
    // test hands it a token.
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
    // Nobody told the server this name; it comes out of the client's token.
    EXPECT_EQ(server->userName(), kUser);
    EXPECT_EQ(server->serviceName(), kService);
    ASSERT_TRUE(answer.starts_with("Negotiate ")) << answer;

    // The client reaches success only here, after the server's answer has passed its check.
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

    // The first entry was accepted a moment ago, so its refusal by a new authenticator shows that
    // replays are noticed beyond the life of one object. The next two carry no token,
    // "!!notbase64" cannot be decoded, and "AAAA" decodes to three zero bytes, which form no
    // token.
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
    // The client from the top is still waiting, since the answer in `answer` was never passed to
    // it. It gets an answer made for another client's token instead.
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
    // With no name set, the client cannot report one until the exchange is complete. After the
    // server's answer it names the user of the cached credential.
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
    // The failure comes on the client's side, before any server takes part, and the token must
    // stay untouched.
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
    // Written on the server's thread, read here once curl has ended: the kernel's ordering through the
    // socket is invisible to the thread sanitizer, so the lock states it.
    std::mutex userLock;
    std::string user;
    testing::LoopbackHttpServer http([&](const testing::LoopbackHttpServer::Request& request) {
        // A new authenticator for each request is enough, because curl's one token completes the
        // server's side in a single step. The first request has no Authorization header and gets
        // the bare challenge.
        auto server = challengedServer();
        std::string answer;
        if (!request.authorization || !server->validateChallenge(*request.authorization, &answer))
            return testing::LoopbackHttpServer::Reply{.status = 401, .headers = {"WWW-Authenticate: Negotiate"}};
        const std::lock_guard lock(userLock);
        user = server->userName().value_or("");
        // The server's proof travels in the same header as the challenge, here on the successful
        // reply.
        return testing::LoopbackHttpServer::Reply{.status = 200, .headers = {"WWW-Authenticate: " + answer}};
    });
    std::string output;
    // "-u :" gives an empty name and password, which makes curl use the credential that logIn()
    // cached.
    ASSERT_EQ(testing::runTool({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20",
                                "--negotiate", "-u", ":", "http://localhost:" + std::to_string(http.port()) + "/"},
                               &output),
              0);
    EXPECT_EQ(output, "200");
    const std::lock_guard lock(userLock);
    EXPECT_EQ(user, kUser);
}

}  // namespace
}  // namespace corvane
