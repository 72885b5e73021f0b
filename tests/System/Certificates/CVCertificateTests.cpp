/*
 * Compares what CVCertificate reads from real certificates with what the openssl tool reports, and
 * checks its names, icons, settings, equality and refusals. One root certificate is made for the
 * whole suite, and tests issue leaves from it or make certificates of their own. Most are loaded
 * through certificateFrom, which puts the file's bytes into a settings dictionary, the form from
 * which the class builds its objects.
 */
#include "OpenSslCertificates.h"

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/System/Certificates/CVCertificate.h>
#include <CorvaneFoundation/System/Certificates/KPLDigestAndSubject.h>

#include <gtest/gtest.h>

#include <chrono>

namespace corvane {
namespace {

using testing::OpenSslCertificates;

class CVCertificateTest : public ::testing::Test {
protected:
    // Runs once for all tests. They share the root's file and must leave it unchanged, so each
    // further certificate gets a file name of its own.
    static void SetUpTestSuite() {
        openssl_ = new OpenSslCertificates;
        rootPath_ = openssl_->selfSigned("root", "/CN=Example Root CA/O=Example");
    }
    static void TearDownTestSuite() {
        delete openssl_;
        openssl_ = nullptr;
    }

    // The result of readFile is used unchecked, so the path must name a readable file.
    static Bytes bytesOf(const std::string& path) { return *readFile(path); }

    static std::shared_ptr<CVCertificate> certificateFrom(const std::string& path, Dictionary more = {}) {
        // emplace keeps an existing entry, so exported data already present in `more` would win
        // over the file's.
        more.emplace("certificateExportedData", bytesOf(path));
        return CVCertificate::certificateWithDictionary(more);
    }

