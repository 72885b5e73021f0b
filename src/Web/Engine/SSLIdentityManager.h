#pragma once

#include <CorvaneFoundation/Platform/Value.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {
class KRDClient;
}

namespace corvane::web {

/// `text` without the line ends at either end, as the certificate tools' one-line answers come.
std::string trimmedLineEnds(std::string_view text);

/// The legacy ID that a certificate file's name holds: the file name without its last two extensions
/// ("web1.<fingerprint>.cert.pem" gives "web1.<fingerprint>").
std::string legacyIDOfFile(std::string_view path);

/// One certificate identity of the server, as the management daemon pushes it.
struct CertificateIdentity {
    std::string identifier;  ///< the certificate ID (digest and subject)
    std::string exportPathForCertificate;
    std::string commonName;
    std::string fingerprint;
};

/// The server's certificate identities, which the management daemon pushes to subscribers of
/// "corvanemgr_certs.identities", and its default certificate in both forms. The list is empty until
/// the first push (and stays so without a daemon); look-ups in it find the first identity that
/// matches, through indexes made at each push.
///
/// Thread-safe: the list is replaced and read on the serial queue "subscriptionHandlerQ"; the default
/// IDs are fixed when the manager is made.
class SSLIdentityManager {
public:
    /// The process-wide manager, made on first use (once, whatever the threads) and never destroyed.
    /// Making it authenticates to the daemon and subscribes without waiting, then asks the certificate
    /// tool for the default IDs, which blocks (for up to 8 seconds of retries).
    static SSLIdentityManager& sharedInstance();

    /// A manager that subscribes through `client` (null: no subscription) and fetches the default IDs.
    explicit SSLIdentityManager(KRDClient* client);
    /// A manager with the given default IDs that neither subscribes nor runs any tool; for tests.
    SSLIdentityManager(std::string defaultCertID, std::string defaultOldCertID);
    /// Ends the subscription; pushes that arrive later are dropped.
    ~SSLIdentityManager();
    SSLIdentityManager(const SSLIdentityManager&) = delete;
    SSLIdentityManager& operator=(const SSLIdentityManager&) = delete;

    /// The identity dictionaries of the last push ("identifier", "exportPathForCertificate",
    /// "commonName", "fingerprint"); empty before the first.
    Array identities() const;
    /// What a push does: `identities` replaces the list.
    void replaceIdentities(const Array& identities);

    std::optional<CertificateIdentity> identityWithIdentifier(std::string_view certID) const;
    std::optional<CertificateIdentity> identityWithFingerprint(std::string_view fingerprint) const;
    std::optional<CertificateIdentity> identityWithExportPath(std::string_view path) const;

    const std::string& defaultCertID() const { return defaultCertID_; }
    const std::string& defaultOldCertID() const { return defaultOldCertID_; }

    /// The certificate tool's default certificate ID; creates a self-signed default once when there is
    /// none. "" when that fails too.
    static std::string fetchDefaultCertID();
    /// The legacy ID of the default certificate, from the path that the certificate tool gives, asked
    /// up to four more times, two seconds apart (on the library's clock), while it gives nothing.
    static std::string fetchDefaultOldCertID();

    /// Ends the subscription now.
    void subscriptionCleanup();

    class State;

private:
    void subscriptionSetup(KRDClient& client);

    std::shared_ptr<State> state_;
    std::string defaultCertID_;
    std::string defaultOldCertID_;
};

}  // namespace corvane::web
