#include "OpenSslCertificates.h"

#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Keychain.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/X509.h>
#include <CorvaneFoundation/System/Certificates/KPLDigestAndSubject.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

namespace corvane {
namespace {

using testing::OpenSslCertificates;

class KPLDigestAndSubject : public ::testing::Test {
protected:
    // Runs once per suite, so the RSA key is generated once and not for each test. The derived
    // fixture further down inherits this pair and gets a folder and key of its own.
    static void SetUpTestSuite() { openssl_ = new OpenSslCertificates; }
    static void TearDownTestSuite() {
        delete openssl_;
        openssl_ = nullptr;
    }

    // Takes the first certificate of the file, so a chain file gives its leaf. The class is a
    // label chosen by the caller: an item marked as an identity still carries nothing but the
    // certificate here, and its last field stays empty.
    static KPLKeychainItem itemFromPem(const std::string& path, std::string_view itemClass = kKPLItemClassCertificate) {
        auto bytes = readFile(path);
        auto certificates = X509Certificate::importAll(*bytes);
        EXPECT_TRUE(certificates && !certificates->empty());
        return {std::string(itemClass), certificates->front().der(), {}};
    }

    // The stream is a temporary that is closed at the end of the statement, so the text is on disk
    // before the next call reads the file.
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    // Static because googletest builds a new fixture object for each test, while the folder and
    // key must last for the whole suite.
    static OpenSslCertificates* openssl_;
};

OpenSslCertificates* KPLDigestAndSubject::openssl_ = nullptr;

// The root is made before the table because the issued certificate needs its file as the issuer.
// The names cover the cases where reading a subject could differ from openssl: none, several, and
// text outside ASCII.
TEST_F(KPLDigestAndSubject, AgreesWithOpenssl) {
    const std::string root = openssl_->selfSigned("root", "/CN=Test Root CA/O=Example");
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"self-signed", root},
        {"issued", openssl_->issued("leaf", "/O=Example/CN=www.example.com", root)},
        {"no common name", openssl_->selfSigned("nameless", "/O=Nameless Org/OU=Unit")},
        {"non-ASCII name", openssl_->selfSigned("unicode", "/CN=Zürich Straße 東京/O=Ex")},
        {"two common names", openssl_->selfSigned("twice", "/CN=outer.example/CN=inner.example")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto identifier = KPLCreateDigestAndSubjectFromPemPath(c.path);
        ASSERT_TRUE(identifier) << identifier.error().description();
        EXPECT_EQ(*identifier, openssl_->identifierOf(c.path));
        // The same certificate wrapped as an item must give the same identifier as its file, also
        // when the item is labelled an identity.
        const auto item = itemFromPem(c.path, kKPLItemClassIdentity);
        EXPECT_EQ(KPLCreateDigestAndSubjectFromItem(&item), *identifier);
    }
    // Reads files that the table above has created, so these checks must stay below it.
    EXPECT_EQ(*KPLCreateDigestAndSubjectFromPemPath(openssl_->path("nameless.pem")),
              openssl_->identifierOf(openssl_->path("nameless.pem")));
    EXPECT_TRUE(KPLCreateDigestAndSubjectFromPemPath(openssl_->path("nameless.pem"))->ends_with(":\"(unknown)\""));
    // With two common names the last one counts: /CN=outer.example/CN=inner.example gives
    // inner.example, which is also what identifierOf picks by searching from the end.
    EXPECT_TRUE(KPLCreateDigestAndSubjectFromPemPath(openssl_->path("twice.pem"))->ends_with(":\"inner.example\""));
}

TEST_F(KPLDigestAndSubject, AChainGivesItsFirstCertificate) {
    const std::string root = openssl_->selfSigned("chainroot", "/CN=Chain Root");
    const std::string leaf = openssl_->issued("chainleaf", "/CN=chain.example.com", root);
    const std::string chain = openssl_->path("chain.pem");
    // Text around the blocks and a private key among them are passed over.
    write(chain, "leaf first\n" + OpenSslCertificates::fileText(openssl_->keyPath()) +
                     OpenSslCertificates::fileText(leaf) + OpenSslCertificates::fileText(root));
    // The private key block comes before the leaf in the file, so this also shows that the first
    // certificate is meant and not the first block.
    EXPECT_EQ(KPLCreateDigestAndSubjectFromPemPath(chain), openssl_->identifierOf(leaf));

    // The same leaf without PEM armour: the function takes plain DER as well, and the encoding of
    // the file must not change the identifier.
    const std::string der = openssl_->path("chainleaf.der");
    openssl_->run({"x509", "-in", leaf, "-outform", "DER", "-out", der});
    EXPECT_EQ(KPLCreateDigestAndSubjectFromPemPath(der), openssl_->identifierOf(leaf));
}

TEST_F(KPLDigestAndSubject, ReportsUnreadableFiles) {
    const std::string good = OpenSslCertificates::fileText(openssl_->selfSigned("damaged", "/CN=damaged.example"));
    std::string badBase64 = good;
    // The first newline ends the BEGIN line, so ten characters further lies inside the first line
    // of base64. An asterisk is not in the base64 alphabet, and the framing lines stay intact.
    badBase64[good.find('\n') + 10] = '*';
    // Half of the text with a fresh END line: the block is framed properly but its certificate is
    // cut short, which tests the decoding and not the search for the markers.
    std::string truncated = good.substr(0, good.size() / 2) + "\n-----END CERTIFICATE-----\n";
    write(openssl_->path("bad-base64.pem"), badBase64);
    write(openssl_->path("truncated.pem"), truncated);
    write(openssl_->path("garbage.pem"), "this is no certificate at all");
    write(openssl_->path("key-only.pem"), OpenSslCertificates::fileText(openssl_->keyPath()));

    // A file that holds just a key has a code of its own, -25300, while damaged or foreign text
    // gives -25257 under the same description. A slash and 1023 letters make 1024 bytes, the
    // shortest path here that is refused as too long. The path with a zero byte is built with an
    // explicit length of 8, since a plain literal would end at "/tmp/a".
    const struct {
        std::string path;
        std::string domain;
        std::int64_t code;
        std::string description;
    } cases[] = {
        {openssl_->path("bad-base64.pem"), "NSOSStatusErrorDomain", -25257, "Import failed, unable to get the certRef"},
        {openssl_->path("truncated.pem"), "NSOSStatusErrorDomain", -25257, "Import failed, unable to get the certRef"},
        {openssl_->path("garbage.pem"), "NSOSStatusErrorDomain", -25257, "Import failed, unable to get the certRef"},
        {openssl_->path("key-only.pem"), "NSOSStatusErrorDomain", -25300, "Import failed, unable to get the certRef"},
        {"", "NSPOSIXErrorDomain", EINVAL, "pemPath must not be NULL"},
        {"/" + std::string(5000, 'a'), "NSOSStatusErrorDomain", -43, "Could not convert path"},
        {"/" + std::string(1023, 'a'), "NSOSStatusErrorDomain", -43, "Could not convert path"},
        {std::string("/tmp/a\0b", 8), "NSOSStatusErrorDomain", -43, "Could not convert path"},
    };
    for (const auto& c : cases) {
        // Cut to 80 characters so that a failure does not print the path of 5001 bytes.
        SCOPED_TRACE(c.path.substr(0, 80));
        const auto identifier = KPLCreateDigestAndSubjectFromPemPath(c.path);
        ASSERT_FALSE(identifier);
        EXPECT_EQ(identifier.error().domain(), c.domain);
        EXPECT_EQ(identifier.error().code(), c.code);
        EXPECT_EQ(identifier.error().localizedDescription(), c.description);
    }
    const auto missing = KPLCreateDigestAndSubjectFromPemPath(openssl_->path("missing.pem"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), Error("NSPOSIXErrorDomain", ENOENT)) << "the bare errno, without a description";
    // A slash and 1022 letters are 1023 bytes, one fewer than the refused path in the table. It
    // passes the conversion and fails later, in the file system, because a single name of that
    // length exceeds what a folder entry may have.
    const auto longest = KPLCreateDigestAndSubjectFromPemPath("/" + std::string(1022, 'a'));
    ASSERT_FALSE(longest);
    EXPECT_EQ(longest.error(), Error("NSPOSIXErrorDomain", ENAMETOOLONG)) << "a path of 1023 bytes is converted";
}

TEST_F(KPLDigestAndSubject, RefusesItemsThatAreNoCertificates) {
    const auto none = KPLCreateDigestAndSubjectFromItem(nullptr);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), Error::withDescription("NSPOSIXErrorDomain", EINVAL, "Item must not be NULL"));

    // The class is what gets refused here, and the message quotes it, so the bytes need not
    // resemble a certificate.
    const KPLKeychainItem password{"genp", {1, 2, 3}, {}};
    const auto wrongClass = KPLCreateDigestAndSubjectFromItem(&password);
    ASSERT_FALSE(wrongClass);
    EXPECT_EQ(wrongClass.error(),
              Error::withDescription("NSOSStatusErrorDomain", -50,
                                     "Expected either a SecIdentityRef or SecCertificateRef got genp"));

    // Well-formed DER, a sequence of three bytes holding the integer 1, but no certificate. The
    // class is acceptable, so the failure has to come from reading the content.
    const KPLKeychainItem broken{std::string(kKPLItemClassIdentity), {0x30, 0x03, 0x02, 0x01, 0x01}, {}};
    const auto unreadable = KPLCreateDigestAndSubjectFromItem(&broken);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().localizedDescription(), "Unable to extract Certificate");
}

