/*
 * Turns PEM text into the DER that keychain items hold: certificates in the order of the text, and
 * a private key once it is matched with its certificate. OpenSSL reads from memory, and Owned
 * frees its objects on every return path. Failures come back as BadItem with OpenSSL's error queue
 * emptied, which matters because the end of a certificate list is recognised by the last error in
 * that queue.
 */
#include "Platform/KeychainPem.h"

#include "Platform/KeychainSeal.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

namespace corvane::keychain {
namespace {

struct OpenSslFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(unsigned char* text) const { OPENSSL_free(text); }
};
template <class T>
using Owned = std::unique_ptr<T, OpenSslFree>;

// Empties OpenSSL's error queue, so anything that still has to look at the queue must do so
// before.
Error badItem(std::string description) {
    ERR_clear_error();
    return keychainError(static_cast<int>(KeychainError::BadItem), std::move(description));
}

// The BIO reads `text` in place, so the text must outlive it. OpenSSL takes the length as an int,
// hence the limit.
Owned<BIO> memoryReader(std::string_view text) {
    if (text.size() > INT_MAX) return nullptr;
    return Owned<BIO>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

/// Refuses every pass phrase prompt, so an encrypted key fails instead of reading the terminal.
int noPassphrase(char*, int, int, void*) {
    return -1;
}

/// The subject's most specific (last) common name, as X509Certificate::commonName gives it.
std::string commonName(X509* certificate) {
    X509_NAME* name = X509_get_subject_name(certificate);
    int index = -1;
    // Each search starts after the last hit: with common names at entries 1 and 3, next runs 1, 3,
    // -1 and index ends at 3.
    if (name != nullptr)
        for (int next = X509_NAME_get_index_by_NID(name, NID_commonName, -1); next >= 0;
             next = X509_NAME_get_index_by_NID(name, NID_commonName, next))
            index = next;
    if (index < 0) return {};
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    Owned<unsigned char> owned(utf8);
    if (length < 0) return {};
    return std::string(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
}

// Without a buffer i2d_X509 only gives the length; the second call writes and moves `out` along,
// so a separate pointer is passed.
Result<KeychainCertificate> describe(X509* certificate) {
    const int length = i2d_X509(certificate, nullptr);
    if (length <= 0) return fail(badItem("Cannot encode the certificate"));
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    if (i2d_X509(certificate, &out) != length) return fail(badItem("Cannot encode the certificate"));
    return KeychainCertificate{.der = std::move(der), .subject = commonName(certificate)};
}

/// True when the error queue holds only the end of the PEM text.
bool onlyEndOfText() {
    const unsigned long code = ERR_peek_last_error();
    return ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE;
}

}  // namespace

Result<std::vector<KeychainCertificate>> certificatesFromPem(std::string_view pem) {
    Owned<BIO> reader = memoryReader(pem);
    if (!reader) return fail(badItem("The PEM text is too long"));
    std::vector<KeychainCertificate> certificates;
    // Starts from an empty queue, so that what onlyEndOfText reads afterwards stems from this
    // loop.
    ERR_clear_error();
    for (;;) {
        Owned<X509> certificate(PEM_read_bio_X509(reader.get(), nullptr, noPassphrase, nullptr));
        if (!certificate) break;
        auto described = describe(certificate.get());
        if (!described) return fail(described.error());
        certificates.push_back(std::move(*described));
    }
    // The loop stops at the end of the text and at a damaged block alike; only the first leaves
    // "no start line" as the last error.
    if (certificates.empty() || !onlyEndOfText()) return fail(badItem("The PEM text holds no readable certificate"));
    ERR_clear_error();
    return certificates;
}

Result<Bytes> privateKeyFromPem(std::string_view pem, const KeychainCertificate& certificate) {
    Owned<BIO> reader = memoryReader(pem);
    if (!reader) return fail(badItem("The PEM text is too long"));
    Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(reader.get(), nullptr, noPassphrase, nullptr));
    if (!key) return fail(badItem("The PEM text holds no readable unencrypted private key"));

    // d2i_X509 advances the pointer it is given, hence the copy.
    const unsigned char* in = certificate.der.data();
    Owned<X509> x509(d2i_X509(nullptr, &in, static_cast<long>(certificate.der.size())));
    if (!x509 || X509_check_private_key(x509.get(), key.get()) != 1)
        return fail(badItem("The private key does not belong to the certificate"));

    Owned<BIO> writer(BIO_new(BIO_s_secmem()));
    if (!writer || i2d_PKCS8PrivateKey_bio(writer.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return fail(badItem("Cannot encode the private key"));
    // data points into the writer's own memory, so the bytes are copied out before the writer is
    // freed.
    char* data = nullptr;
    const long length = BIO_get_mem_data(writer.get(), &data);
    Bytes der(data, data + length);
    ERR_clear_error();
    return der;
}

}  // namespace corvane::keychain
