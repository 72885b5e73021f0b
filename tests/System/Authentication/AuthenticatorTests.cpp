/*
 * Takes the Basic, Digest and Negotiate authenticators through their exchanges and checks the
 * answers, the status and the user they report. A server opens with generateInitialResponse, the
 * client passes that challenge to validateChallenge, and the resulting answer goes to the server's
 * validateChallenge. Some Digest variants add a last step, in which the server's proof goes back
 * to the client. Tests that check passwords run under an AuthenticationRoot, whose files hold the
 * accounts; the others work on fixed strings.
 */
#include <CorvaneFoundation/Platform/DirectoryTypes.h>
#include <CorvaneFoundation/System/Authentication/CVAuthenticatorFactory.h>
#include <CorvaneFoundation/System/Authentication/CVBasicAuthenticator.h>
#include <CorvaneFoundation/System/Authentication/CVDigestAuthenticator.h>
#include <CorvaneFoundation/System/Authentication/CVNegotiateAuthenticator.h>

#include "System/Authentication/AuthenticationPeers.h"
#include "System/Authentication/AuthenticationText.h"
#include "support/PythonPeer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

using testing::AuthenticationRoot;

// The credentials are encoded unchecked, so a case can pass text without a colon.
std::string basic(std::string_view credentials) {
    return "Basic " + base64Text(credentials);
}

TEST(Authenticator, TheFactoryMakesOneClassForEachScheme) {
    // Both the None type and 4, a type the factory does not serve, give a null pointer and not an
    // object that fails later.
    EXPECT_FALSE(CVAuthenticator::authenticatorWithType(CVAuthenticatorTypeNone, 0, CVAuthenticatorRoleServer));
    EXPECT_FALSE(CVAuthenticator::authenticatorWithType(4, 0, CVAuthenticatorRoleServer));
    EXPECT_TRUE(std::dynamic_pointer_cast<CVBasicAuthenticator>(serverBasicAuthenticator()));
    EXPECT_TRUE(std::dynamic_pointer_cast<CVDigestAuthenticator>(clientDigestAuthenticator()));
    auto negotiate = serverNegotiateAuthenticator();
    ASSERT_TRUE(std::dynamic_pointer_cast<CVNegotiateAuthenticator>(negotiate));
    EXPECT_EQ(negotiate->role(), CVAuthenticatorRoleServer);
    EXPECT_EQ(negotiate->variant(), CVAuthenticatorVariantAutomatic);
    EXPECT_EQ(negotiate->status(), CVAuthenticatorStatusBegin);
}

// Each case makes an authenticator, runs the steps in `before`, which must succeed, and then the
// refused step, which must fail and leave the status at Fail. An empty `before` means that the
// very first call is the wrong one.
TEST(Authenticator, CallsOutOfOrderOrInTheWrongRoleFail) {
    using Step = std::function<bool(CVAuthenticator&)>;
    const Step generate = [](CVAuthenticator& a) { return a.generateInitialResponse().has_value(); };
    // One text serves as the challenge for the clients and as the premature answer for the
    // servers. The Basic client is expected to take it once as well, which is what "Basic client
    // twice" builds on.
    const Step validate = [](CVAuthenticator& a) { return a.validateChallenge("Digest nonce=\"n\",realm=\"r\""); };
    const struct {
        const char* what;
        // A plain function pointer holds the named helpers as well as the lambdas below; the unary
        // plus converts a lambda without captures to such a pointer.
        std::shared_ptr<CVAuthenticator> (*make)();
        std::vector<Step> before;
        Step refused;
    } cases[] = {
        {"Basic client challenge", clientBasicAuthenticator, {}, generate},
        {"Digest client challenge", clientDigestAuthenticator, {}, generate},
        {"Negotiate client challenge", clientNegotiateAuthenticator, {}, generate},
        {"Basic client twice", clientBasicAuthenticator, {validate}, validate},
        {"Digest server answer before its challenge", serverDigestAuthenticator, {}, validate},
        {"Digest server challenge twice", serverDigestAuthenticator, {generate}, generate},
        {"Digest server of an unknown variant",
         +[] {
             // The factory still returns an object for variant 7. The refusal comes with the first
             // step, on the server and on the client alike.
             return CVAuthenticator::authenticatorWithType(CVAuthenticatorTypeDigest, 7, CVAuthenticatorRoleServer);
         },
         {},
         generate},
        {"Digest client of an unknown variant",
         +[] {
             return CVAuthenticator::authenticatorWithType(CVAuthenticatorTypeDigest, 7, CVAuthenticatorRoleClient);
         },
         {},
         validate},
        {"Digest client answer after success", clientDigestAuthenticator, {validate}, validate},
        {"Negotiate server answer before its challenge", serverNegotiateAuthenticator, {}, validate},
        {"Negotiate server challenge twice", serverNegotiateAuthenticator, {generate}, generate},
    };
    for (const auto& test : cases) {
        auto authenticator = test.make();
        // Name, password and realm are set in every case, so a refusal stems from the order, the
        // role or the variant and not from a missing value.
        authenticator->setUserName("ann");
        authenticator->setPassword("pw");
        authenticator->setRealm("r");
        for (const Step& step : test.before) ASSERT_TRUE(step(*authenticator)) << test.what;
        EXPECT_FALSE(test.refused(*authenticator)) << test.what;
        EXPECT_EQ(authenticator->status(), CVAuthenticatorStatusFail) << test.what;
        // After a failure a further call must fail too, so a caller has to make a new
        // authenticator to try again.
        EXPECT_FALSE(generate(*authenticator)) << test.what << ": Fail is final";
    }
}