/// A keychain held in memory, standing in for the System keychain.
class StandInKeychain final : public KPLKeychain {
public:
    // The domain of the failure selects the step that fails: "open" makes unlock fail and "query"
    // makes the search fail. Without a failure both steps succeed.
    StandInKeychain(std::vector<KPLKeychainItem> items, std::optional<Error> failure)
        : items_(std::move(items)), failure_(std::move(failure)) {}
    const std::filesystem::path& path() const override { return path_; }
    Result<void> unlock(bool) override {
        if (failure_ && failure_->domain() == "open") return fail(*failure_);
        return {};
    }
    // Matches class and common name and knows nothing of digests. Items that share a name are all
    // returned, in the order given, so choosing among them is left to the look-up under test.
    Result<std::vector<KPLKeychainItem>> itemsWithSubject(std::string_view itemClass,
                                                          std::string_view subject) const override {
        if (failure_ && failure_->domain() == "query") return fail(*failure_);
        std::vector<KPLKeychainItem> found;
        for (const auto& item : items_) {
            auto certificate = X509Certificate::fromDer(item.certificate);
            if (item.itemClass == itemClass && certificate->commonName() == subject) found.push_back(item);
        }
        return found;
    }

private:
    // A member because path() returns a reference, which must stay valid after the call.
    std::filesystem::path path_ = "/Library/Keychains/System.keychain";
    std::vector<KPLKeychainItem> items_;
    std::optional<Error> failure_;
};

