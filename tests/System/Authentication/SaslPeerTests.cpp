/*
 * Logs the library's Digest client in to the server side of Cyrus SASL within one process, for
 * four SASL variants and with a right and a wrong password. A temporary password database holds
 * the one user, and serverOption leads Cyrus to it. Challenge, answer and final proof pass between
 * the two as strings; Cyrus handles the bare text, so the test adds the "Digest " prefix for the
 * client and strips it for the server.
 */
#include <CorvaneFoundation/System/Authentication/CVDigestAuthenticator.h>

#include "System/Authentication/AuthenticationPeers.h"
#include "support/PythonPeer.h"

#include <sasl/sasl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace corvane {
namespace {

namespace fs = std::filesystem;

/// Points Cyrus' own server at the test's password database.
int serverOption(void* context, const char*, const char* option, const char** result, unsigned* length) {
    // The context is the address of the test's string, and *result may point into it, so the
    // string must outlive the connection.
    const auto* database = static_cast<const std::string*>(context);
    if (std::strcmp(option, "sasldb_path") == 0)
        *result = database->c_str();
    else if (std::strcmp(option, "auxprop_plugin") == 0)
        *result = "sasldb";
    else
        return SASL_FAIL;
    // The length is optional, and a caller that does not want it passes null.
    if (length) *length = static_cast<unsigned>(std::strlen(*result));
    return SASL_OK;
}

TEST(SaslPeer, OurClientLogsInToCyrusOwnServerAtEveryStrength) {
    std::string pattern = (fs::temp_directory_path() / "corvane-sasldb-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const std::string database = pattern + "/sasldb2";
    // -p reads the password from the pipe, -c creates the user and -u sets the realm, which must
    // match the realm given to sasl_server_new.
    if (testing::runTool(
            {"sh", "-c", "echo daemon-secret | saslpasswd2 -p -c -f " + database + " -u corvane-test daemon"}) != 0) {
        fs::remove_all(pattern);
        CORVANE_PEER_MISSING("saslpasswd2 (sasl2-bin) cannot make a password database");
    }
    // Our client's first call starts SASL for the process; Cyrus' server then shares it.
    auto starter = CVAuthenticator::authenticatorWithType(CVAuthenticatorTypeDigest, CVAuthenticatorVariantDigestSASL,
                                                          CVAuthenticatorRoleClient);
    starter->validateChallenge("Digest x");

    using Option = int (*)(void*, const char*, const char*, const char**, unsigned*);
    for (std::int64_t variant : {CVAuthenticatorVariantDigestSASL, CVAuthenticatorVariantDigestSASLAuthenticationOnly,
                                 CVAuthenticatorVariantDigestSASLAuthenticationWithIntegrity,
                                 CVAuthenticatorVariantDigestSASLAuthenticationWithConfidentiality}) {
        for (const char* password : {"daemon-secret", "wrong"}) {
            // The table stores callbacks under a general function type, and Cyrus calls them with
            // the real signature of their kind. The list must end with SASL_CB_LIST_END.
            sasl_callback_t callbacks[] = {
                {SASL_CB_GETOPT, reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(Option(serverOption))),
                 const_cast<std::string*>(&database)},
                {SASL_CB_LIST_END, nullptr, nullptr}};
            sasl_conn_t* server = nullptr;
            // SASL_SUCCESS_DATA lets the server return its last data together with SASL_OK, so the
            // final proof needs no extra round.
            ASSERT_EQ(sasl_server_new("http", "localhost", "corvane-test", nullptr, nullptr, callbacks,
                                      SASL_SUCCESS_DATA, &server),
                      SASL_OK);
            sasl_security_properties_t strengths{};
            // All bits set means no upper limit on the strength. With the zeroed default, or
            // without a buffer size, the server would offer no security layer, and the integrity
            // and confidentiality variants would have nothing to agree on.
            strengths.max_ssf = ~sasl_ssf_t{0};
            strengths.maxbufsize = 65536;
            ASSERT_EQ(sasl_setprop(server, SASL_SEC_PROPS, &strengths), SASL_OK);
            const char* output = nullptr;
            unsigned length = 0;
            // In DIGEST-MD5 the server speaks first, so there is no client data yet and the output
            // is the challenge.
            ASSERT_EQ(sasl_server_start(server, "DIGEST-MD5", nullptr, 0, &output, &length), SASL_CONTINUE);

            testing::IgnoringSaslCipherLeaks ignoring(true);
            auto client =
                CVAuthenticator::authenticatorWithType(CVAuthenticatorTypeDigest, variant, CVAuthenticatorRoleClient);
            client->setUserName("daemon");
            client->setPassword(password);
            // Service and host form the URI "http/localhost" in the answer, which has to fit the
            // names given to sasl_server_new.
            client->setHostName("localhost");
            client->setServiceName("http");
            std::string answer;
            ASSERT_TRUE(client->validateChallenge("Digest " + std::string(output, length), &answer)) << variant;
            EXPECT_EQ(client->status(), CVAuthenticatorStatusContinue);
            // Seven is the length of "Digest ".
            const std::string body = answer.substr(7);
            const int stepped =
                sasl_server_step(server, body.data(), static_cast<unsigned>(body.size()), &output, &length);
            if (std::strcmp(password, "wrong") == 0) {
                EXPECT_NE(stepped, SASL_OK) << variant;
            } else {
                ASSERT_EQ(stepped, SASL_OK) << variant << ": " << sasl_errdetail(server);
                // The step's output is now the server's proof that it knows the password too, and
                // only that brings the client to success.
                EXPECT_TRUE(client->validateChallenge("Digest " + std::string(output, length))) << variant;
                EXPECT_EQ(client->status(), CVAuthenticatorStatusSucceed);
            }
            sasl_dispose(&server);
        }
    }
    fs::remove_all(pattern);
}

}  // namespace
}  // namespace corvane