TEST(Authenticator, BasicClientRecordsTheRealmAndAnswersWithItsCredentials) {
    auto client = clientBasicAuthenticator();
    client->setUserName("ann");
    // The colon, the space and the non-ASCII letter in the password must reach the Base64 text
    // unchanged.
    client->setPassword("pa:ss wörd");
    std::string answer;
    ASSERT_TRUE(client->validateChallenge("Basic realm=\"Our Site\"", &answer));
    EXPECT_EQ(answer, basic("ann:pa:ss wörd"));
    EXPECT_EQ(client->realm(), "Our Site");
    EXPECT_EQ(client->status(), CVAuthenticatorStatusSucceed);

    auto recorder = clientBasicAuthenticator();
    // An equals sign inside the quoted realm does not make the challenge fail, but no realm is
    // recorded. This client has no credentials and no answer string, and validation still
    // succeeds.
    EXPECT_TRUE(recorder->validateChallenge("Basic realm=\"a=b\""));
    EXPECT_FALSE(recorder->realm());

    auto server = serverBasicAuthenticator();
    server->setRealm("say \"hi\"");
    // Quotes in the realm are escaped, so that they do not end the quoted value early.
    EXPECT_EQ(server->generateInitialResponse(), R"(Basic realm="say \"hi\"")");
    auto broken = serverBasicAuthenticator();
    // A line break in the realm would start a header of its own, so no challenge is produced at
    // all.
    broken->setRealm("r\r\nSet-Cookie: a=b");
    EXPECT_FALSE(broken->generateInitialResponse());
}

using AuthenticatorWithDirectory = testing::WithAuthenticationRoot;

// The refusals come from different stages: a wrong or empty password, an unknown user, a correct
// password whose account step fails, credentials without a colon, and text that is not Base64.
TEST_F(AuthenticatorWithDirectory, BasicServerChecksPasswordAndAccount) {
    const struct {
        std::string header;
        bool accepted;
    } cases[] = {
        {basic("daemon:daemon-secret"), true},
        {basic("daemon:wrong"), false},
        {basic("daemon:"), false},
        {basic("nobody-here:daemon-secret"), false},
        {basic("bin:bin-secret"), false},  // locked: the account is not allowed this service
        {basic("daemon"), false},
        {"Basic !!!!", false},
    };
    for (const auto& test : cases) {
        auto server = serverBasicAuthenticator();  // validates without having challenged
        EXPECT_EQ(server->validateChallenge(test.header), test.accepted) << test.header;
        EXPECT_EQ(server->status(), test.accepted ? CVAuthenticatorStatusSucceed : CVAuthenticatorStatusFail);
        if (test.accepted) {
            EXPECT_EQ(server->userName(), "daemon");
        }
        // A refused login is not reported as an error here, so callers must go by the result and
        // the status. The Digest server differs: it sets an error for the disabled account.
        EXPECT_FALSE(server->error());
    }
}

/// Runs one Digest exchange between our client and server; answers whether the server accepted.
struct DigestRun {
    bool serverAccepted = false;
    bool clientSucceeded = false;
    // Kept so that a test can read the status, error and user record after the exchange.
    std::shared_ptr<CVAuthenticator> server;
};

// The client is not given the realm; it has to take it from the challenge. An early return leaves
// both flags false, so a run that broke off looks like a refusal.
DigestRun runDigest(std::int64_t variant, std::string_view password, bool forgeProof = false) {
    DigestRun run;
    // The comparison relies on the SASL variants being numbered from DigestSASL upwards. The guard
    // is declared before the client and the exchange, so it covers both.
    testing::IgnoringSaslCipherLeaks ignoring(variant >= CVAuthenticatorVariantDigestSASL);
    run.server = CVAuthenticator::authenticatorWithType(CVAuthenticatorTypeDigest, variant, CVAuthenticatorRoleServer);
    auto client = CVAuthenticator::authenticatorWithType(CVAuthenticatorTypeDigest, variant, CVAuthenticatorRoleClient);
    run.server->setRealm(AuthenticationRoot::realm);
    run.server->setMethod("GET");
    client->setUserName("daemon");
    client->setPassword(std::string(password));
    client->setMethod("GET");
    client->setPath("/private/");
    client->setHostName("localhost");
    run.server->setServiceName("http");
    client->setServiceName("http");
    auto challenge = run.server->generateInitialResponse();
    if (!challenge) return run;
    std::string answer, proof;
    if (!client->validateChallenge(*challenge, &answer)) return run;
    run.serverAccepted = run.server->validateChallenge(answer, &proof);
    // The swap happens after the server has accepted, so it can change the client's result alone.
    if (forgeProof) proof = "Digest rspauth=00000000000000000000000000000000";
    // A client that expects no proof has already succeeded when it answered, and the short circuit
    // matters then: another validateChallenge after success would turn its status to Fail.
    // Otherwise success depends on a proof that is present and holds.
    run.clientSucceeded =
        client->status() == CVAuthenticatorStatusSucceed ||
        (!proof.empty() && client->validateChallenge(proof) && client->status() == CVAuthenticatorStatusSucceed);
    return run;
}