/// Puts a stand-in System keychain in force while it lives.
class ScopedSystemKeychain {
public:
    explicit ScopedSystemKeychain(std::vector<KPLKeychainItem> items, std::optional<Error> failure = {}) {
        // The lambda keeps its own copies of the items and the failure, so it stays usable after
        // this constructor returns, and each call builds a new keychain with the same content. The
        // setter hands back the factory it replaces, which the destructor restores; nested scopes
        // therefore have to end in reverse order.
        previous_ = KPLSetKeychainFactory(
            {.systemKeychain = [items, failure] { return std::make_unique<StandInKeychain>(items, failure); }});
    }
    ~ScopedSystemKeychain() { KPLSetKeychainFactory(previous_); }

private:
    KPLKeychainFactory previous_;
};

TEST_F(KPLDigestAndSubject, FindsTheSystemKeychainItemThatAnIdentifierNames) {
    // Two certificates with one subject: the digest tells them apart.
    const std::string first = openssl_->selfSigned("same1", "/CN=shared.example/O=One");
    // The organisations differ but the common name is the same, and the common name is the subject
    // that the search compares.
    const std::string second = openssl_->selfSigned("same2", "/CN=shared.example/O=Two");
    const KPLKeychainItem one = itemFromPem(first), two = itemFromPem(second);
    // Made from the same certificate as the second item, so one identifier names both and the
    // requested class alone decides between them.
    const KPLKeychainItem identity = itemFromPem(second, kKPLItemClassIdentity);
    // The wrong certificate comes first, so a look-up that took the first match by name would fail
    // the checks below.
    ScopedSystemKeychain keychain({one, two, identity});

    const std::string identifier = *KPLCreateDigestAndSubjectFromItem(&two);
    EXPECT_EQ(KPLCopyItemForDigestAndSubject(identifier, kKPLItemClassCertificate), two);
    EXPECT_EQ(KPLCopyItemForDigestAndSubject(identifier, kKPLItemClassIdentity), identity);

    const std::string sha1Hex = hexString(sha1(two.certificate));
    // Eight of the 40 hex digits: an identifier may carry just the beginning of the digest.
    const std::string sha1Prefix = sha1Hex.substr(0, 8);
    EXPECT_EQ(KPLCopyItemForDigestAndSubject("SHA-1:" + sha1Prefix + ":\"shared.example\"", kKPLItemClassCertificate),
              two);
    // The digest type may be written in lower case, in contrast to the digits of the digest, whose
    // case matters below.
    EXPECT_EQ(KPLCopyItemForDigestAndSubject("sha-1:" + sha1Hex + ":\"shared.example\"", kKPLItemClassCertificate),
              two);

    // The whole digest in upper case: 40 digits all below "a" are not to be expected.
    std::string upper = sha1Hex;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(upper, sha1Hex);
    const auto notFound =
        KPLCopyItemForDigestAndSubject("SHA-1:" + upper + ":\"shared.example\"", kKPLItemClassCertificate);
    ASSERT_FALSE(notFound);
    EXPECT_EQ(notFound.error(), Error::withDescription("NSOSStatusErrorDomain", -25300,
                                                       "Internal error: unable to find item in keychain"));
    // The digest prefix is right and the name is wrong, so a matching digest alone must not be
    // enough.
    const auto otherSubject =
        KPLCopyItemForDigestAndSubject("SHA-1:" + sha1Prefix + ":\"other\"", kKPLItemClassCertificate);
    ASSERT_FALSE(otherSubject);
    EXPECT_EQ(otherSubject.error().code(), -25300);
}

