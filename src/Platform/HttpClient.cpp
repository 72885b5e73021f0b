/*
 * Performs HTTP requests over a pool of curl handles, each kept with its open connections for one
 * kind of trust. HttpClient::perform repeats a request while the server answers with a Basic
 * challenge and the caller's handler supplies credentials; each attempt goes through
 * Impl::performOnce, which takes a handle, sets it up, runs the transfer and gives the handle
 * back. Certificates are judged in a callback that also accepts listed ones, and what it finds is
 * turned into a URL error afterwards. The mutex guards the idle list alone, so transfers can run
 * side by side.
 */
#include <CorvaneFoundation/Platform/HttpClient.h>

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Root.h>

#include "CurlSupport.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <list>
#include <mutex>

namespace corvane {
namespace {

// The bundle used for verification, looked up through underRoot.
constexpr std::string_view kSystemAuthorities = "/etc/ssl/certs/ca-certificates.crt";

Error urlError(std::int64_t code, std::string description) {
    return Error::withDescription(std::string(kUrlErrorDomain), code, std::move(description));
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string base64(std::string_view text) {
    // Four characters for every three bytes begun, plus one for the terminator that
    // EVP_EncodeBlock writes and the resize below removes: "a:b" needs 5 and ends as the 4 of
    // "YTpi".
    std::string encoded(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    encoded.resize(static_cast<std::size_t>(std::max(length, 0)));
    return encoded;
}

/// The credential of an "Authorization: Basic ..." header, if the request carries one.
std::optional<HttpCredential> basicCredential(const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        // The size is tested first because substr(0, 6) must find the whole "Basic " prefix, space
        // included.
        if (!equalIgnoringCase(name, "Authorization") || value.size() < 6 ||
            !equalIgnoringCase(value.substr(0, 6), "Basic "))
            continue;
        const std::string encoded = value.substr(6);
        std::string decoded(3 * (encoded.size() / 4) + 3, '\0');
        const int length =
            EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                            reinterpret_cast<const unsigned char*>(encoded.data()), static_cast<int>(encoded.size()));
        // Negative for malformed base64. The search ends here, without a look at later headers.
        if (length < 0) return std::nullopt;
        decoded.resize(static_cast<std::size_t>(length));
        // EVP_DecodeBlock counts the padding as zero bytes.
        const std::size_t padding = static_cast<std::size_t>(
            std::count(encoded.end() - std::min<std::size_t>(2, encoded.size()), encoded.end(), '='));
        // For "YTo=" the decoder reports 3 bytes; the one '=' takes off the last, leaving "a:".
        // The minimum keeps the subtraction from going below zero.
        decoded.resize(decoded.size() - std::min(padding, decoded.size()));
        // The first colon separates the two parts, so a password may itself contain colons:
        // "a:b:c" is user "a" with password "b:c".
        const std::size_t colon = decoded.find(':');
        if (colon == std::string::npos) return std::nullopt;
        return HttpCredential{decoded.substr(0, colon), decoded.substr(colon + 1)};
    }
    return std::nullopt;
}

// True for a 401 with a WWW-Authenticate field whose value begins with "Basic", in any case. All
// fields are looked at, since a server may send one per scheme.
bool isBasicChallenge(const HttpResponse& response) {
    if (response.status != 401) return false;
    return std::any_of(response.headers.begin(), response.headers.end(), [](const auto& field) {
        const auto& [name, value] = field;
        return equalIgnoringCase(name, "WWW-Authenticate") && value.size() >= 5 &&
               equalIgnoringCase(std::string_view(value).substr(0, 5), "Basic");
    });
}

Bytes derOf(X509* certificate) {
    // A null pointer makes i2d_X509 allocate the buffer, which then has to be released with
    // OPENSSL_free. Empty bytes mean the encoding failed.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0) return {};
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

/// The trust of one pooled handle: what its verify callback accepts, and what it found. It lives as
/// long as the handle, so that a callback of a kept connection never sees a finished request.
struct Verification {
    // DER encodings, compared byte for byte with the server's own certificate.
    std::vector<Bytes> accepted;
    std::string host;
    // Stays X509_V_OK unless verifyChain refuses; performOnce reads it to tell a refused
    // certificate from other failures.
    int failure = X509_V_OK;
    Bytes leaf;
};

// Replaces OpenSSL's verification for a handshake; 1 accepts and 0 refuses. The normal check runs
// first, and the accepted list matters only when that fails, for whatever reason, including an
// expired date or a name that does not match.
int verifyChain(X509_STORE_CTX* store, void* context) {
    auto* verification = static_cast<Verification*>(context);
    if (X509_verify_cert(store) == 1) return 1;
    const Bytes leaf = derOf(X509_STORE_CTX_get0_cert(store));
    // An empty encoding must not match, as it says nothing about the certificate.
    if (!leaf.empty() &&
        std::find(verification->accepted.begin(), verification->accepted.end(), leaf) != verification->accepted.end()) {
        // The error of the failed check would otherwise remain as the connection's verify result,
        // which curl looks at after the handshake.
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    verification->failure = X509_STORE_CTX_get_error(store);
    verification->leaf = leaf;
    return 0;
}

// curl calls this for a new TLS context, before the handshake. A kept connection does not pass
// through here again, which is why handles are pooled by trust.
CURLcode setUpTls(CURL*, void* sslContext, void* context) {
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    auto* verification = static_cast<Verification*>(context);
    X509_VERIFY_PARAM* parameters = SSL_CTX_get0_param(ctx);
    // The name is checked with the chain, so that an accepted certificate is accepted whole.
    if (X509_VERIFY_PARAM_set1_ip_asc(parameters, verification->host.c_str()) != 1 &&
        X509_VERIFY_PARAM_set1_host(parameters, verification->host.c_str(), verification->host.size()) != 1)
        return CURLE_SSL_CERTPROBLEM;
    SSL_CTX_set_cert_verify_callback(ctx, verifyChain, verification);
    return CURLE_OK;
}

/// One easy handle with the connections it keeps, for one trust.
struct Connection {
    curl::EasyHandle easy;
    std::string trustKey;
    Verification verification;
};

/// What the callbacks of one transfer fill.
struct Transfer {
    HttpResponse response;
    std::size_t maximumBodySize = 0;
    bool tooLarge = false;
    // Points into the request and is null if the request has no such function; onProgress, which
    // calls it unchecked, is installed only when it is set.
    const std::function<bool()>* isCancelled = nullptr;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    // A body of exactly the maximum passes: with 1000 allowed and 900 stored, 100 more are taken
    // and 101 refused. Returning 0 then makes curl stop with a write error, which does not name
    // the cause, so tooLarge records it.
    if (transfer->response.body.size() + length > transfer->maximumBodySize) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->response.body.insert(transfer->response.body.end(), data, data + length);
    return length;
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(context);
    // A non-zero result aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which urlCodeFor maps
    // to the cancelled code.
    return (*transfer->isCancelled)() ? 1 : 0;
}

// The name under which a handle is pooled. Requests share connections only if their keys are
// equal, so a connection opened without verification is not used for a request that asks for it,
// nor one opened under a different accepted list.
std::string trustKey(const HttpTrust& trust) {
    if (!trust.verifyPeer) return "any";
    std::vector<std::string> digests;
    for (const Bytes& certificate : trust.acceptedCertificates) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(certificate.data(), certificate.size(), digest, &length, EVP_sha256(), nullptr);
        digests.emplace_back(reinterpret_cast<const char*>(digest), length);
    }
    // Sorted, so that the same certificates in another order give the same key.
    std::sort(digests.begin(), digests.end());
    std::string key = "verify";
    // The digests are raw bytes of equal length, so they need no separator.
    for (const auto& digest : digests) key += digest;
    return key;
}

/// The URL's host as a certificate names it: an IPv6 literal without its brackets.
std::string hostOf(const std::string& url) {
    // Any failure leaves the host empty. `part` is curl's memory and is freed here, while
    // curl_url_cleanup also takes null.
    CURLU* parsed = curl_url();
    std::string host;
    char* part = nullptr;
    if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = part;
        curl_free(part);
    }
    curl_url_cleanup(parsed);
    // The address parser used in setUpTls does not accept the brackets.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

// Turns what verifyChain recorded into an error that also carries the server's certificate, so
// that the caller can inspect it. Causes without a case, such as a host name mismatch, keep the
// general untrusted code.
Error certificateError(const Verification& verification) {
    std::int64_t code = kUrlErrorServerCertificateUntrusted;
    switch (verification.failure) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            code = kUrlErrorServerCertificateHasBadDate;
            break;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            code = kUrlErrorServerCertificateNotYetValid;
            break;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            code = kUrlErrorServerCertificateHasUnknownRoot;
            break;
        default:
            break;
    }
    Error error = urlError(code, format("The server's certificate is not trusted: %@",
                                        std::string(X509_verify_cert_error_string(verification.failure))));
    error.setUserInfoValue(std::string(kUrlErrorPeerCertificateKey), verification.leaf);
    return error;
}

/// curl's failures as the codes of kUrlErrorDomain.
std::int64_t urlCodeFor(CURLcode code) {
    struct Mapping {
        CURLcode curl;
        std::int64_t url;
    };
    static constexpr Mapping kMappings[] = {
        {CURLE_UNSUPPORTED_PROTOCOL, kUrlErrorUnsupportedUrl},
        {CURLE_URL_MALFORMAT, kUrlErrorBadUrl},
        {CURLE_BAD_FUNCTION_ARGUMENT, kUrlErrorBadUrl},
        {CURLE_COULDNT_RESOLVE_HOST, kUrlErrorCannotFindHost},
        {CURLE_COULDNT_CONNECT, kUrlErrorCannotConnectToHost},
        {CURLE_OPERATION_TIMEDOUT, kUrlErrorTimedOut},
        {CURLE_WEIRD_SERVER_REPLY, kUrlErrorBadServerResponse},
        {CURLE_BAD_CONTENT_ENCODING, kUrlErrorBadServerResponse},
        {CURLE_PARTIAL_FILE, kUrlErrorNetworkConnectionLost},
        {CURLE_GOT_NOTHING, kUrlErrorNetworkConnectionLost},
        {CURLE_SEND_ERROR, kUrlErrorNetworkConnectionLost},
        {CURLE_RECV_ERROR, kUrlErrorNetworkConnectionLost},
        {CURLE_FILESIZE_EXCEEDED, kUrlErrorDataLengthExceedsMaximum},
        {CURLE_ABORTED_BY_CALLBACK, kUrlErrorCancelled},
        {CURLE_SSL_CONNECT_ERROR, kUrlErrorSecureConnectionFailed},
        {CURLE_SSL_CERTPROBLEM, kUrlErrorSecureConnectionFailed},
        {CURLE_SSL_CACERT_BADFILE, kUrlErrorSecureConnectionFailed},
        {CURLE_PEER_FAILED_VERIFICATION, kUrlErrorServerCertificateUntrusted},
    };
    // Codes missing from the table, such as CURLE_WRITE_ERROR, become the unknown error.
    for (const auto& mapping : kMappings)
        if (mapping.curl == code) return mapping.url;
    return kUrlErrorUnknown;
}

}  // namespace

class HttpClient::Impl {
public:
    ~Impl() = default;

