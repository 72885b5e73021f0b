/*
 * Reads X.509 certificates from PEM, DER or PKCS#7 data and answers questions about them through
 * OpenSSL. The import paths all end in certificateFromOpenSsl, which takes over the OpenSSL object
 * and stores its DER bytes and name fields once in a Parsed record. The accessors then read that
 * record or ask the OpenSSL object inside it. OpenSSL reports failures through an error queue, so
 * the code clears the queue where it handles a failure itself and turns it into an error through
 * openSslError elsewhere.
 */
#include <CorvaneFoundation/Platform/X509.h>

#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Format.h>

#include "Platform/OpenSslError.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <climits>
#include <ctime>

namespace corvane {

// Owns the OpenSSL certificate together with what was read from it. References and pointers handed
// out by the accessors lead into this record, so they stay good only as long as it lives.
struct X509Certificate::Parsed {
    struct Free {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    std::unique_ptr<X509, Free> certificate;
    Bytes der;
    std::vector<X509NameField> subjectFields;
    std::vector<X509NameField> issuerFields;
};

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

struct Pkcs7Free {
    void operator()(PKCS7* bundle) const { PKCS7_free(bundle); }
};

// Memory that OpenSSL allocates has to go back through OPENSSL_free, not delete or free.
struct OpenSslFree {
    void operator()(void* memory) const { OPENSSL_free(memory); }
};

// For refusals that are decided here and not by OpenSSL. Entries left in the queue by earlier
// attempts are dropped, so that they cannot be taken for the cause of a later failure.
Error importError(std::string description) {
    ERR_clear_error();
    return Error::withDescription(std::string(kOpenSslErrorDomain), 0, std::move(description));
}

std::string dottedOid(const ASN1_OBJECT* object) {
    char text[128];
    // The last argument asks for the numeric form even where OpenSSL knows a name.
    const int length = OBJ_obj2txt(text, sizeof text, object, 1);
    if (length <= 0) return {};
    // OBJ_obj2txt returns the length the full text would need, which can exceed the buffer. The
    // cap at 127 keeps the copy inside what was written, so a longer identifier is cut short.
    return std::string(text, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1));
}

/// The text of one attribute as UTF-8; null when it cannot be converted or holds a zero byte (which
/// would let "a.example\0.evil" pass for something it is not).
std::optional<std::string> utf8Text(const ASN1_STRING* string) {
    unsigned char* converted = nullptr;
    const int length = ASN1_STRING_to_UTF8(&converted, string);
    if (length < 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    // The converted text is a new allocation that belongs to the caller; holding it here frees it
    // on both returns below.
    std::unique_ptr<unsigned char, OpenSslFree> owner(converted);
    std::string text(reinterpret_cast<const char*>(converted), static_cast<std::size_t>(length));
    if (text.find('\0') != std::string::npos) return std::nullopt;
    return text;
}

/// The attributes of `name`; those whose text cannot be read are left out.
std::vector<X509NameField> nameFields(const X509_NAME* name) {
    std::vector<X509NameField> fields;
    const int count = X509_NAME_entry_count(name);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
        auto value = utf8Text(X509_NAME_ENTRY_get_data(entry));
        if (!value) continue;
        std::string oid = dottedOid(object);
        const int nid = OBJ_obj2nid(object);
        const char* shortName = nid == NID_undef ? nullptr : OBJ_nid2sn(nid);
        // An attribute type unknown to OpenSSL gets its dotted number as its short name too, so
        // shortName is filled either way.
        fields.push_back({oid, shortName ? std::string(shortName) : oid, std::move(*value)});
    }
    return fields;
}

std::string oneLine(const X509_NAME* name) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) return {};
    // RFC 2253, with characters beyond ASCII written as UTF-8 rather than escaped.
    if (X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
        ERR_clear_error();
        return {};
    }
    char* data = nullptr;
    // The pointer leads into the memory BIO and dies with it, so the text is copied before the
    // function returns.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// Searches from the end, so of several fields with one name the last encoded wins: CN=a followed
// by CN=b gives b.
std::optional<std::string> lastField(const std::vector<X509NameField>& fields, std::string_view shortName) {
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
        if (it->shortName == shortName) return it->value;
    return std::nullopt;
}

// Takes the first of these attributes that is present, in this order, and falls back to the whole
// name when none is: a name with only O and OU is shown by its OU.
std::string summary(const std::vector<X509NameField>& fields, const X509_NAME* name) {
    for (std::string_view key : {"CN", "emailAddress", "OU", "O"})
        if (auto value = lastField(fields, key)) return *value;
    return oneLine(name);
}