TEST_F(KPLDigestAndSubject, ReportsLookUpFailuresInOrder) {
    // An empty keychain, so that even the well-formed identifier in the last row ends in an error.
    ScopedSystemKeychain keychain({});
    const std::string well = "SHA-256:ab:\"x\"";
    // The malformed rows each spoil one part: the quotes missing, the closing quote missing, an
    // empty digest, no subject, an empty digest type. MD5 parses but is refused as a type. Errors
    // are compared whole, so the wording counts down to the two spaces before the repeated
    // identifier in the MD5 message.
    const struct {
        std::string identifier;
        std::string itemClass;
        Error error;
    } cases[] = {
        {well, "", Error::withDescription("NSOSStatusErrorDomain", -50, "Class must be non-nil")},
        {well, "genp",
         Error::withDescription("NSOSStatusErrorDomain", -50,
                                "Expected class to be either kSecClassIdentity or kSecClassCertificate")},
        {"SHA-256:ab:x", "cert",
         Error::withDescription("NSPOSIXErrorDomain", EINVAL, "Unable to parse item identifier SHA-256:ab:x")},
        {"SHA-256:ab:\"x", "cert",
         Error::withDescription("NSPOSIXErrorDomain", EINVAL, "Unable to parse item identifier SHA-256:ab:\"x")},
        {"SHA-256::\"x\"", "cert",
         Error::withDescription("NSPOSIXErrorDomain", EINVAL, "Unable to parse item identifier SHA-256::\"x\"")},
        {"SHA-256:ab", "cert",
         Error::withDescription("NSPOSIXErrorDomain", EINVAL, "Unable to parse item identifier SHA-256:ab")},
        {":ab:\"x\"", "cert",
         Error::withDescription("NSPOSIXErrorDomain", EINVAL, "Unable to parse item identifier :ab:\"x\"")},
        {"MD5:ab:\"x\"", "cert",
         Error::withDescription("NSPOSIXErrorDomain", EINVAL, "Unsupported digest type: MD5 in  MD5:ab:\"x\"")},
        {well, "cert",
         Error::withDescription("NSOSStatusErrorDomain", -25300, "Internal error: unable to find item in keychain")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier + " " + c.itemClass);
        const auto item = KPLCopyItemForDigestAndSubject(c.identifier, c.itemClass);
        ASSERT_FALSE(item);
        EXPECT_EQ(item.error(), c.error);
    }
}