    // Removes the handle from the list, so that one request at a time uses it. The newest match is
    // found first, since give adds at the front. Returns null only if curl cannot create a new
    // handle, which happens outside the lock.
    std::unique_ptr<Connection> take(const std::string& key) {
        {
            std::lock_guard guard(mutex_);
            const auto found =
                std::find_if(idle_.begin(), idle_.end(), [&](const auto& c) { return c->trustKey == key; });
            if (found != idle_.end()) {
                std::unique_ptr<Connection> connection = std::move(*found);
                idle_.erase(found);
                return connection;
            }
        }
        auto connection = std::make_unique<Connection>();
        connection->easy.reset(curl_easy_init());
        connection->trustKey = key;
        return connection->easy ? std::move(connection) : nullptr;
    }

    void give(std::unique_ptr<Connection> connection) {
        // Declared before the guard and so destroyed after it: closing the evicted handle's
        // connections does not hold up other threads.
        std::unique_ptr<Connection> evicted;
        std::lock_guard guard(mutex_);
        idle_.push_front(std::move(connection));
        if (idle_.size() > kMaximumIdleConnections) {
            evicted = std::move(idle_.back());
            idle_.pop_back();
        }
    }

    Result<HttpResponse> performOnce(const HttpClientRequest& request, const HttpRequest& http);

private:
    std::mutex mutex_;
    std::list<std::unique_ptr<Connection>> idle_;  // the most recently used first
};

// One attempt without any authentication retry by the caller's handler. The headers are checked
// before a handle is taken, so that this early return leaves the pool untouched.
Result<HttpResponse> HttpClient::Impl::performOnce(const HttpClientRequest& request, const HttpRequest& http) {
    curl::HeaderLines headers = curl::headerLines(http.headers);
    if (!headers.refused.empty())
        return fail(urlError(kUrlErrorBadUrl, format("Invalid HTTP header %@", headers.refused)));
    std::unique_ptr<Connection> connection = take(trustKey(request.trust));
    if (!connection) return fail(urlError(kUrlErrorUnknown, "The HTTP library could not be initialised"));
    CURL* e = connection->easy.get();
    // Clears the options but keeps the open connections, which are the reason for pooling.
    curl_easy_reset(e);

    Transfer transfer;
    transfer.maximumBodySize = request.maximumBodySize;
    char errorText[CURL_ERROR_SIZE] = "";
    curl::setCommonOptions(e, http, headers.list.get(), errorText);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, curl::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer.response);
    // Lets curl fail early when the server announces a larger body; onBody covers bodies of
    // unannounced length.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maximumBodySize));

