#include <CorvaneFoundation/Admin/Session/CVRemoteAdminSession.h>

#include <CorvaneFoundation/Admin/Session/CVRemoteAdminTransaction.h>
#include <CorvaneFoundation/Platform/Console.h>

#include "RemoteAdminChecks.h"

#include <netdb.h>

#include <algorithm>
#include <cstring>

namespace corvane {
namespace {

/// The first stream address of `host` at `port`, any family.
std::optional<sockaddr_storage> resolve(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return std::nullopt;
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, std::min<std::size_t>(found->ai_addrlen, sizeof address));
    freeaddrinfo(found);
    return address;
}

}  // namespace

std::shared_ptr<CVRemoteAdminSession> CVRemoteAdminSession::session() {
    return std::make_shared<CVRemoteAdminSession>();
}

CVRemoteAdminSession::CVRemoteAdminSession() = default;
CVRemoteAdminSession::~CVRemoteAdminSession() = default;

bool CVRemoteAdminSession::requiresValidCertificate() const {
    std::lock_guard guard(remoteMutex_);
    return requiresValidCertificate_;
}

void CVRemoteAdminSession::setRequiresValidCertificate(bool required) {
    std::lock_guard guard(remoteMutex_);
    requiresValidCertificate_ = required;
}

bool CVRemoteAdminSession::requiresValidCertificateForLocalConnections() const {
    std::lock_guard guard(remoteMutex_);
    return requiresValidCertificateForLocalConnections_;
}

void CVRemoteAdminSession::setRequiresValidCertificateForLocalConnections(bool required) {
    std::lock_guard guard(remoteMutex_);
    requiresValidCertificateForLocalConnections_ = required;
}

bool CVRemoteAdminSession::useBinaryRequests() const {
    std::lock_guard guard(remoteMutex_);
    return useBinaryRequests_;
}

void CVRemoteAdminSession::setUseBinaryRequests(bool binary) {
    std::lock_guard guard(remoteMutex_);
    useBinaryRequests_ = binary;
}

bool CVRemoteAdminSession::useSSL() const {
    std::lock_guard guard(remoteMutex_);
    return useSSL_;
}

void CVRemoteAdminSession::setUseSSL(bool ssl) {
    std::lock_guard guard(remoteMutex_);
    useSSL_ = ssl;
}

std::optional<std::uint16_t> CVRemoteAdminSession::port() const {
    std::lock_guard guard(remoteMutex_);
    return port_;
}

void CVRemoteAdminSession::setPort(std::optional<std::uint16_t> port) {
    std::lock_guard guard(remoteMutex_);
    port_ = port;
}

std::uint16_t CVRemoteAdminSession::effectivePort() const {
    std::lock_guard guard(remoteMutex_);
    return port_.value_or(useSSL_ ? kDefaultHttpsPort : kDefaultHttpPort);
}

std::shared_ptr<KRDClientSession> CVRemoteAdminSession::client() const {
    std::lock_guard guard(remoteMutex_);
    return client_;
}

std::vector<Bytes> CVRemoteAdminSession::acceptedCertificatesForHost(const std::string& host) const {
    std::lock_guard guard(remoteMutex_);
    const auto found = acceptedCertificates_.find(host);
    return found == acceptedCertificates_.end() ? std::vector<Bytes>{} : found->second;
}

void CVRemoteAdminSession::acceptCertificateForHost(const std::string& host, Bytes certificate) {
    std::lock_guard guard(remoteMutex_);
    std::vector<Bytes>& accepted = acceptedCertificates_[host];
    if (std::find(accepted.begin(), accepted.end(), certificate) == accepted.end())
        accepted.push_back(std::move(certificate));
}

HttpTrust CVRemoteAdminSession::trustForHost(const std::string& host) const {
    return {.verifyPeer = requiresValidCertificate(), .acceptedCertificates = acceptedCertificatesForHost(host)};
}

std::shared_ptr<CVAdminTransaction> CVRemoteAdminSession::sendRequest(Dictionary request, std::string plugin,
                                                                      Delegate delegate,
                                                                      std::optional<std::string> statusMessage,
                                                                      std::optional<Dictionary> infoDict) {
    auto self = std::static_pointer_cast<CVRemoteAdminSession>(shared_from_this());
    auto transaction = std::make_shared<CVRemoteAdminTransaction>(
        self, std::move(plugin), std::move(request), std::move(delegate),
        CVAdminTransaction::Options{.statusMessage = std::move(statusMessage), .infoDict = std::move(infoDict)});
    sendTransaction(transaction);
    return transaction;
}

std::shared_ptr<CVAdminTransaction> CVRemoteAdminSession::authenticateToServer(std::string server, std::string password,
                                                                               std::string userName, Delegate delegate,
                                                                               std::optional<std::string> statusMessage,
                                                                               std::optional<Dictionary> infoDict) {
    auto self = std::static_pointer_cast<CVRemoteAdminSession>(shared_from_this());
    auto transaction = std::make_shared<CVRemoteAdminTransaction>(
        self, "dummy", std::nullopt, std::move(delegate),
        CVAdminTransaction::Options{.statusMessage = std::move(statusMessage), .infoDict = std::move(infoDict)});
    return startAuthentication(transaction, std::move(server), std::move(password), std::move(userName));
}

void CVRemoteAdminSession::setSessionID(std::optional<std::string> identifier) {
    if (identifier == sessionID()) return;
    CVAdminSession::setSessionID(identifier);
    std::shared_ptr<KRDClientSession> client;
    const std::string host = serverAddress();
    if (identifier && !identifier->empty() && remote_admin::isSafeSessionID(*identifier) &&
        remote_admin::isSafeServerAddress(host)) {
        const std::uint16_t port = effectivePort();
        const std::optional<sockaddr_storage> address = resolve(host, port);
        if (!address) return;  // the previous client stays
        KRDRemoteChannel channel{.useSSL = useSSL(), .port = port, .hostName = host, .trust = trustForHost(host)};
        if (!requiresValidCertificateForLocalConnections())
            CVRemoteAdminTransaction::setAllowsLocalCorvanemgrdCertificateForHost(channel.trust, host);
        client = std::make_shared<KRDClientSession>(*address, *identifier, std::move(channel));
    }
    std::shared_ptr<KRDClientSession> previous;
    {
        std::lock_guard guard(remoteMutex_);
        previous = std::exchange(client_, std::move(client));
    }
}

std::shared_ptr<KRDClientSubscription> CVRemoteAdminSession::addSubscriberForKey(std::string key, std::int64_t options,
                                                                                 std::shared_ptr<DispatchQueue> queue,
                                                                                 CVAdminSubscriptionBlock block) {
    const std::shared_ptr<KRDClientSession> channel = client();
    if (!channel || !queue || !block) return nullptr;
    return channel->subscribeTo(
        std::move(key), options, this->queue(),
        [queue = std::move(queue), block = std::move(block)](const Value& payload, const std::optional<Error>& error) {
            queue->async([block, payload, error] { block(payload, error); });
        });
}

void CVRemoteAdminSession::removeSubscriber(const std::shared_ptr<KRDClientSubscription>& token) {
    if (const std::shared_ptr<KRDClientSession> channel = client()) channel->unsubscribe(token);
}

}  // namespace corvane