TEST_F(KPLDigestAndSubject, PassesOnTheKeychainsStatus) {
    {
        ScopedSystemKeychain keychain({}, Error("open", -25293));
        // Identifier and class are both unusable, so the error would be a different one if either
        // were examined before the keychain is opened.
        const auto item = KPLCopyItemForDigestAndSubject("bad", "");  // opening is checked first
        ASSERT_FALSE(item);
        EXPECT_EQ(item.error(),
                  Error::withDescription("NSOSStatusErrorDomain", -25293, "Failed to open the system Keychain"));
    }
    {
        // The description is the same as for an item that is not there, so the code alone tells a
        // failed search from an empty one. The domain "query" is replaced on the way out.
        ScopedSystemKeychain keychain({}, Error("query", -25291));
        const auto item = KPLCopyItemForDigestAndSubject("SHA-256:ab:\"x\"", kKPLItemClassIdentity);
        ASSERT_FALSE(item);
        EXPECT_EQ(item.error(), Error::withDescription("NSOSStatusErrorDomain", -25291,
                                                       "Internal error: unable to find item in keychain"));
    }
}

/// The platform's System keychain under a scratch product root.
class SystemKeychainUnderRoot : public KPLDigestAndSubject {
protected:
    // mkdtemp writes the final name into the string it is given, hence the mutable copy. The empty
    // factory takes any injected keychain out of force, so the look-up reaches the platform's
    // keychain below the new root.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-system-keychain-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        root_ = pattern;
        setProductRoot(root_);
        previous_ = KPLSetKeychainFactory({});
    }
    // The root is reset before its folder is deleted, so later tests are not left pointing at a
    // folder that is gone.
    void TearDown() override {
        KPLSetKeychainFactory(previous_);
        setProductRoot({});
        std::filesystem::remove_all(root_);
    }

    std::filesystem::path root_;
    KPLKeychainFactory previous_;
};