std::optional<Date> dateOf(const ASN1_TIME* time) {
    std::tm broken{};
    // Null is tested first because ASN1_TIME_to_tm takes a null pointer to mean the current time.
    if (!time || ASN1_TIME_to_tm(time, &broken) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    // timegm reads the fields as UTC, which is what the conversion delivers; mktime would shift
    // them by the local zone.
    return Date::fromSecondsSince1970(static_cast<double>(timegm(&broken)));
}

/// Takes ownership of `raw` and reads what every accessor needs, once.
Result<X509Certificate> certificateFromOpenSsl(X509* raw) {
    auto parsed = std::make_shared<X509Certificate::Parsed>();
    // Ownership is taken before anything can fail, so the error return below frees the certificate
    // as well.
    parsed->certificate.reset(raw);
    unsigned char* encoded = nullptr;
    // With a null target, i2d_X509 allocates the buffer itself. It writes the certificate alone,
    // so trust settings read by d2i_X509_AUX are not part of the stored bytes.
    const int length = i2d_X509(raw, &encoded);
    if (length < 0) return fail(openSslError("i2d_X509"));
    std::unique_ptr<unsigned char, OpenSslFree> owner(encoded);
    parsed->der.assign(encoded, encoded + length);
    parsed->subjectFields = nameFields(X509_get_subject_name(raw));
    parsed->issuerFields = nameFields(X509_get_issuer_name(raw));
    return X509Certificate(std::move(parsed));
}

}  // namespace

Result<X509Certificate> X509Certificate::fromDer(std::span<const std::uint8_t> der) {
    if (der.size() > static_cast<std::size_t>(LONG_MAX)) return fail(importError("certificate too large"));
    const unsigned char* cursor = der.data();
    X509* raw = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    if (!raw) return fail(openSslError("d2i_X509"));
    // d2i_X509 moves the cursor past what it consumed and does not mind further bytes, so the end
    // is checked here: a certificate of 900 bytes in a span of 901 is refused. No owner exists
    // yet, hence the free by hand.
    if (cursor != der.data() + der.size()) {
        X509_free(raw);
        return fail(importError("bytes follow the certificate's DER encoding"));
    }
    return certificateFromOpenSsl(raw);
}

namespace {

/// Moves the certificates of a PKCS#7 bundle into `out`.
Result<void> appendBundle(PKCS7* raw, std::vector<X509Certificate>& out) {
    // The bundle belongs to this function from here on, so callers must not free it on success or
    // on failure.
    std::unique_ptr<PKCS7, Pkcs7Free> bundle(raw);
    // The type has to be checked first, because d is a union and d.sign means something only in a
    // signed bundle.
    if (!PKCS7_type_is_signed(bundle.get()) || !bundle->d.sign)
        return fail(importError("the PKCS#7 bundle holds no certificates"));
    STACK_OF(X509)* certificates = bundle->d.sign->cert;
    // sk_X509_num gives -1 for a null stack, so a signed bundle without certificates adds nothing
    // and still succeeds.
    for (int i = 0; i < sk_X509_num(certificates); ++i) {
        X509* certificate = sk_X509_value(certificates, i);
        // The stack keeps its own reference and releases it with the bundle.
        // certificateFromOpenSsl takes one over as well, so without this extra one the certificate
        // would be freed twice.
        X509_up_ref(certificate);
        auto one = certificateFromOpenSsl(certificate);
        if (!one) return fail(one.error());
        out.push_back(std::move(*one));
    }
    return {};
}

Result<std::vector<X509Certificate>> importPem(std::span<const std::uint8_t> text) {
    // The BIO reads the caller's bytes in place. The cast to int holds because importAll has
    // already refused anything above INT_MAX.
    BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio) return fail(openSslError("BIO_new_mem_buf"));
    std::vector<X509Certificate> certificates;
    for (;;) {
        char* rawName = nullptr;
        char* rawHeader = nullptr;
        unsigned char* rawData = nullptr;
        long length = 0;
        // The end of the input is recognised by the last error in the queue, so nothing older may
        // be in it when the read starts.
        ERR_clear_error();
        const int found = PEM_read_bio(bio.get(), &rawName, &rawHeader, &rawData, &length);
        // PEM_read_bio allocates all three results anew for each block; the owners free them at
        // the end of every pass, including early returns.
        std::unique_ptr<char, OpenSslFree> name(rawName);
        std::unique_ptr<char, OpenSslFree> header(rawHeader);
        std::unique_ptr<unsigned char, OpenSslFree> data(rawData);
        if (!found) {
            // No further start line means that the text is used up, which is the normal way out.
            // Other errors, such as broken base64 within a block, fail the whole import, and
            // certificates already read are dropped.
            if (ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE) break;
            return fail(openSslError("PEM_read_bio"));
        }
        const std::string_view label(name.get());
        const std::span<const std::uint8_t> der(data.get(), static_cast<std::size_t>(length));
        // Blocks with a label not named in this chain, such as a private key, are passed over
        // without an error.
        if (label == PEM_STRING_X509 || label == PEM_STRING_X509_OLD) {
            auto certificate = X509Certificate::fromDer(der);
            if (!certificate) return fail(certificate.error());
            certificates.push_back(std::move(*certificate));
        } else if (label == PEM_STRING_X509_TRUSTED) {
            // The certificate followed by its trust settings.
            const unsigned char* cursor = der.data();
            X509* raw = d2i_X509_AUX(nullptr, &cursor, length);
            if (!raw) return fail(openSslError("d2i_X509_AUX"));
            auto certificate = certificateFromOpenSsl(raw);
            if (!certificate) return fail(certificate.error());
            certificates.push_back(std::move(*certificate));
        } else if (label == PEM_STRING_PKCS7) {
            const unsigned char* cursor = der.data();
            PKCS7* bundle = d2i_PKCS7(nullptr, &cursor, length);
            if (!bundle) return fail(openSslError("d2i_PKCS7"));
            if (auto added = appendBundle(bundle, certificates); !added) return fail(added.error());
        }
    }
    // Removes the "no start line" entry that ended the loop, so that it does not surface in a
    // later, unrelated call.
    ERR_clear_error();
    return certificates;
}