    static OpenSslCertificates* openssl_;
    static std::string rootPath_;
};

OpenSslCertificates* CVCertificateTest::openssl_ = nullptr;
std::string CVCertificateTest::rootPath_;

TEST_F(CVCertificateTest, ShowsWhatOpensslSees) {
    const std::string leafPath = openssl_->issued("leaf", "/O=Example/CN=www.example.com", rootPath_);
    for (const std::string& path : {leafPath, rootPath_}) {
        SCOPED_TRACE(path);
        const auto certificate = certificateFrom(path);
        ASSERT_TRUE(certificate);
        // The tool prints the start date on one line and the end date on the next, each after a
        // "=". The end date is therefore read from the text behind the first line break.
        const std::string dates = openssl_->run({"x509", "-in", path, "-noout", "-startdate", "-enddate"});
        EXPECT_EQ(certificate->startDate()->secondsSince1970(),
                  OpenSslCertificates::secondsSince1970(OpenSslCertificates::field(dates, "=")));
        EXPECT_EQ(
            certificate->endDate()->secondsSince1970(),
            OpenSslCertificates::secondsSince1970(OpenSslCertificates::field(dates.substr(dates.find('\n') + 1), "=")));
        EXPECT_EQ(certificate->serialNumber(),
                  OpenSslCertificates::field(openssl_->run({"x509", "-in", path, "-noout", "-serial"}), "="));
        EXPECT_EQ(certificate->signatureType(), "sha256WithRSAEncryption");
    }

    const auto leaf = certificateFrom(leafPath);
    // The common name is chosen although the subject puts the organisation first.
    EXPECT_EQ(leaf->shortName(), "www.example.com");
    EXPECT_EQ(leaf->issuer(), "Example Root CA");
    EXPECT_FALSE(leaf->isSelfSigned());
    // The name joins the short name and the issuer; for the root the words "Self-signed" take the
    // issuer's place.
    EXPECT_EQ(leaf->name(), "www.example.com - Example Root CA");
    EXPECT_EQ(leaf->serialNumber(), "1F2E3D4C5B6A");
    EXPECT_EQ(leaf->icon(), "CertSmallStd");

    const auto root = certificateFrom(rootPath_);
    EXPECT_TRUE(root->isSelfSigned());
    EXPECT_EQ(root->name(), "Example Root CA - Self-signed");
    EXPECT_EQ(root->icon(), "CertSmallRoot");
}

TEST_F(CVCertificateTest, NamesTheSignatureAlgorithm) {
    const struct {
        std::string digest;
        std::string expected;
    } cases[] = {
        {"-sha1", "sha1WithRSAEncryption"},
        {"-sha512", "sha512WithRSAEncryption"},
        {"-sha384", ""},  // not among the names
    };
    // An algorithm without a known name gives an empty text, but the certificate must still load.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digest);
        const auto certificate = certificateFrom(openssl_->selfSigned("sig" + c.digest, "/CN=sig.example", c.digest));
        ASSERT_TRUE(certificate);
        EXPECT_EQ(certificate->signatureType(), c.expected);
    }
}

TEST_F(CVCertificateTest, NamesADirectorysIntermediateCA) {
    // This issuer has three parts between underscores. The middle one, in lower case, becomes
    // "server.example.com OD Intermediate CA" in the name of the leaf.
    const std::string intermediate = openssl_->selfSigned("od", "/CN=IntermediateCA_SERVER.Example.COM_1");
    const std::string issued = openssl_->issued("odleaf", "/CN=server.example.com", intermediate);
    EXPECT_EQ(certificateFrom(issued)->name(), "server.example.com - server.example.com OD Intermediate CA");

    // An issuer that does not fit the three-part pattern is shown as it stands.
    const std::string spaced = openssl_->selfSigned("od2", "/CN=Intermediate CA_Host_2_extra");  // four parts
    EXPECT_EQ(certificateFrom(openssl_->issued("odleaf2", "/CN=leaf", spaced))->name(),
              "leaf - Intermediate CA_Host_2_extra");
    // Without a common name the unit is used, ahead of the organisation.
    const std::string nameless = openssl_->selfSigned("odnameless", "/O=Org Only/OU=Unit");
    EXPECT_EQ(certificateFrom(nameless)->name(), "Unit - Self-signed");
}

TEST_F(CVCertificateTest, MarksExpiredCertificates) {
    auto clock = std::make_shared<ManualClock>();
    // The library sees this clock, while openssl runs as its own process on the system's time.
    // That is why the leaf issued after the advance counts as expired as well.
    ScopedClock scoped(clock);
    // 24 * 31 makes 744 hours, one day more than the certificates are valid.
    clock->advance(std::chrono::hours(24 * 31));  // past the 30 days
    EXPECT_EQ(certificateFrom(rootPath_)->icon(), "CertSmallRoot_Invalid");
    EXPECT_EQ(certificateFrom(openssl_->issued("old", "/CN=old.example", rootPath_))->icon(), "CertSmallStd_Invalid");
}

TEST_F(CVCertificateTest, ReadsAndWritesItsSettings) {
    const Bytes exported = bytesOf(rootPath_);
    // Computed from the file, because the root is newly made in each run and its identifier cannot
    // be written down beforehand.
    const std::string identifier = *KPLCreateDigestAndSubjectFromPemPath(rootPath_);
    // The paths stand under their older keys here, and the certificate must accept them.
    const Dictionary older{
        {"certificateExportedData", exported},
        {"certificatePersistentReference", Bytes{9, 8, 7}},
        {"fingerprint", "AB12"},
        {"identifier", identifier},
        {"certificatePath", "/etc/certificates/example.cert.pem"},
        {"certificateChainPath", "/etc/certificates/example.chain.pem"},
        {"privateKeyPath", "/etc/certificates/example.key.pem"},
        {"certificateConcatenatedPath", "/etc/certificates/example.concat.pem"},
    };
    const auto certificate = CVCertificate::certificateWithDictionary(older);
    ASSERT_TRUE(certificate);
    EXPECT_EQ(certificate->exportPathForCertificate(), "/etc/certificates/example.cert.pem");
    EXPECT_EQ(certificate->exportPathForCertificateAuthorityChain(), "/etc/certificates/example.chain.pem");
    EXPECT_EQ(certificate->exportPathForPrivateKey(), "/etc/certificates/example.key.pem");
    EXPECT_EQ(certificate->exportPathForConcatenation(), "/etc/certificates/example.concat.pem");
    EXPECT_EQ(certificate->exportIdentifier(), "example");
    EXPECT_TRUE(certificate->hasAccessiblePrivateKey());  // no key given, but a key path

    // Writing uses the current keys only and states hasAccessiblePrivateKey outright, although it
    // was merely inferred from the key path on reading.
    const Dictionary written{
        {"certificateExportedData", exported},
        {"certificatePersistentReference", Bytes{9, 8, 7}},
        {"fingerprint", "AB12"},
        {"identifier", identifier},
        {"hasAccessiblePrivateKey", true},
        {"exportPathForCertificate", "/etc/certificates/example.cert.pem"},
        {"exportPathForCertificateAuthorityChain", "/etc/certificates/example.chain.pem"},
        {"exportPathForPrivateKey", "/etc/certificates/example.key.pem"},
        {"exportPathForConcatenation", "/etc/certificates/example.concat.pem"},
    };
    EXPECT_EQ(certificate->settingsDictionary(), written);

    // The current keys win over the older ones; a stated false stays false.
    Dictionary both = written;
    // insert skips keys that are already there, so this adds only the older names. Both sets of
    // paths are then present, and the private key's two entries differ after the next line.
    both.insert(older.begin(), older.end());
    both["exportPathForPrivateKey"] = "/keys/other.key.pem";
    both["hasAccessiblePrivateKey"] = false;
    const auto current = CVCertificate::certificateWithDictionary(both);
    EXPECT_EQ(current->exportPathForPrivateKey(), "/keys/other.key.pem");
    // The identifier follows the private key's file name: "/keys/other.key.pem" gives "other"
    // while the certificate's path still says "example".
    EXPECT_EQ(current->exportIdentifier(), "other");
    // A key path alone would mean true, as above, but the stated value decides.
    EXPECT_FALSE(current->hasAccessiblePrivateKey());

    const auto bare = certificateFrom(rootPath_);
    EXPECT_FALSE(bare->exportPathForCertificate());
    EXPECT_FALSE(bare->hasAccessiblePrivateKey());
    // Settings that were never given are left out, while the private key flag is written even when
    // false.
    EXPECT_EQ(bare->settingsDictionary(),
              (Dictionary{{"certificateExportedData", exported}, {"hasAccessiblePrivateKey", false}}));
}

TEST_F(CVCertificateTest, ComparesByItsData) {
    const std::string der = openssl_->path("root.der");
    openssl_->run({"x509", "-in", rootPath_, "-outform", "DER", "-out", der});
    const auto pem = certificateFrom(rootPath_), samePem = certificateFrom(rootPath_), fromDer = certificateFrom(der);
    ASSERT_TRUE(fromDer);
    EXPECT_TRUE(pem->isEqual(*samePem));
    EXPECT_FALSE(pem->isEqual(*fromDer));  // the same certificate, exported differently
    // Both encodings lead to the same certificate reference, so the difference seen by isEqual
    // lies in the exported bytes alone.
    EXPECT_EQ(pem->secCertificateRef(), fromDer->secCertificateRef());

    pem->setCertificateData(std::nullopt);
    samePem->setCertificateData(std::nullopt);
    EXPECT_FALSE(pem->isEqual(*samePem)) << "no data is no equal data";
    // An object equals itself even without data, so identity must count before the data is
    // compared.
    EXPECT_TRUE(pem->isEqual(*pem));
}

TEST_F(CVCertificateTest, RefusesDataThatHoldsNoCertificate) {
    Bytes damaged = bytesOf(rootPath_);
    // Half of the text is dropped and the end marker put back, on a line of its own. The PEM frame
    // is whole again, so the refusal has to come from the cut content within it.
    damaged.resize(damaged.size() / 2);
    for (char c : std::string_view("\n-----END CERTIFICATE-----\n")) damaged.push_back(static_cast<std::uint8_t>(c));
    const struct {
        const char* what;
        Dictionary settings;
        const char* status;
    } cases[] = {
        {"no data", {{"fingerprint", "AB"}}, "-50"},
        {"damaged", {{"certificateExportedData", damaged}}, "-25257"},
        {"no certificate format", {{"certificateExportedData", Bytes{1, 2, 3}}}, "-25257"},
        {"a key only", {{"certificateExportedData", bytesOf(openssl_->keyPath())}}, "-25300"},
    };
    // A key is readable PEM but holds no certificate, so it has a status of its own, while damaged
    // and unrecognised data share one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case, so that the message of an earlier case cannot satisfy the
        // check.
        ConsoleCapture console;
        EXPECT_FALSE(CVCertificate::certificateWithDictionary(c.settings));
        EXPECT_TRUE(console.contains(std::string("<CVCertificate>: SecItemImport() failed with status: ") + c.status));
    }
}

}  // namespace
}  // namespace corvane
