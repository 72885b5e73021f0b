#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::web {

class SSLIdentityManager;

/// A site's certificate reference in both forms: the certificate ID (digest and subject, for the
/// MSTIdentity line) and the legacy ID (common name, ".", 40-digit fingerprint), the base name of the
/// certificate's files in "/etc/certificates". Turns whatever the settings or the site file name
/// into both, and writes the site's certificate directives.
///
/// A look-up that finds nothing never takes a certificate away: with no identity to ask (before the
/// daemon's first push, or without a daemon) a legacy ID is resolved from its certificate file, and a
/// value that resolves to nothing leaves the reference as it was. Thread-safe.
class SSLConfig {
public:
    /// A reference that asks `manager` (null: the process-wide one, made when first needed).
    explicit SSLConfig(SSLIdentityManager* manager = nullptr) : manager_(manager) {}
    SSLConfig(const SSLConfig& other);
    SSLConfig& operator=(const SSLConfig& other);

    bool requiresSSL() const;
    void setRequiresSSL(bool requiresSSL);
    std::string certID() const;
    void setCertID(std::string certID);
    std::string oldCertID() const;
    void setOldCertID(std::string oldCertID);
    /// The owning site's server name, for diagnostics.
    std::string siteName() const;
    void setSiteName(std::string name);

    /// The certificate ID of the identity exported at `path`; none (and an error line) without one.
    static std::optional<std::string> certIDFromPath(std::string_view path, SSLIdentityManager& manager);
    /// The certificate ID of the first certificate in "/etc/certificates/<oldCertID>.cert.pem"; none for
    /// an empty or unsafe ID or a file that cannot be read.
    static std::optional<std::string> certIDFromOldCertID(std::string_view oldCertID);
    /// The legacy ID of the identity with that certificate ID; "" (and an error line) without one.
    static std::string oldCertIDFromCertID(std::string_view certID, SSLIdentityManager& manager);
    /// The certificate ID of the identity with that fingerprint; none (and an error line) without one.
    static std::optional<std::string> certIDFromFingerprint(std::string_view fingerprint, SSLIdentityManager& manager);
    /// Whether `oldCertID` can name files in "/etc/certificates": not empty, no "/", no control
    /// character, not "." or "..".
    static bool isSafeOldCertID(std::string_view oldCertID);

    /// Sets both forms from a path under "/etc/certificates", a legacy ID, a certificate ID,
    /// "default" (the server's default certificate) or "" (the legacy ID of the current certificate ID).
    /// Null changes nothing; an unrecognised or unsafe value is logged and changes nothing.
    void setCertIDFromPathOrNewOrOldID(const std::optional<std::string>& value);

    /// "/etc/certificates/<legacy ID>.cert.pem", ".key.pem" and ".chain.pem", under the product root.
    std::string certFilePath() const;
    std::string keyFilePath() const;
    std::string chainFilePath() const;

    /// The three certificate-file lines ("\t\tSSLCertificateFile \"...\"\n", key, chain); "" without a
    /// certificate ID or a legacy ID.
    std::string reconstruct() const;
    /// "\t\tMSTIdentity <certificate ID>\n"; "" without a certificate ID.
    std::string reconstructMST() const;

private:
    SSLIdentityManager& manager() const;
    /// The legacy ID for `certID`: the identities', else the current one when its file holds that
    /// certificate, else the one whose file in "/etc/certificates" does. Lock held.
    std::optional<std::string> resolveOldCertID(const std::string& certID) const;
    void setFromPath(const std::string& value);
    void setFromOneWord(const std::string& value);
    void setFromCertID(const std::string& value);

    mutable std::mutex mutex_;
    SSLIdentityManager* manager_;
    bool requiresSSL_ = false;
    std::string certID_;
    std::string oldCertID_;
    std::string siteName_;
};

}  // namespace corvane::web