TEST_F(SystemKeychainUnderRoot, FindsCertificatesAndIdentitiesByTheirIdentifiers) {
    const std::string root = openssl_->selfSigned("sys-root", "/CN=System Root/O=Example");
    const std::string leaf = openssl_->issued("sys-leaf", "/O=Example/CN=server.example", root);
    const std::string chain = openssl_->path("sys-chain.pem");
    // The leaf comes first, so the chain file yields the leaf's identifier.
    write(chain, OpenSslCertificates::fileText(leaf) + OpenSslCertificates::fileText(root));
    const std::string nameless = openssl_->selfSigned("sys-nameless", "/O=Nameless Org");
    const std::string twice = openssl_->selfSigned("sys-twice", "/CN=outer.example/CN=inner.example");
    const std::string unicode = openssl_->selfSigned("sys-unicode", "/CN=Zürich Straße 東京");

    Keychain system = Keychain::systemKeychain();
    // The root is never added by itself. That it is found below shows that adding a PEM text
    // stores all certificates of the chain and not just the first.
    for (const std::string& path : {chain, nameless, twice, unicode})
        ASSERT_TRUE(system.addCertificateFromPem(OpenSslCertificates::fileText(path)));
    ASSERT_TRUE(system.addIdentityFromPem(OpenSslCertificates::fileText(leaf),
                                          OpenSslCertificates::fileText(openssl_->keyPath())));
    ASSERT_TRUE(system.addIdentityFromPem(OpenSslCertificates::fileText(nameless),
                                          OpenSslCertificates::fileText(openssl_->keyPath())));

    for (const std::string& path : {root, chain, nameless, twice, unicode}) {
        SCOPED_TRACE(path);
        const auto identifier = KPLCreateDigestAndSubjectFromPemPath(path);
        ASSERT_TRUE(identifier);
        EXPECT_EQ(*identifier, openssl_->identifierOf(path));
        const auto found = KPLCopyItemForDigestAndSubject(*identifier, kKPLItemClassCertificate);
        ASSERT_TRUE(found) << found.error().description();
        EXPECT_EQ(*found, itemFromPem(path));
    }

    const std::string leafIdentifier = *KPLCreateDigestAndSubjectFromPemPath(leaf);
    const auto identity = KPLCopyItemForDigestAndSubject(leafIdentifier, kKPLItemClassIdentity);
    ASSERT_TRUE(identity) << identity.error().description();
    // Compared field by field, because the stored identity also holds a private key, which an item
    // built from the PEM file lacks.
    EXPECT_EQ(identity->itemClass, kKPLItemClassIdentity);
    EXPECT_EQ(identity->certificate, itemFromPem(leaf).certificate);
    EXPECT_FALSE(identity->privateKey.empty());
    EXPECT_EQ(KPLCreateDigestAndSubjectFromItem(&*identity), leafIdentifier);
    const std::string namelessIdentifier = *KPLCreateDigestAndSubjectFromPemPath(nameless);
    // The certificate has no common name, so "(unknown)" is text that the identifier puts in its
    // place. The look-up must still lead from it back to the certificate.
    ASSERT_TRUE(namelessIdentifier.ends_with(":\"(unknown)\""));
    EXPECT_TRUE(KPLCopyItemForDigestAndSubject(namelessIdentifier, kKPLItemClassIdentity));

    // This certificate was added without a key. Its key is in the keychain all the same, stored
    // with the leaf, since all certificates here share one; that must not turn it into an
    // identity.
    const auto noIdentity =
        KPLCopyItemForDigestAndSubject(*KPLCreateDigestAndSubjectFromPemPath(twice), kKPLItemClassIdentity);
    ASSERT_FALSE(noIdentity);
    EXPECT_EQ(noIdentity.error().code(), kKPLStatusItemNotFound);
}

TEST_F(SystemKeychainUnderRoot, ALookUpInAMissingKeychainFindsNothingAndMakesNoFile) {
    const auto item = KPLCopyItemForDigestAndSubject("SHA-256:ab:\"x\"", kKPLItemClassCertificate);
    ASSERT_FALSE(item);
    // A keychain that does not exist counts as one without a match, not as one that failed to
    // open.
    EXPECT_EQ(item.error(), Error::withDescription("NSOSStatusErrorDomain", -25300,
                                                   "Internal error: unable to find item in keychain"));
    // Looks at the whole root, so even an empty folder left behind by the look-up would fail the
    // test.
    EXPECT_TRUE(std::filesystem::is_empty(root_));
}

TEST_F(SystemKeychainUnderRoot, AKeychainThatItsKeyCannotOpenIsNotOpened) {
    const std::string path = openssl_->selfSigned("sys-locked", "/CN=locked.example");
    ASSERT_TRUE(Keychain::systemKeychain().addCertificateFromPem(OpenSslCertificates::fileText(path)));
    const auto identifier = *KPLCreateDigestAndSubjectFromPemPath(path);
    // Shows that the look-up works with the original key, so the failure below can be put down to
    // the exchanged key file.
    ASSERT_TRUE(KPLCopyItemForDigestAndSubject(identifier, kKPLItemClassCertificate));

    // The next look-up has to notice the new key, so it must not answer from what the previous one
    // had opened. It must also report the failed opening and not a missing item.
    ASSERT_TRUE(replaceFile(root_ / "Library/Keychains/SystemKey", std::string_view("another key")));
    const auto item = KPLCopyItemForDigestAndSubject(identifier, kKPLItemClassCertificate);
    ASSERT_FALSE(item);
    EXPECT_EQ(item.error(),
              Error::withDescription("NSOSStatusErrorDomain", -25293, "Failed to open the system Keychain"));
}

}  // namespace
}  // namespace corvane
