#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>
#include <CorvaneFoundation/Platform/X509.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// Names of the signature algorithms that `CVCertificate::signatureType` tells apart.
inline constexpr std::string_view CVCertificateSignatureTypeSHA1WithRSA = "sha1WithRSAEncryption";
inline constexpr std::string_view CVCertificateSignatureTypeSHA256WithRSA = "sha256WithRSAEncryption";
inline constexpr std::string_view CVCertificateSignatureTypeSHA512WithRSA = "sha512WithRSAEncryption";

/// One certificate of the server, as its settings dictionary describes it: the certificate itself, its
/// place in the keychain, the files it was exported to, and texts for showing it.
///
/// Every property is read and written whole under the object's lock, so any thread may use it.
class CORVANE_EXPORT CVCertificate {
public:
    /// The certificate that `settings` describes. Null, after the console line "<CVCertificate>:
    /// SecItemImport() failed with status: <status>", when its "certificateExportedData" is missing or
    /// holds no certificate (PEM, DER or PKCS#7); the first certificate found is the one kept.
    static std::shared_ptr<CVCertificate> certificateWithDictionary(const Dictionary& settings);

    /// The settings dictionary of this certificate, written with the current key names.
    Dictionary settingsDictionary() const;

    /// Another certificate with equal `certificateData`; without data, only this one itself.
    bool isEqual(const CVCertificate& other) const;

    X509Certificate secCertificateRef() const;

    std::optional<Bytes> certificateData() const;
    void setCertificateData(std::optional<Bytes> data);
    std::optional<Bytes> persistentReference() const;
    void setPersistentReference(std::optional<Bytes> reference);
    std::optional<std::string> fingerprint() const;
    void setFingerprint(std::optional<std::string> fingerprint);
    /// The digest-and-subject identifier (KPLDigestAndSubject.h).
    std::optional<std::string> identifier() const;
    void setIdentifier(std::optional<std::string> identifier);

    /// The name of the icon that shows the certificate: "CertSmallRoot" for a self-signed one,
    /// "CertSmallStd" otherwise, with "_Invalid" appended once it has expired (on the library's clock)
    /// at the time the certificate was set.
    std::string icon() const;
    void setIcon(std::string icon);
    std::optional<Date> startDate() const;
    void setStartDate(std::optional<Date> date);
    std::optional<Date> endDate() const;
    void setEndDate(std::optional<Date> date);

    /// The private key file's name without its last two extensions ("example.key.pem" gives "example").
    std::optional<std::string> exportIdentifier() const;
    void setExportIdentifier(std::optional<std::string> identifier);
    std::optional<std::string> exportPathForCertificate() const;
    void setExportPathForCertificate(std::optional<std::string> path);
    std::optional<std::string> exportPathForCertificateAuthorityChain() const;
    void setExportPathForCertificateAuthorityChain(std::optional<std::string> path);
    std::optional<std::string> exportPathForPrivateKey() const;
    void setExportPathForPrivateKey(std::optional<std::string> path);
    std::optional<std::string> exportPathForConcatenation() const;
    void setExportPathForConcatenation(std::optional<std::string> path);
    bool hasAccessiblePrivateKey() const;
    void setHasAccessiblePrivateKey(bool accessible);

    /// The subject's summary (X509Certificate::subjectSummary).
    std::string shortName() const;
    /// The issuer's summary; null when the issuer's name holds nothing readable.
    std::optional<std::string> issuer() const;
    /// shortName + " - " + "Self-signed" for a self-signed certificate, else shortName + " - " + the
    /// issuer, where an issuer "IntermediateCA_<Host>_<n>" (or "Intermediate CA_...") reads "<host> OD
    /// Intermediate CA"; shortName alone without an issuer. The texts are localized.
    std::string name() const;
    /// Upper-case hexadecimal digits.
    std::string serialNumber() const;
    /// One of the CVCertificateSignatureType names, or "" for any other algorithm.
    std::string signatureType() const;
    bool isSelfSigned() const;

    /// "<CVCertificate: <identifier>>".
    std::string description() const;

    ~CVCertificate();
    CVCertificate(const CVCertificate&) = delete;
    CVCertificate& operator=(const CVCertificate&) = delete;

    /// The stored properties, known only to the implementation.
    struct Fields;

private:
    explicit CVCertificate(X509Certificate certificate);
    void setSecCertificateRef(X509Certificate certificate);
    void updateFromCertificateRef();

    mutable std::mutex mutex_;
    std::unique_ptr<Fields> fields_;
};

}  // namespace corvane
