#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace corvane::test {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("Cannot make a test certificate: ") + what);
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    check(key != nullptr, "key");
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

struct Validity {
    long fromSeconds;
    long toSeconds;
};

/// A certificate for `commonName` with `alternativeNames`, signed by `issuerKey` (and issued by
/// `issuer`, or by itself when there is none).
Certificate makeCertificate(EVP_PKEY* key, const char* commonName, const char* alternativeNames, X509* issuer,
                            EVP_PKEY* issuerKey, Validity validity, bool authority) {
    static long serial = 1;
    Certificate certificate(X509_new(), X509_free);
    check(certificate != nullptr, "certificate");
    X509* c = certificate.get();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
    X509_gmtime_adj(X509_getm_notBefore(c), validity.fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(c), validity.toSeconds);
    X509_set_pubkey(c, key);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : c;
    if (authority) {
        addExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(c, signer, NID_ext_key_usage, "serverAuth");
        addExtension(c, signer, NID_subject_alt_name, alternativeNames);
    }
    check(X509_sign(c, issuerKey, EVP_sha256()) > 0, "signature");
    return certificate;
}

void writeCertificate(const std::filesystem::path& path, X509* certificate) {
    std::filesystem::create_directories(path.parent_path());
    FILE* file = std::fopen(path.c_str(), "we");
    check(file != nullptr, "file");
    const bool ok = PEM_write_X509(file, certificate) == 1;
    std::fclose(file);
    check(ok, "PEM");
}

void writeKey(const std::filesystem::path& path, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "we");
    check(file != nullptr, "key file");
    const bool ok = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(file);
    check(ok, "key PEM");
}

Bytes derOf(X509* certificate) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    check(length > 0, "DER");
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

}  // namespace

TestCertificates TestCertificates::make(const std::filesystem::path& root,
                                        const std::vector<std::string>& extraAddresses) {
    constexpr long kDay = 24 * 60 * 60;
    constexpr const char* kLocalNames = "DNS:localhost,IP:127.0.0.1";
    const std::filesystem::path folder = root / "test-certificates";
    std::filesystem::create_directories(folder);

    TestCertificates made;
    Key authorityKey = newKey();
    Certificate authority = makeCertificate(authorityKey.get(), "Corvane Test Authority", nullptr, nullptr,
                                            authorityKey.get(), {-kDay, 30 * kDay}, true);
    made.authority = root / "etc/ssl/certs/ca-certificates.crt";
    writeCertificate(made.authority, authority.get());

    Key serverKey = newKey();
    auto issue = [&](const char* name, const char* commonName, const char* alternativeNames, bool selfSigned,
                     Validity validity) {
        Certificate certificate =
            makeCertificate(serverKey.get(), commonName, alternativeNames, selfSigned ? nullptr : authority.get(),
                            selfSigned ? serverKey.get() : authorityKey.get(), validity, false);
        TestServerCertificate result{folder / (std::string(name) + ".cert.pem"),
                                     folder / (std::string(name) + ".key.pem"), derOf(certificate.get())};
        writeCertificate(result.certificate, certificate.get());
        writeKey(result.privateKey, serverKey.get());
        return result;
    };
    std::string serverNames = kLocalNames;
    for (const std::string& address : extraAddresses) serverNames += ",IP:" + address;
    made.server = issue("server", "localhost", serverNames.c_str(), false, {-kDay, 30 * kDay});
    made.expired = issue("expired", "localhost", kLocalNames, false, {-3 * kDay, -kDay});
    made.otherName = issue("other", "other.invalid", "DNS:other.invalid", false, {-kDay, 30 * kDay});
    made.selfSigned = issue("self-signed", "localhost", kLocalNames, true, {-kDay, 30 * kDay});
    return made;
}

}  // namespace corvane::test
