#include <CorvaneFoundation/Admin/Session/CVRemoteAdminTransaction.h>

#include <CorvaneFoundation/Admin/Session/CVAdminStringAdditions.h>
#include <CorvaneFoundation/Admin/Session/CVRemoteAdminSession.h>
#include <CorvaneFoundation/Categories/Base64.h>
#include <CorvaneFoundation/Categories/DictionaryAdditions.h>
#include <CorvaneFoundation/Categories/PropertyListBridge.h>
#include <CorvaneFoundation/Categories/StringNetworkAdditions.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/NotificationCenter.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/SerialQueue.h>

#include "RemoteAdminChecks.h"

#include <algorithm>
#include <cctype>

namespace corvane {
namespace {

constexpr int kAttempts = 12;
constexpr auto kRequestTimeout = std::chrono::seconds(900);
constexpr std::string_view kLocalDaemonCertificate = "/etc/certificates/com.tarvik.corvanemgrd.cert.pem";
constexpr std::size_t kMaximumCertificateFile = 1 << 20;
constexpr int kMaximumBasicHeaderText = 1024;  // the Base64 text of the credential and its NUL

/// The pause before attempt `attempt` (counted from 1).
Clock::Duration pauseBefore(int attempt) {
    if (attempt == 2) return std::chrono::microseconds(250000);
    if (attempt == 3) return std::chrono::microseconds(1000000);
    return Clock::Duration::zero();
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

/// A header value read as a boolean the way the daemon writes one: "YES", "true", "1".
bool readsAsTrue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    return i < text.size() && std::string_view("YyTt123456789").find(text[i]) != std::string_view::npos;
}

/// This machine's daemon certificates (none or one), read on first use and again after the reload
/// notification; touched only within the queue "corvanemgrdCertificatesQueue".
class LocalDaemonCertificates {
public:
    static LocalDaemonCertificates& shared() {
        static auto* certificates = new LocalDaemonCertificates;  // never destroyed
        return *certificates;
    }

    std::vector<Bytes> current() {
        std::vector<Bytes> result;
        queue_->sync([&] {
            if (!cached_) cached_ = read();
            result = *cached_;
        });
        return result;
    }

private:
    LocalDaemonCertificates()
        : queue_(SerialQueue::make("corvanemgrdCertificatesQueue")),
          reload_(NotificationCenter::defaultCenter().addObserver(
              std::string(CVAdminTransactionShouldReloadSystemKeychainNotification), nullptr,
              [this](const Notification&) { queue_->sync([this] { cached_.reset(); }); })) {}

    static std::vector<Bytes> read() {
        Result<Bytes> pem = readFile(underRoot(kLocalDaemonCertificate), kMaximumCertificateFile);
        if (!pem) return {};
        Result<Bytes> der =
            derFromPemCertificate(std::string_view(reinterpret_cast<const char*>(pem->data()), pem->size()));
        if (!der) return {};
        return {std::move(*der)};
    }

