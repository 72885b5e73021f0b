/*
 * Checks how an SSLConfig turns a path, a legacy ID, a certificate ID or the word "default" into
 * its pair of identifiers, and which Apache lines it builds from them. Tests that need a
 * certificate export a self-signed one into a scratch root, so that look-ups which fall back on
 * files have something to read. The configs ask the fixture's identity manager, which starts
 * without identities and is refilled with replaceIdentities between steps. Results are read back
 * through the two ID getters, the path getters and the line builders; failed look-ups are also
 * checked through the captured console.
 */
#include "Web/WebScratchRoot.h"
#include "System/Certificates/OpenSslCertificates.h"

#include "Web/Engine/SSLConfig.h"
#include "Web/Engine/SSLIdentityManager.h"
#include "Web/Engine/SSLIdentityManagerTesting.h"

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/X509.h>
#include <CorvaneFoundation/System/Certificates/KPLDigestAndSubject.h>

#include <gtest/gtest.h>

namespace corvane::web {
namespace {

using corvane::testing::WebScratchRoot;

/// One certificate exported as the product keeps them: "/etc/certificates/<legacy ID>.cert.pem".
struct ExportedCertificate {
    std::string commonName;
    // SHA-1 of the certificate's DER bytes in hex, 40 digits.
    std::string fingerprint;
    // "<commonName>.<fingerprint>", so "web1." and 40 hex digits for the certificate of most tests
    // here.
    std::string oldCertID;
    std::string certID;
};

class SSLConfigTest : public ::testing::Test {
protected:
    // One generator serves the whole suite, while root_ and identities_ are made anew for each
    // test, so no exported file or identity carries over.
    static void SetUpTestSuite() { openssl_ = new corvane::testing::OpenSslCertificates; }
    static void TearDownTestSuite() {
        delete openssl_;
        openssl_ = nullptr;
    }

    // Makes a self-signed certificate, derives both IDs from it and writes a copy of its PEM text
    // to the legacy path under the root. No key or chain file is written there.
    ExportedCertificate exportCertificate(const std::string& commonName) {
        const std::string pem = openssl_->selfSigned(commonName, "/CN=" + commonName);
        auto bytes = readFile(pem);
        auto certificates = X509Certificate::importAll(*bytes);
        // The digest is taken over the DER form, so the line breaks and header lines of the PEM
        // text have no influence on it.
        ExportedCertificate exported{commonName, hexString(sha1(certificates->front().der())), "", ""};
        exported.oldCertID = commonName + "." + exported.fingerprint;
        root_.write(underRoot("/etc/certificates/" + exported.oldCertID + ".cert.pem"),
                    std::string(bytes->begin(), bytes->end()));
        exported.certID = *KPLCreateDigestAndSubjectFromPemPath(pem);
        return exported;
    }

    // Builds the dictionary that the manager takes as one identity. A common name passed in
    // replaces just the "commonName" entry; path and fingerprint stay those of the certificate,
    // which lets a test see whether a legacy ID was built from the identity or from the file.
    static Dictionary identity(const ExportedCertificate& c, std::string commonName = {}) {
        return {{"identifier", c.certID},
                {"exportPathForCertificate", "/etc/certificates/" + c.oldCertID + ".cert.pem"},
                {"commonName", commonName.empty() ? c.commonName : commonName},
                {"fingerprint", c.fingerprint}};
    }

    // A new config for each call. A failed look-up keeps the IDs that are already set, so a reused
    // config could hide the failure behind an earlier result.
    SSLConfig config() { return SSLConfig(&identities_); }

