#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Http.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// The error domain and codes of failed exchanges, as the admin transport knows them.
inline constexpr std::string_view kUrlErrorDomain = "NSURLErrorDomain";
enum UrlErrorCode : std::int64_t {
    kUrlErrorUnknown = -1,
    kUrlErrorCancelled = -999,
    kUrlErrorBadUrl = -1000,
    kUrlErrorTimedOut = -1001,
    kUrlErrorUnsupportedUrl = -1002,
    kUrlErrorCannotFindHost = -1003,
    kUrlErrorCannotConnectToHost = -1004,
    kUrlErrorNetworkConnectionLost = -1005,
    kUrlErrorBadServerResponse = -1011,
    kUrlErrorUserCancelledAuthentication = -1012,
    kUrlErrorDataLengthExceedsMaximum = -1103,
    kUrlErrorSecureConnectionFailed = -1200,
    kUrlErrorServerCertificateHasBadDate = -1201,
    kUrlErrorServerCertificateUntrusted = -1202,
    kUrlErrorServerCertificateHasUnknownRoot = -1203,
    kUrlErrorServerCertificateNotYetValid = -1204,
};
/// On a certificate error: the server's certificate (DER data), so that a caller can accept exactly it.
inline constexpr std::string_view kUrlErrorPeerCertificateKey = "peerCertificate";

/// What one request trusts of the server. Trust travels with the request: two requests to one host
/// with different trust never share a connection.
struct HttpTrust {
    /// Verify the chain against the system's authorities (read under the product root) and the name.
    bool verifyPeer = true;
    /// Certificates (DER) accepted for this request's host as they are, whatever the verification says.
    std::vector<Bytes> acceptedCertificates{};
};

struct HttpCredential {
    std::string user;
    std::string password;
};

/// A Basic challenge from the server: how often it has failed already, and the credential proposed for
/// it (the one the request itself carried, if any).
struct HttpChallenge {
    int previousFailureCount = 0;
    std::optional<HttpCredential> proposedCredential;
};
/// Answers a challenge with a credential, or with none to give up (the 401 response is then the result).
using HttpChallengeHandler = std::function<std::optional<HttpCredential>(const HttpChallenge&)>;

struct HttpClientRequest {
    HttpRequest request;
    HttpTrust trust{};
    HttpChallengeHandler challengeHandler{};
    /// Answers a Digest challenge (RFC 7616, MD5 and SHA-256) once with this credential; a challenge of
    /// any other scheme is not answered, so the credential is never sent in the clear.
    std::optional<HttpCredential> digestCredential{};
    /// A body larger than this fails with kUrlErrorDataLengthExceedsMaximum.
    std::size_t maximumBodySize = 64u << 20;
    /// A numeric address to connect to instead of resolving the URL's host, whose name the
    /// certificate must still carry.
    std::optional<std::string> connectAddress{};
    /// Asked while the request runs (at least once a second); true ends it with kUrlErrorCancelled.
    std::function<bool()> isCancelled{};
};

/// Sends HTTP requests and keeps their connections for later requests with the same trust. Failures
/// are errors of kUrlErrorDomain (a certificate error with kUrlErrorPeerCertificateKey in its user
/// info); an HTTP status, any status, is a response. Redirects are never followed; a header holding a
/// line break is refused before anything is sent. Thread-safe: requests may run on many threads at
/// once, each on a connection of its own. Destroying the client while a request runs is not allowed.
class CORVANE_EXPORT HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    /// Sends `request` and waits for the whole response.
    [[nodiscard]] Result<HttpResponse> perform(const HttpClientRequest& request);

    /// How many connections the client keeps at most while they are idle.
    static constexpr std::size_t kMaximumIdleConnections = 8;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

/// The DER form of the first certificate of a PEM text, or an error.
[[nodiscard]] CORVANE_EXPORT Result<Bytes> derFromPemCertificate(std::string_view pem);

}  // namespace corvane
