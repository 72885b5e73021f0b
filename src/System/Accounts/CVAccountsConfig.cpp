#include <CorvaneFoundation/System/Accounts/CVAccountsConfig.h>

#include <CorvaneFoundation/Platform/HttpClient.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/RunLoop.h>
#include <CorvaneFoundation/Platform/Thread.h>
#include <CorvaneFoundation/System/Authentication/CVNegotiateUtilities.h>

#include "System/Authentication/NegotiatePassword.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

namespace corvane {
namespace {

constexpr std::string_view kLumoName = "_AcctsCfgSrvc._tcp";
constexpr std::string_view kServicePath = "/AccountsConfigService/api/";
constexpr std::string_view kQuery = "?req=getTemplatesForUser";

/// One fetch: what the worker thread needs, and the loop on which its caller hears the outcome.
struct Fetch {
    std::string host;  ///< the server's name or address, without port or brackets
    std::string url;
    HttpCredential credential;
    CVAccountsConfigCallback callback;
    std::shared_ptr<RunLoop> loop;
};

/// The client shared by every fetch; never destroyed, so that a fetch still running at exit finds it.
HttpClient& sharedClient() {
    static HttpClient* client = new HttpClient();
    return *client;
}

bool isDigits(std::string_view text) {
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

/// A host name or IPv4 address, or a bracketed IPv6 address, with an optional ":port": nothing that
/// could reach into the URL's user part, path, query or fragment.
bool isServerHost(std::string_view host) {
    std::string_view name = host;
    std::string_view port;
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        const std::string_view inner = host.substr(1, close - 1);
        if (!std::all_of(inner.begin(), inner.end(),
                         [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }))
            return false;
        const std::string_view rest = host.substr(close + 1);
        if (rest.empty()) return true;
        return rest.front() == ':' && isDigits(rest.substr(1)) && std::stoul(std::string(rest.substr(1))) <= 65535;
    }
    if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
        if (!isDigits(port) || std::stoul(std::string(port)) > 65535) return false;
    }
    return !name.empty() && name.front() != '.' && name.front() != '-' &&
           std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

/// "name" of "name:port", "v6 address" of "[v6 address]:port".
std::string hostNameOf(std::string_view serverHost) {
    if (serverHost.starts_with('[')) return std::string(serverHost.substr(1, serverHost.find(']') - 1));
    return std::string(serverHost.substr(0, serverHost.find(':')));
}

/// Whether one of the response's challenges is of `scheme` (lower case).
bool offers(const HttpResponse& response, std::string_view scheme) {
    return std::any_of(response.headers.begin(), response.headers.end(), [scheme](const auto& field) {
        const auto& [name, value] = field;
        std::string lowerName(name), lowerScheme(value.substr(0, value.find(' ')));
        std::transform(lowerName.begin(), lowerName.end(), lowerName.begin(), ::tolower);
        std::transform(lowerScheme.begin(), lowerScheme.end(), lowerScheme.begin(), ::tolower);
        return lowerName == "www-authenticate" && lowerScheme == scheme;
    });
}

struct Outcome {
    std::optional<Value> propertyList;
    std::optional<Error> error;
};

Outcome authError(std::int64_t code, std::string description) {
    return {std::nullopt,
            Error::withDescription(std::string(kCVAccountsConfigAuthErrorDomain), code, std::move(description))};
}

/// What the exchange gave: the templates, the status as an error, or the transport's error. A 401
/// after the credentials were sent is their refusal; before, a challenge that is not answered.
Outcome outcomeOf(const Result<HttpResponse>& response, bool credentialsSent) {
    if (!response) return {std::nullopt, response.error()};
    if (response->status == 200) {
        Result<Value> templates = readPropertyList(response->body);
        if (!templates) return {std::nullopt, templates.error()};
        return {std::move(*templates), std::nullopt};
    }
    if (response->status == 401 && !credentialsSent)
        return authError(kCVAccountsConfigUnsupportedSchemeError,
                         "The server asks for an authentication scheme that is not supported");
    return {std::nullopt, Error(std::string(kCVAccountsConfigHttpErrorDomain), response->status)};
}

/// Answers a Negotiate challenge once, over the same trust: a Kerberos credential for the user's name
/// and password, its token in the Authorization header, and, when the server proves itself in its
/// answer, that proof checked.
Outcome retryWithNegotiate(const Fetch& fetch, HttpClientRequest request) {
    CVNegotiateGSSContextPtr context = CVNegotiateUtilitiesCreateGSSContext();
    if (!context) return authError(ENOMEM, "No memory for the Kerberos exchange");
    std::optional<std::string> token;
    if (negotiateWithPassword(*context, fetch.host, fetch.credential.user, fetch.credential.password))
        token = CVNegotiateUtilitiesGetClientChallenge(*context, {}, {}, {});
    if (!token) {
        const std::optional<Error> refusal = CVNegotiateUtilitiesGetError(*context);
        Outcome outcome = authError(refusal ? refusal->code() : kCVAccountsConfigUnsupportedSchemeError,
                                    "The credentials could not be applied to the request");
        if (refusal) outcome.error->setUnderlying(*refusal);
        return outcome;
    }
    request.digestCredential.reset();
    request.request.headers.emplace_back("Authorization", std::move(*token));
    const Result<HttpResponse> response = sharedClient().perform(request);
    if (response && response->status == 200) {
        const std::optional<std::string> proof = response->header("WWW-Authenticate");
        if (proof && !CVNegotiateUtilitiesValidateServerResponse(*context, *proof))
            return {std::nullopt, CVNegotiateUtilitiesGetError(*context)};
    }
    return outcomeOf(response, true);
}

void run(const std::shared_ptr<Fetch>& fetch) {
    HttpClientRequest request{.request = {.method = "GET", .url = fetch->url},
                              .trust = {.verifyPeer = true},
                              .digestCredential = fetch->credential};
    const Result<HttpResponse> response = sharedClient().perform(request);
    // Curl answers a Digest challenge itself, so a 401 that still offers Digest has had the retry.
    const bool digestSent = response && response->status == 401 && offers(*response, "digest");
    Outcome outcome = response && response->status == 401 && !digestSent && offers(*response, "negotiate")
                          ? retryWithNegotiate(*fetch, std::move(request))
                          : outcomeOf(response, digestSent);
    fetch->credential = {};
    auto deliver = [fetch, outcome = std::move(outcome)] { fetch->callback(outcome.propertyList, outcome.error); };
    // A caller whose thread has ended hears the outcome here, so that the callback still runs once.
    if (!fetch->loop->perform(deliver)) deliver();
}

}  // namespace

std::vector<std::string> CVAccountsConfigCopyLumoNames() {
    return {std::string(kLumoName)};
}

Result<void> CVAccountsConfigGetProfiles(const std::string& serverHost, const std::string& userName,
                                         const std::string& password, CVAccountsConfigCallback callback) {
    if (!callback)
        return fail(Error::withDescription(std::string(kOSStatusErrorDomain), kCVAccountsConfigParameterError,
                                           "No callback was given"));
    if (!isServerHost(serverHost)) {
        Error error = Error::withDescription(std::string(kPosixErrorDomain), EINVAL, "The server host is not valid");
        callback(std::nullopt, error);
        return fail(std::move(error));
    }
    auto fetch = std::make_shared<Fetch>(Fetch{
        .host = hostNameOf(serverHost),
        .url = "https://" + serverHost + std::string(kServicePath) + std::string(kQuery),
        .credential = {userName, password},
        .callback = std::move(callback),
        .loop = RunLoop::current().shared_from_this(),
    });
    auto started = Thread::detach([fetch] { run(fetch); }, "CVAccountsConfig");
    if (!started) {
        Error error(std::string(kCocoaErrorDomain), started.error().code());
        error.setUnderlying(started.error());
        fetch->callback(std::nullopt, started.error());
        return fail(std::move(error));
    }
    return {};
}

}  // namespace corvane