    static corvane::testing::OpenSslCertificates* openssl_;
    WebScratchRoot root_;
    // The two defaults that the word "default" resolves to, certificate ID first. No file is
    // exported for them, so a test that sees them knows they came from the manager.
    SSLIdentityManager identities_{"SHA-256:feed:\"default\"", "default.0000000000000000000000000000000000000000"};
};

corvane::testing::OpenSslCertificates* SSLConfigTest::openssl_ = nullptr;

// Takes the same setter through three states of the manager: empty, one renamed identity, and
// empty again. A result of "Web One.<fingerprint>" shows that the identity supplied the name,
// since the exported file says "web1".
TEST_F(SSLConfigTest, EveryFormGivesBothIdentifiers) {
    const auto web1 = exportCertificate("web1");
    const std::string path = "/etc/certificates/" + web1.oldCertID + ".cert.pem";

    const struct {
        const char* what;
        std::string value;
    } cases[] = {
        {"a path as the product names it", path},
        {"the same path under the root", underRoot(path).string()},
        {"a legacy ID, with no identity to ask", web1.oldCertID},
        {"a legacy ID with a line end", web1.oldCertID + "\n"},
    };
    // The manager is still empty here, so the certificate ID has to be worked out from the
    // exported file. The line end of the last case must not reach the stored legacy ID.
    for (const auto& c : cases) {
        SSLConfig ssl = config();
        ssl.setCertIDFromPathOrNewOrOldID(c.value);
        EXPECT_EQ(ssl.oldCertID(), web1.oldCertID) << c.what;
        EXPECT_EQ(ssl.certID(), web1.certID) << c.what;
    }

    // With identities, the daemon's names win; certificate IDs need them, or the files.
    identities_.replaceIdentities({identity(web1, "Web One")});
    SSLConfig byFingerprint = config();
    // The input says "web1.<fingerprint>", but the match is made on the fingerprint, and the
    // legacy ID is rebuilt with the identity's common name.
    byFingerprint.setCertIDFromPathOrNewOrOldID(web1.oldCertID);
    EXPECT_EQ(byFingerprint.certID(), web1.certID);
    EXPECT_EQ(byFingerprint.oldCertID(), "Web One." + web1.fingerprint);

    SSLConfig byCertID = config();
    byCertID.setCertIDFromPathOrNewOrOldID(web1.certID);
    EXPECT_EQ(byCertID.oldCertID(), "Web One." + web1.fingerprint);

    identities_.replaceIdentities({});
    SSLConfig fromFiles = config();
    fromFiles.setCertIDFromPathOrNewOrOldID(web1.certID);
    EXPECT_EQ(fromFiles.certID(), web1.certID);
    EXPECT_EQ(fromFiles.oldCertID(), web1.oldCertID) << "without identities the files say which legacy ID it is";

    SSLConfig byDefault = config();
    byDefault.setCertIDFromPathOrNewOrOldID("default");
    EXPECT_EQ(byDefault.certID(), "SHA-256:feed:\"default\"");
    EXPECT_EQ(byDefault.oldCertID(), "default.0000000000000000000000000000000000000000");
}

// One config holding web1 goes through all the cases, and none may change its IDs. Losing the
// certificate ID would also lose the certificate lines, as the test after this one shows.
TEST_F(SSLConfigTest, ALookUpThatFindsNothingTakesNoCertificateAway) {
    const auto web1 = exportCertificate("web1");
    SSLConfig ssl = config();
    // The message for the empty text is expected on a site that requires TLS and quotes the site
    // name, so both are set before the cases run.
    ssl.setRequiresSSL(true);
    ssl.setSiteName("shop");
    ssl.setCertIDFromPathOrNewOrOldID(web1.oldCertID);
    ASSERT_EQ(ssl.certID(), web1.certID);

    // "logged" is searched for in the console output; nullptr means that the output is not
    // checked. "a:b" has one colon where a certificate ID has two, and "web1.abc" ends in three
    // digits instead of 40. The path case has a full 40-digit fingerprint, so it is the "../" in
    // front that gets it refused.
    const struct {
        const char* what;
        std::optional<std::string> value;
        std::string oldCertID;
        const char* logged;
    } cases[] = {
        {"null", std::nullopt, web1.oldCertID, nullptr},
        {"the empty text on a TLS site", "", web1.oldCertID, "certificate ID is empty, vHost \"shop\""},
        {"a certificate ID that nothing knows", "SHA-256:0123:\"nobody\"", web1.oldCertID,
         "No match for oldCertIDFromCertID \"SHA-256:0123:\"nobody\"\" in identities"},
        {"a legacy ID without a file", "gone.0123456789012345678901234567890123456789", web1.oldCertID,
         "No match for fingerprint 0123456789012345678901234567890123456789 in identities"},
        {"one colon", "a:b", web1.oldCertID, "Attempt to set certificate ID with unrecognized value \"a:b\""},
        {"a path out of the folder", "../../etc/x.0123456789012345678901234567890123456789", web1.oldCertID,
         "Attempt to set certificate ID with invalid cert id"},
        {"a short fingerprint", "web1.abc", web1.oldCertID,
         "Attempt to set certificate ID with invalid cert id \"web1.abc\""},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so that a message from an earlier one cannot satisfy the
        // check.
        ConsoleCapture console;
        // Puts the legacy ID back to a known value. The certificate ID is not reset, so a case
        // that lost it would make the later ones fail too.
        ssl.setOldCertID(web1.oldCertID);
        ssl.setCertIDFromPathOrNewOrOldID(c.value);
        EXPECT_EQ(ssl.certID(), web1.certID) << c.what;
        EXPECT_EQ(ssl.oldCertID(), c.oldCertID) << c.what;
        if (c.logged) {
            EXPECT_TRUE(console.contains(c.logged)) << c.what;
        }
    }

    // Declared before the config that points at it, so it is destroyed after it.
    SSLIdentityManager withoutDefault("", "");
    SSLConfig noDefault(&withoutDefault);
    noDefault.setCertIDFromPathOrNewOrOldID(web1.oldCertID);
    noDefault.setCertIDFromPathOrNewOrOldID("default");
    EXPECT_EQ(noDefault.certID(), web1.certID) << "no default certificate keeps the one in force";
}

// The lines hang on the certificate ID: a legacy ID alone gives no text, although the file paths
// could be built from it.
TEST_F(SSLConfigTest, CertificateLines) {
    const auto web1 = exportCertificate("web1");
    SSLConfig ssl = config();
    EXPECT_EQ(ssl.reconstruct(), "");
    EXPECT_EQ(ssl.reconstructMST(), "");
    ssl.setOldCertID(web1.oldCertID);
    EXPECT_EQ(ssl.reconstruct(), "") << "no lines without a certificate ID";

    ssl.setCertIDFromPathOrNewOrOldID(web1.oldCertID);
    // The three paths share this base and differ in their suffix. exportCertificate wrote just the
    // .cert.pem file, so the key and chain lines are expected without their files being there.
    const std::string base = underRoot("/etc/certificates/" + web1.oldCertID).string();
    EXPECT_EQ(ssl.certFilePath(), base + ".cert.pem");
    EXPECT_EQ(ssl.keyFilePath(), base + ".key.pem");
    EXPECT_EQ(ssl.chainFilePath(), base + ".chain.pem");
    EXPECT_EQ(ssl.reconstruct(), "\t\tSSLCertificateFile \"" + base + ".cert.pem\"\n\t\tSSLCertificateKeyFile \"" +
                                     base + ".key.pem\"\n\t\tSSLCertificateChainFile \"" + base + ".chain.pem\"\n");
    EXPECT_EQ(ssl.reconstructMST(), "\t\tMSTIdentity " + web1.certID + "\n");

    // The blank forces quotes around the whole argument, and the quotes inside then need a
    // backslash: SHA-256:abcd:"web one" is written as "SHA-256:abcd:\"web one\"".
    ssl.setCertID("SHA-256:abcd:\"web one\"");
    EXPECT_EQ(ssl.reconstructMST(), "\t\tMSTIdentity \"SHA-256:abcd:\\\"web one\\\"\"\n")
        << "a common name with a blank stays one argument";
}

TEST_F(SSLConfigTest, LookUpsFindTheFirstMatchingIdentity) {
    // The first two entries share an identifier and differ in all else. A look-up by identifier
    // must stop at the first and give "a.f", while fingerprint "g" and path "/e/b" must get to the
    // second.
    identities_.replaceIdentities({Dictionary{{"identifier", "A:1:\"a\""},
                                              {"fingerprint", "f"},
                                              {"commonName", "a"},
                                              {"exportPathForCertificate", "/e/a"}},
                                   Dictionary{{"identifier", "A:1:\"a\""},
                                              {"fingerprint", "g"},
                                              {"commonName", "b"},
                                              {"exportPathForCertificate", "/e/b"}},
                                   Value("not an identity")});
    // The entry that is a text instead of a dictionary stays in the list and is counted; the
    // look-up of "/e/c" below matches nothing and has to pass over it.
    EXPECT_EQ(identities_.identities().size(), 3u);
    EXPECT_EQ(SSLConfig::oldCertIDFromCertID("A:1:\"a\"", identities_), "a.f");
    EXPECT_EQ(SSLConfig::certIDFromFingerprint("g", identities_), "A:1:\"a\"");
    EXPECT_EQ(SSLConfig::certIDFromPath("/e/b", identities_), "A:1:\"a\"");
    ConsoleCapture console;
    EXPECT_EQ(SSLConfig::certIDFromPath("/e/c", identities_), std::nullopt);
    EXPECT_TRUE(console.contains("No match for exportPathForCertificate /e/c in identities"));
    // Empty input is answered in two ways: an empty text for a certificate ID, no value at all for
    // a legacy ID.
    EXPECT_EQ(SSLConfig::oldCertIDFromCertID("", identities_), "");
    EXPECT_EQ(SSLConfig::certIDFromOldCertID(""), std::nullopt);
}

TEST_F(SSLConfigTest, WithoutAManagerTheSharedOneIsAsked) {
    // Ownership of the manager moves to the shared slot. This has to come before the "default"
    // look-up, whose answer is read from it.
    setSharedSSLIdentityManagerForTesting(std::make_unique<SSLIdentityManager>(
        "SHA-256:beef:\"shared\"", "shared.1111111111111111111111111111111111111111"));
    SSLConfig ssl;
    ssl.setCertIDFromPathOrNewOrOldID("default");
    EXPECT_EQ(ssl.certID(), "SHA-256:beef:\"shared\"");
    // Two calls must refer to one object, not to a new manager each time.
    EXPECT_EQ(&SSLIdentityManager::sharedInstance(), &SSLIdentityManager::sharedInstance());
    EXPECT_EQ(SSLIdentityManager::sharedInstance().defaultOldCertID(),
              "shared.1111111111111111111111111111111111111111");
}

}  // namespace
}  // namespace corvane::web