TEST_F(AuthenticatorWithDirectory, DigestCompletesInEveryVariantAndStrength) {
    // Covers the two RFC forms and the four SASL variants, which differ in the protection they ask
    // for.
    for (std::int64_t variant : {CVAuthenticatorVariantDigestRFC2069, CVAuthenticatorVariantDigestRFC2617,
                                 CVAuthenticatorVariantDigestSASL, CVAuthenticatorVariantDigestSASLAuthenticationOnly,
                                 CVAuthenticatorVariantDigestSASLAuthenticationWithIntegrity,
                                 CVAuthenticatorVariantDigestSASLAuthenticationWithConfidentiality}) {
        const DigestRun run = runDigest(variant, "daemon-secret");
        EXPECT_TRUE(run.serverAccepted) << "variant " << variant << ": "
                                        << (run.server->error() ? run.server->error()->description() : "");
        EXPECT_TRUE(run.clientSucceeded) << "variant " << variant;
        EXPECT_EQ(run.server->userName(), "daemon");
        // ASSERT ends the test when the record is missing, because the next line dereferences it.
        ASSERT_TRUE(run.server->userRecord()) << "variant " << variant;
        EXPECT_EQ(run.server->userRecord()->recordName(), "daemon");
    }
}

TEST_F(AuthenticatorWithDirectory, DigestRefusesWrongPasswordsLockedUsersAndForgedProofs) {
    // One RFC variant and one SASL variant, so that both ways of checking an answer meet a bad
    // password.
    for (std::int64_t variant : {CVAuthenticatorVariantDigestRFC2617, CVAuthenticatorVariantDigestSASL}) {
        for (const char* password : {"wrong", ""}) {
            const DigestRun run = runDigest(variant, password);
            EXPECT_FALSE(run.serverAccepted) << variant << " " << password;
            // This rules out success and does not demand Fail, because runDigest also returns
            // early when the client gives no answer, and the server has then not judged anything.
            EXPECT_NE(run.server->status(), CVAuthenticatorStatusSucceed);
        }
    }
    const DigestRun forged = runDigest(CVAuthenticatorVariantDigestSASL, "daemon-secret", true);
    EXPECT_TRUE(forged.serverAccepted);
    EXPECT_FALSE(forged.clientSucceeded);

    // This exchange is written out because it checks which variant each side settles on when none
    // is given. The server picks RFC 2069 as it makes the challenge, while the client reports RFC
    // 2617, a form that can also answer a challenge without qop.
    auto server = serverDigestAuthenticator();
    server->setRealm(AuthenticationRoot::realm);
    auto challenge = server->generateInitialResponse();
    ASSERT_TRUE(challenge);
    EXPECT_EQ(server->variant(), CVAuthenticatorVariantDigestRFC2069);
    auto client = clientDigestAuthenticator();
    // The digest file holds a matching secret for this user, so the answer itself is right. The
    // refusal comes from the account check, as the error code shows.
    client->setUserName("bin");
    client->setPassword("bin-secret");
    std::string answer;
    ASSERT_TRUE(client->validateChallenge(*challenge, &answer));
    EXPECT_EQ(client->variant(), CVAuthenticatorVariantDigestRFC2617);
    EXPECT_FALSE(server->validateChallenge(answer));
    ASSERT_TRUE(server->error());
    EXPECT_EQ(server->error()->code(), DirectoryErrorAccountDisabled);
}

TEST_F(AuthenticatorWithDirectory, DigestServerChoosesRfc2617WhenBoundToActiveDirectory) {
    // The file must exist before defaultRealm and the server are asked. No realm is set on the
    // server, so it has to take the flat domain name, and its automatic choice moves from RFC 2069
    // to RFC 2617.
    std::ofstream(authenticationRoot->root / "Library/Corvane/Directory/ActiveDirectory.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>DomainNameFlat</key>)"
        << R"(<string>CORVANE</string></dict></plist>)";
    EXPECT_EQ(CVAuthenticator::defaultRealm(), "CORVANE");
    auto server = serverDigestAuthenticator();
    auto challenge = server->generateInitialResponse();
    ASSERT_TRUE(challenge);
    EXPECT_EQ(server->variant(), CVAuthenticatorVariantDigestRFC2617);
    EXPECT_EQ(server->realm(), "CORVANE");
    // The session algorithm appears in the RFC 2617 challenge and not in the RFC 2069 one, so it
    // confirms the variant on the wire.
    EXPECT_NE(challenge->find("algorithm=md5-sess"), std::string::npos);
    EXPECT_EQ(server->nonce(), CVDigestUtilitiesGetNonceFromDigestChallenge(*challenge));
}

}  // namespace
}  // namespace corvane
