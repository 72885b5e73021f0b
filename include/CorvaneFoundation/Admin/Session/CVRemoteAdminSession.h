#pragma once

#include <CorvaneFoundation/Admin/Session/CVAdminSession.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/HttpClient.h>
#include <CorvaneFoundation/Platform/KRDClient.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// A session with the management daemon of any server, over HTTPS (or HTTP): each request is one POST
/// of a property list to the daemon's "commands" path for the plug-in (docs/admin-protocols.md).
///
/// The session keeps one HTTP client whose connections its requests share, and the certificates that
/// its delegates accepted for each host. Trust belongs to each request: a lax session never changes
/// what another session trusts. Thread-safe.
class CORVANE_EXPORT CVRemoteAdminSession : public CVAdminSession {
public:
    static constexpr std::uint16_t kDefaultHttpsPort = 311;
    static constexpr std::uint16_t kDefaultHttpPort = 687;

    /// A new remote session.
    static std::shared_ptr<CVRemoteAdminSession> session();
    CVRemoteAdminSession();
    ~CVRemoteAdminSession() override;

    /// False: the server's certificate is accepted without evaluation (default true).
    bool requiresValidCertificate() const;
    void setRequiresValidCertificate(bool required);
    /// False (the default): this machine's own daemon certificate is accepted for requests to this
    /// machine (loopback addresses and "localhost"); never for another host.
    bool requiresValidCertificateForLocalConnections() const;
    void setRequiresValidCertificateForLocalConnections(bool required);
    /// Binary property-list bodies; switched on for good by the server's "SupportsBinaryPlist".
    bool useBinaryRequests() const;
    void setUseBinaryRequests(bool binary);
    /// "https" (default) or "http".
    bool useSSL() const;
    void setUseSSL(bool ssl);
    /// The explicit port; none means 311 for https and 687 for http.
    std::optional<std::uint16_t> port() const;
    void setPort(std::optional<std::uint16_t> port);
    /// The port that requests go to.
    std::uint16_t effectivePort() const;
    /// The subscription channel, made when the daemon assigns a session identifier.
    std::shared_ptr<KRDClientSession> client() const;

    /// The certificates (DER) that a delegate accepted for `host`, accepted as they are.
    std::vector<Bytes> acceptedCertificatesForHost(const std::string& host) const;
    /// Accepts `certificate` for `host` in this session's later requests.
    void acceptCertificateForHost(const std::string& host, Bytes certificate);
    /// What a request of this session to `host` trusts.
    HttpTrust trustForHost(const std::string& host) const;
    /// The client whose connections this session's requests share; requests in flight hold it.
    const std::shared_ptr<HttpClient>& httpClient() const { return http_; }

    std::shared_ptr<CVAdminTransaction> sendRequest(Dictionary request, std::string plugin, Delegate delegate,
                                                    std::optional<std::string> statusMessage = {},
                                                    std::optional<Dictionary> infoDict = {}) override;
    std::shared_ptr<CVAdminTransaction> authenticateToServer(std::string server, std::string password,
                                                             std::string userName, Delegate delegate,
                                                             std::optional<std::string> statusMessage = {},
                                                             std::optional<Dictionary> infoDict = {}) override;
    /// Stores the identifier; a new one that is not empty makes a new client over this session's
    /// scheme, port, host name and trust (an identifier holding a control character makes none).
    void setSessionID(std::optional<std::string> identifier) override;
    /// Through client(), whose events arrive on queue() and are handed to `queue`; none without a client.
    std::shared_ptr<KRDClientSubscription> addSubscriberForKey(std::string key, std::int64_t options,
                                                               std::shared_ptr<DispatchQueue> queue,
                                                               CVAdminSubscriptionBlock block) override;
    void removeSubscriber(const std::shared_ptr<KRDClientSubscription>& token) override;

private:
    const std::shared_ptr<HttpClient> http_ = std::make_shared<HttpClient>();
    mutable std::mutex remoteMutex_;
    bool requiresValidCertificate_ = true;
    bool requiresValidCertificateForLocalConnections_ = false;
    bool useBinaryRequests_ = false;
    bool useSSL_ = true;
    std::optional<std::uint16_t> port_;
    std::shared_ptr<KRDClientSession> client_;
    std::map<std::string, std::vector<Bytes>, std::less<>> acceptedCertificates_;
};

}  // namespace corvane
