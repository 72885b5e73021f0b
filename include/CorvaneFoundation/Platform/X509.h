#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// X.509 certificates over OpenSSL. Failures give errors of the domain "OpenSSLErrorDomain" (Crypto.h)
/// with OpenSSL's own reason text.

/// One attribute of a distinguished name, in the order the name lists them.
struct X509NameField {
    std::string oid;        ///< dotted, "2.5.4.3"
    std::string shortName;  ///< OpenSSL's short name ("CN", "O", "emailAddress"), or the OID when it has none
    std::string value;      ///< UTF-8, whatever string type the certificate used
};

/// One certificate: an immutable value that is cheap to copy (copies share the parsed form). Any number
/// of threads may read one at once.
class CORVANE_EXPORT X509Certificate {
public:
    /// Exactly one DER-encoded certificate; trailing bytes are an error.
    [[nodiscard]] static Result<X509Certificate> fromDer(std::span<const std::uint8_t> der);

    /// The certificates of `bytes` in whichever form they come, in order: a PEM text (every
    /// "CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE" and "PKCS7" block; other blocks, such as
    /// keys, are passed over), one DER certificate, or a DER PKCS#7 bundle. A PEM text with no
    /// certificate gives an empty list. Unrecognised bytes, or a damaged block, are an error.
    [[nodiscard]] static Result<std::vector<X509Certificate>> importAll(std::span<const std::uint8_t> bytes);

    /// The DER encoding, as it was read.
    const Bytes& der() const;
    /// The DER encoding in a PEM "CERTIFICATE" block.
    std::string pem() const;

    const std::vector<X509NameField>& issuerFields() const;
    /// The subject in the one-line form of RFC 2253, UTF-8 ("CN=www.example.com,O=Example").
    std::string subjectText() const;

    /// The subject's common name; with several, the last (most specific) one. Null when there is none
    /// or its text cannot be read as UTF-8.
    std::optional<std::string> commonName() const;

    /// A short text for people: the common name, else the e-mail address, the organizational unit or the
    /// organization, else the whole one-line name ("" for an empty name).
    std::string subjectSummary() const;
    std::string issuerSummary() const;

    /// The encoded subject equals the encoded issuer.
    bool isSelfSigned() const;

    /// The validity period; null when the certificate's time cannot be read.
    std::optional<Date> notBefore() const;
    std::optional<Date> notAfter() const;

    /// The serial number as upper-case hexadecimal digits, as `openssl x509 -serial` shows it.
    std::string serialNumber() const;

    /// The dotted OID of the signature algorithm ("1.2.840.113549.1.1.11").
    std::string signatureAlgorithmOid() const;

    friend CORVANE_EXPORT bool operator==(const X509Certificate& a, const X509Certificate& b);

    /// The parsed form, known only to the implementation.
    struct Parsed;
    explicit X509Certificate(std::shared_ptr<const Parsed> parsed) : parsed_(std::move(parsed)) {}

private:
    std::shared_ptr<const Parsed> parsed_;
};

}  // namespace corvane