// Looks for the marker anywhere in the data, since PEM files may carry other text before the first
// block.
bool looksLikePem(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view kBegin = "-----BEGIN ";
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text.find(kBegin) != std::string_view::npos;
}

}  // namespace

// PEM is recognised by its marker; the two binary forms are told apart only by trying them, a
// single certificate first. When both attempts fail, the reason given by the first is dropped and
// one general message is returned.
Result<std::vector<X509Certificate>> X509Certificate::importAll(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return fail(importError("certificate data too large"));
    if (looksLikePem(bytes)) return importPem(bytes);

    if (auto one = fromDer(bytes)) return std::vector<X509Certificate>{std::move(*one)};
    const unsigned char* cursor = bytes.data();
    PKCS7* bundle = d2i_PKCS7(nullptr, &cursor, static_cast<long>(bytes.size()));
    if (!bundle || cursor != bytes.data() + bytes.size()) {
        // PKCS7_free accepts null, so one call covers both the failed parse and the bundle with
        // bytes left over.
        PKCS7_free(bundle);
        return fail(importError("the data is no certificate in PEM, DER or PKCS#7 form"));
    }
    std::vector<X509Certificate> certificates;
    if (auto added = appendBundle(bundle, certificates); !added) return fail(added.error());
    return certificates;
}

const Bytes& X509Certificate::der() const {
    return parsed_->der;
}

// Written afresh from the OpenSSL object on each call; a failure gives an empty string.
std::string X509Certificate::pem() const {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), parsed_->certificate.get()) != 1) {
        ERR_clear_error();
        return {};
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

const std::vector<X509NameField>& X509Certificate::issuerFields() const {
    return parsed_->issuerFields;
}

std::string X509Certificate::subjectText() const {
    return oneLine(X509_get_subject_name(parsed_->certificate.get()));
}

std::optional<std::string> X509Certificate::commonName() const {
    return lastField(parsed_->subjectFields, "CN");
}

std::string X509Certificate::subjectSummary() const {
    return summary(parsed_->subjectFields, X509_get_subject_name(parsed_->certificate.get()));
}
std::string X509Certificate::issuerSummary() const {
    return summary(parsed_->issuerFields, X509_get_issuer_name(parsed_->certificate.get()));
}

bool X509Certificate::isSelfSigned() const {
    const X509* certificate = parsed_->certificate.get();
    // The answer comes from the two names alone. X509_NAME_cmp compares their canonical forms, so
    // ASCII letter case and repeated spaces make no difference.
    return X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) == 0;
}

std::optional<Date> X509Certificate::notBefore() const {
    return dateOf(X509_get0_notBefore(parsed_->certificate.get()));
}
std::optional<Date> X509Certificate::notAfter() const {
    return dateOf(X509_get0_notAfter(parsed_->certificate.get()));
}

std::string X509Certificate::serialNumber() const {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(parsed_->certificate.get());
    const unsigned char* bytes = ASN1_STRING_get0_data(serial);
    const int length = ASN1_STRING_length(serial);
    if (length <= 0) return "00";
    // OpenSSL keeps the magnitude in the bytes and the sign in the type, so the minus is added
    // separately: the bytes 01 A2 give "01A2", or "-01A2" for a negative number.
    std::string text = ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER ? "-" : "";
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text;
}

std::string X509Certificate::signatureAlgorithmOid() const {
    const X509_ALGOR* algorithm = nullptr;
    // Both get0 calls lend pointers into the certificate, so nothing is freed here.
    X509_get0_signature(nullptr, &algorithm, parsed_->certificate.get());
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    return object ? dottedOid(object) : std::string();
}

bool operator==(const X509Certificate& a, const X509Certificate& b) {
    // Certificates are equal when their encodings match byte for byte, whichever form they were
    // imported from.
    return a.der() == b.der();
}

}  // namespace corvane