    const std::string authorities = underRoot(kSystemAuthorities).string();
    Verification& verification = connection->verification;
    // Assigned in place, because contexts of kept connections still point to this object. Members
    // not named here return to their defaults, so a failure from an earlier request is not
    // reported again.
    verification = {.accepted = request.trust.acceptedCertificates, .host = hostOf(http.url)};
    if (request.trust.verifyPeer) {
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);  // checked by verifyChain, with the chain
        curl_easy_setopt(e, CURLOPT_CAINFO, authorities.c_str());
        // Turns off curl's default certificate directory, leaving the bundle file as the one
        // source of authorities.
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, setUpTls);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &verification);
    } else {
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    // curl does not copy this list, so it must live until the transfer ends.
    curl::HeaderList connectTo;
    if (request.connectAddress) {
        const std::string& address = *request.connectAddress;
        // The form is host:port:address:port. The empty first two fields match any target and the
        // empty last one keeps the port; an IPv6 address needs brackets because of its own colons.
        // The URL's host remains the name used for the request and the certificate.
        const std::string entry =
            address.find(':') != std::string::npos ? format("::[%@]:", address) : format("::%@:", address);
        connectTo.reset(curl_slist_append(nullptr, entry.c_str()));
        curl_easy_setopt(e, CURLOPT_CONNECT_TO, connectTo.get());
    }
    if (request.digestCredential) {
        // Digest alone is allowed, so curl answers such a challenge itself and does not send the
        // password in Basic form.
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_DIGEST));
        curl_easy_setopt(e, CURLOPT_USERNAME, request.digestCredential->user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, request.digestCredential->password.c_str());
    }
    if (request.isCancelled) {
        transfer.isCancelled = &request.isCancelled;
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    }

    const CURLcode code = curl_easy_perform(e);
    // The status and the findings must be taken before give: from then on another thread may own
    // the handle, and neither `e` nor `verification` may be used.
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    Verification found = std::move(verification);
    // Leave no pointer into this frame behind in the kept handle.
    curl_easy_reset(e);
    give(std::move(connection));

    if (code == CURLE_OK) return std::move(transfer.response);
    // The order goes from the precise cause to the general one. A body stopped by onBody shows
    // only as a write error, and a refused certificate only as a failed handshake, so both are
    // tested before curl's code is mapped.
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return fail(urlError(kUrlErrorDataLengthExceedsMaximum, "The server's reply is too large"));
    if (found.failure != X509_V_OK) return fail(certificateError(found));
    return fail(
        urlError(urlCodeFor(code), *errorText ? std::string(errorText) : std::string(curl_easy_strerror(code))));
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
HttpClient::~HttpClient() = default;

