/*
 * Runs a Negotiate exchange by passing tokens between the caller and a GSS context kept in
 * gssContext_. A server announces the scheme, then checks the client's token in one
 * validateChallenge call and succeeds. A client calls validateChallenge twice: from Begin to
 * produce its token, and from Continue to check the server's reply on the same context. When a
 * context step fails, the context's error is stored before the exchange fails.
 */
#include <CorvaneFoundation/System/Authentication/CVNegotiateAuthenticator.h>

namespace corvane {

CVNegotiateAuthenticator::CVNegotiateAuthenticator(std::int64_t variant, std::int64_t role)
    : CVAuthenticator(CVAuthenticatorTypeNegotiate, variant, role) {}

std::optional<std::string> CVNegotiateAuthenticator::generateInitialResponse() {
    if (role() != CVAuthenticatorRoleServer || status() != CVAuthenticatorStatusBegin) {
        failExchange();
        return std::nullopt;
    }
    setStatus(CVAuthenticatorStatusContinue);
    // The bare scheme name is an offer without a token; the client is the one to send the first
    // token.
    return std::string("Negotiate");
}

bool CVNegotiateAuthenticator::validateChallenge(std::string_view challenge, std::string* response) {
    const bool server = role() == CVAuthenticatorRoleServer, client = role() == CVAuthenticatorRoleClient;
    if (server && status() == CVAuthenticatorStatusContinue) {
        gssContext_ = CVNegotiateUtilitiesCreateGSSContext();
        if (!gssContext_) return failExchange();
        std::string answer;
        // The answer is collected in a local string, so the caller's response is not touched when
        // the check fails.
        if (!CVNegotiateUtilitiesValidateClientChallenge(*gssContext_, challenge, &answer))
            return failWithContextError();
        setServiceName(CVNegotiateUtilitiesGetServicePrincipal(*gssContext_));
        setUserName(CVNegotiateUtilitiesGetClientPrincipal(*gssContext_));
        setStatus(CVAuthenticatorStatusSucceed);
        if (response) *response = std::move(answer);
        return true;
    }
    if (client && status() == CVAuthenticatorStatusBegin) {
        gssContext_ = CVNegotiateUtilitiesCreateGSSContext();
        if (!gssContext_) return failExchange();
        // Missing names and a missing password are passed as empty strings. The incoming challenge
        // is not used in this step.
        auto token = CVNegotiateUtilitiesGetClientChallenge(*gssContext_, serviceName().value_or(""),
                                                            userName().value_or(""), password().value_or(""));
        if (!token) return failWithContextError();
        // The names are known only once the context completes; until then the given ones stand.
        if (auto service = CVNegotiateUtilitiesGetServicePrincipal(*gssContext_)) setServiceName(std::move(service));
        if (auto user = CVNegotiateUtilitiesGetClientPrincipal(*gssContext_)) setUserName(std::move(user));
        setStatus(CVAuthenticatorStatusContinue);
        if (response) *response = std::move(*token);
        return true;
    }
    if (client && status() == CVAuthenticatorStatusContinue && gssContext_) {
        if (!CVNegotiateUtilitiesValidateServerResponse(*gssContext_, challenge)) return failWithContextError();
        // Read again after the reply is accepted, so names that the context now knows replace the
        // ones given earlier.
        if (auto service = CVNegotiateUtilitiesGetServicePrincipal(*gssContext_)) setServiceName(std::move(service));
        if (auto user = CVNegotiateUtilitiesGetClientPrincipal(*gssContext_)) setUserName(std::move(user));
        setStatus(CVAuthenticatorStatusSucceed);
        return true;
    }
    return failExchange();
}

// Stores the error first, while the context can still be asked for it. Without a context the
// stored error is cleared.
bool CVNegotiateAuthenticator::failWithContextError() {
    setError(gssContext_ ? CVNegotiateUtilitiesGetError(*gssContext_) : std::nullopt);
    return failExchange();
}

}  // namespace corvane