    std::shared_ptr<SerialQueue> queue_;
    std::optional<std::vector<Bytes>> cached_;
    Registration reload_;
};

}  // namespace

/// The outcome of one attempt: whether the exchange completed (and with which status), or why nothing
/// was sent.
struct CVRemoteAdminTransaction::Attempt {
    bool completed = false;
    std::optional<std::string> refusal;  ///< nothing was sent, nor will be
};

CVRemoteAdminTransaction::CVRemoteAdminTransaction(const std::shared_ptr<CVRemoteAdminSession>& session,
                                                   std::string plugin, std::optional<Dictionary> request,
                                                   std::weak_ptr<CVAdminTransactionDelegateProtocol> delegate,
                                                   Options options)
    : CVAdminTransaction(session, std::move(plugin), std::move(request), std::move(delegate), std::move(options)) {}

CVRemoteAdminTransaction::~CVRemoteAdminTransaction() = default;

std::shared_ptr<CVRemoteAdminSession> CVRemoteAdminTransaction::remoteAdminSession() const {
    return std::dynamic_pointer_cast<CVRemoteAdminSession>(session());
}

std::optional<Error> CVRemoteAdminTransaction::connectionError() const {
    std::lock_guard guard(remoteMutex_);
    return urlConnectionError_;
}

long CVRemoteAdminTransaction::httpStatusCode() const {
    std::lock_guard guard(remoteMutex_);
    return httpStatusCode_;
}

bool CVRemoteAdminTransaction::isUntrustedCertificateError(const Error& error) {
    return error.domain() == kUrlErrorDomain && error.code() <= kUrlErrorServerCertificateHasBadDate &&
           error.code() >= kUrlErrorServerCertificateNotYetValid;
}

bool CVRemoteAdminTransaction::isLocalConnectionHost(std::string_view host) {
    return isLoopbackAddress(host);
}

void CVRemoteAdminTransaction::setAllowsLocalCorvanemgrdCertificateForHost(HttpTrust& trust, std::string_view host) {
    if (!isLocalConnectionHost(host)) return;
    for (Bytes& certificate : LocalDaemonCertificates::shared().current())
        if (std::find(trust.acceptedCertificates.begin(), trust.acceptedCertificates.end(), certificate) ==
            trust.acceptedCertificates.end())
            trust.acceptedCertificates.push_back(std::move(certificate));
}

Result<std::string> CVRemoteAdminTransaction::commandUrl(const CVRemoteAdminSession& session, std::string_view plugin) {
    const std::string address = session.serverAddress();
    if (!remote_admin::isSafeServerAddress(address))
        return fail(Error::withDescription(std::string(kUrlErrorDomain), kUrlErrorBadUrl,
                                           format("Refused the server address %@", address)));
    if (!remote_admin::isSafePluginName(plugin))
        return fail(Error::withDescription(std::string(kUrlErrorDomain), kUrlErrorBadUrl,
                                           format("Refused the plug-in name %@", plugin)));
    const std::string host = address.find(':') != std::string::npos ? format("[%@]", address) : address;
    return format("%@://%@:%@/commands/%@", std::string(session.useSSL() ? "https" : "http"), host,
                  static_cast<unsigned>(session.effectivePort()), plugin);
}

std::string CVRemoteAdminTransaction::encodedStringForString(std::string_view text) {
    return urlEncodedString(text);
}

std::optional<Bytes> CVRemoteAdminTransaction::dataForDictionary(const Dictionary& dict, PropertyListFormat format,
                                                                 bool attemptCleanup) {
    Result<Bytes> data = writePropertyList(Value(dict), format);
    if (data) return std::move(*data);
    if (attemptCleanup) return dataForDictionary(propertyListDictionary(dict), format, false);
    consoleLogFormat("Failed to serialize transaction payload: %@", data.error().localizedDescription());
    return std::nullopt;
}

std::optional<Dictionary> CVRemoteAdminTransaction::dictionaryForData(const Bytes& data) {
    if (data.empty()) return std::nullopt;
    Result<Value> value = readPropertyList(data);
    if (!value || !value->dictionary()) return std::nullopt;
    return dictionaryWithPropertyListDictionary(*value->dictionary());
}

CVRemoteAdminTransaction::Attempt CVRemoteAdminTransaction::sendRequestWithExtraHeaders(
    const HttpHeaders& extraHeaders) {
    setResponseDict(std::nullopt);
    {
        std::lock_guard guard(remoteMutex_);
        urlConnectionError_.reset();
        httpStatusCode_ = 0;
    }
    std::shared_ptr<CVRemoteAdminSession> session = remoteAdminSession();
    if (!session) return {.refusal = "The session has ended"};
    Result<std::string> url = commandUrl(*session, serverPluginName());
    if (!url) return {.refusal = url.error().localizedDescription()};
    const std::optional<std::string> sessionID = session->sessionID();
    if (sessionID && !remote_admin::isSafeSessionID(*sessionID))
        return {.refusal = "Refused a session identifier that holds a control character"};

    HttpClientRequest exchange;
    HttpRequest& http = exchange.request;
    http.method = "POST";
    http.url = std::move(*url);
    http.timeout = kRequestTimeout;
    if (const std::optional<Dictionary> request = this->request()) {
        const bool binary = session->useBinaryRequests();
        std::optional<Bytes> data =
            dataForDictionary(*request, binary ? PropertyListFormat::Binary : PropertyListFormat::Xml);
        if (data && binary) {
            http.body = std::move(*data);
        } else if (data) {
            const std::string text = "input=" + encodedStringForString(std::string_view(
                                                    reinterpret_cast<const char*>(data->data()), data->size()));
            http.body.assign(text.begin(), text.end());
        }
        http.headers.emplace_back("Content-Type", binary ? "binary/plist" : "text/plist");
    }
    http.headers.emplace_back("Content-Length", std::to_string(http.body.size()));
    http.headers.emplace_back("User-Agent", "CVAdminSession");
    if (sessionID && !sessionID->empty()) http.headers.emplace_back("CorvaneManagerSessionID", *sessionID);
    http.headers.insert(http.headers.end(), extraHeaders.begin(), extraHeaders.end());

    const std::string host = session->serverAddress();
    exchange.trust = session->trustForHost(host);
    if (!session->requiresValidCertificateForLocalConnections())
        setAllowsLocalCorvanemgrdCertificateForHost(exchange.trust, host);
    exchange.challengeHandler =
        [weak = std::weak_ptr(session)](const HttpChallenge& challenge) -> std::optional<HttpCredential> {
        if (challenge.previousFailureCount >= 2) return std::nullopt;
        if (challenge.proposedCredential) return challenge.proposedCredential;
        const auto owner = weak.lock();
        if (!owner) return std::nullopt;
        return HttpCredential{owner->userName().value_or(""), owner->password().value_or("")};
    };
    const std::shared_ptr<HttpClient> client = session->httpClient();
    session.reset();  // the exchange does not keep the session alive

    Result<HttpResponse> response = client->perform(exchange);
    if (!response && isUntrustedCertificateError(response.error())) {
        // Offered once for each certificate, and at most once in an attempt, so the retry cannot loop.
        const Dictionary& info = response.error().userInfo();
        const auto certificate = info.find(kUrlErrorPeerCertificateKey);
        const Value* offered = certificate != info.end() ? &certificate->second : nullptr;
        const std::shared_ptr<CVAdminTransactionDelegateProtocol> delegate = this->delegate();
        bool fresh = false;
        if (offered && offered->data()) {
            std::lock_guard guard(remoteMutex_);
            const Bytes& der = *offered->data();
            fresh =
                std::find(offeredCertificates_.begin(), offeredCertificates_.end(), der) == offeredCertificates_.end();
            if (fresh) offeredCertificates_.push_back(der);
        }
        if (fresh && delegate && delegate->adminTransactionDidReceiveCertificateError(*this, response.error())) {
            if (const auto owner = remoteAdminSession()) owner->acceptCertificateForHost(host, *offered->data());
            exchange.trust.acceptedCertificates.push_back(*offered->data());
            response = client->perform(exchange);
        }
    }
    if (!response) {
        std::lock_guard guard(remoteMutex_);
        urlConnectionError_ = response.error();
        return {};
    }

    if (const auto owner = remoteAdminSession()) {
        for (const auto& [name, value] : response->headers) {
            if (equalIgnoringCase(name, "SupportsBinaryPlist") && readsAsTrue(value)) owner->setUseBinaryRequests(true);
            if (equalIgnoringCase(name, "CorvaneManagerSessionID")) owner->setSessionID(value);
        }
    }
    {
        std::lock_guard guard(remoteMutex_);
        httpStatusCode_ = response->status;
    }
    setResponseDict(dictionaryForData(response->body));
    return {.completed = true};
}

void CVRemoteAdminTransaction::deliverOutcome(const Attempt& attempt, bool authentication) {
    if (attempt.refusal) {
        setErrorMessage(*attempt.refusal);
        reportServerErrorOnMainThread("kReceivedUnknownError");
        return;
    }
    if (!attempt.completed) {
        const std::optional<Error> error = connectionError();
        const bool cancelledLogIn = error && error->code() == kUrlErrorUserCancelledAuthentication;
        reportServerErrorOnMainThread(cancelledLogIn ? "kGotAuthenticationFailure" : "kNetworkError");
        return;
    }
    const long status = httpStatusCode();
    if (status == 401) {
        reportServerErrorOnMainThread("kGotAuthenticationFailure");
    } else if (status == 200 && (authentication || responseDict())) {
        deliverResponseOnMainThread();
    } else {
        setErrorMessage(format("Got HTTP error = %@", status));
        reportServerErrorOnMainThread("kReceivedUnknownError");
    }
}

void CVRemoteAdminTransaction::sendRequestOnThread() {
    try {
        setState(kTransactionSending);
        Attempt attempt;
        for (int number = 1; number <= kAttempts; ++number) {
            if (const Clock::Duration pause = pauseBefore(number); pause > Clock::Duration::zero())
                currentClock().sleepFor(pause);
            attempt = sendRequestWithExtraHeaders({});
            if (attempt.refusal || (attempt.completed && responseDict())) break;
        }
        setState(kTransactionAnswered);
        deliverOutcome(attempt, false);
    } catch (const std::exception& exception) {
        const std::string text = format(
            "-[CVAdminTransaction _sendRequest]: got unexpected exception: %@\nserverPluginName is %@\nrequest is %@",
            std::string(exception.what()), serverPluginName(),
            Value(dictionaryWithPasswordsRemoved(request().value_or(Dictionary{}))).description());
        consoleLogFormat("%@", text);
        reportServerErrorOnMainThread(text);
    }
}

void CVRemoteAdminTransaction::authenticateWithPassword(const std::string& password) {
    std::string credential;
    if (const auto session = remoteAdminSession()) credential = session->userName().value_or("");
    credential = format("%@:%@", credential, password);
    const int length = static_cast<int>(std::min<std::size_t>(credential.size(), kMaximumBasicHeaderText));
    if (Base64encode_len(length) >= kMaximumBasicHeaderText) {
        reportServerErrorOnMainThread("kGotAuthenticationFailure");
        return;
    }
    std::string encoded(static_cast<std::size_t>(Base64encode_len(length)), '\0');
    encoded.resize(static_cast<std::size_t>(Base64encode(encoded.data(), credential.data(), length) - 1));
    try {
        deliverOutcome(sendRequestWithExtraHeaders({{"Authorization", "Basic " + encoded}}), true);
    } catch (const std::exception& exception) {
        consoleLogFormat("%@", std::string(exception.what()));
        reportServerErrorOnMainThread("kReceivedUnknownError");
    }
}

}  // namespace corvane