Result<HttpResponse> HttpClient::perform(const HttpClientRequest& request) {
    if (!curl::isToken(request.request.method)) return fail(urlError(kUrlErrorBadUrl, "Invalid HTTP method"));
    if (!curl::ready()) return fail(urlError(kUrlErrorUnknown, "The HTTP library could not be initialised"));
    // A copy, since retries replace the Authorization header and the caller's request is const.
    HttpRequest http = request.request;
    std::optional<HttpCredential> proposed = basicCredential(http.headers);
    // Ends with an error, a reply that is no Basic challenge, or a handler that gives no answer;
    // there is no other limit, so the handler must decline at some point. On the first challenge
    // it sees count 0 and the credential from the request's own header, on the second count 1 and
    // its last answer.
    for (int failures = 0;; ++failures) {
        Result<HttpResponse> response = impl_->performOnce(request, http);
        // The result is tested first, since it holds a response to look at only on success.
        if (!response || !request.challengeHandler || !isBasicChallenge(*response)) return response;
        std::optional<HttpCredential> answer =
            request.challengeHandler({.previousFailureCount = failures, .proposedCredential = proposed});
        // The caller then gets the 401 reply itself, not an error.
        if (!answer) return response;
        // The refused header has to go, or the request would carry two.
        std::erase_if(http.headers, [](const auto& field) { return equalIgnoringCase(field.first, "Authorization"); });
        http.headers.emplace_back("Authorization", "Basic " + base64(answer->user + ":" + answer->password));
        proposed = std::move(answer);
    }
}

Result<Bytes> derFromPemCertificate(std::string_view pem) {
    // The BIO reads straight from the caller's text without a copy, which is enough because it
    // ends with this function.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
    // Only the first certificate in the text is converted. Empty text, text without a certificate
    // and a failed encoding all end as empty bytes and thus as the error below.
    Bytes der = certificate ? derOf(certificate.get()) : Bytes{};
    if (der.empty())
        return fail(Error::withDescription(std::string(kCocoaErrorDomain), 3840, "No certificate in the PEM text"));
    return der;
}

}  // namespace corvane
