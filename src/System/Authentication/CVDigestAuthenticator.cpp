/*
 * Drives a Digest exchange as a small state machine and leaves hashing, SASL and directory work to
 * the CVDigestUtilities functions. The variant picks the path: the SASL variants are those listed
 * in kSaslFactors, while Automatic and the two RFC variants build plain header challenges and
 * answers. A server calls generateInitialResponse first, then validateChallenge checks the
 * client's answer against the stored challenge. An RFC client finishes in one validateChallenge
 * call, while a SASL client needs two on the same connection: one to answer the challenge and one
 * to check the server's closing response.
 */
#include <CorvaneFoundation/System/Authentication/CVDigestAuthenticator.h>

namespace corvane {
namespace {

// An inclusive range of SASL security strengths, passed on as the minimum and maximum factor of a
// connection.
struct SecurityRange {
    std::int64_t minimum;
    std::int64_t maximum;
};

struct VariantFactors {
    std::int64_t variant;
    SecurityRange server;
    SecurityRange client;
};

constexpr std::int64_t kOnly = CVDigestUtilitiesSecurityFactorAuthenticationOnly;
constexpr std::int64_t kIntegrity = CVDigestUtilitiesSecurityFactorAuthenticationAndIntegrity;
constexpr std::int64_t kConfidentiality = CVDigestUtilitiesSecurityFactorAuthenticationAndConfidentiality;
constexpr std::int64_t kMaximum = CVDigestUtilitiesSecurityFactorMaximum;

/// The strengths that each SASL variant offers as a server and accepts as a client.
constexpr VariantFactors kSaslFactors[] = {
    {CVAuthenticatorVariantDigestSASL, {kOnly, kIntegrity}, {kOnly, kMaximum}},
    {CVAuthenticatorVariantDigestSASLAuthenticationOnly, {kOnly, kOnly}, {kOnly, kOnly}},
    {CVAuthenticatorVariantDigestSASLAuthenticationWithIntegrity, {kIntegrity, kIntegrity}, {kIntegrity, kIntegrity}},
    {CVAuthenticatorVariantDigestSASLAuthenticationWithConfidentiality,
     {kConfidentiality, kMaximum},
     {kConfidentiality, kMaximum}},
};

// A null result means that the variant is not a SASL one, which is how isSasl tells the families
// apart. The pointer leads into a constant table and stays valid.
const VariantFactors* saslFactors(std::int64_t variant) {
    for (const VariantFactors& factors : kSaslFactors) {
        if (factors.variant == variant) return &factors;
    }
    return nullptr;
}

}  // namespace

CVDigestAuthenticator::CVDigestAuthenticator(std::int64_t variant, std::int64_t role)
    : CVAuthenticator(CVAuthenticatorTypeDigest, variant, role) {}

// Reads the nonce back out of the challenge kept by generateInitialResponse, so there is none
// before that call has succeeded.
std::optional<std::string> CVDigestAuthenticator::nonce() const {
    if (!initialResponse_) return std::nullopt;
    return CVDigestUtilitiesGetNonceFromDigestChallenge(*initialResponse_);
}

bool CVDigestAuthenticator::isSasl() const {
    return saslFactors(variant()) != nullptr;
}

bool CVDigestAuthenticator::isRfc() const {
    return variant() == CVAuthenticatorVariantAutomatic || variant() == CVAuthenticatorVariantDigestRFC2069 ||
           variant() == CVAuthenticatorVariantDigestRFC2617;
}

std::optional<std::string> CVDigestAuthenticator::generateInitialResponse() {
    if (role() != CVAuthenticatorRoleServer || status() != CVAuthenticatorStatusBegin) {
        failExchange();
        return std::nullopt;
    }
    // The realm must be set before the challenge is built, since each builder below dereferences
    // it.
    if (!realm()) setRealm(defaultRealm());
    // Automatic is replaced by a concrete variant here, because the selection below has no branch
    // for it and would leave the challenge empty.
    if (variant() == CVAuthenticatorVariantAutomatic)
        setVariant(activeDirectoryDomainNameFlat() ? CVAuthenticatorVariantDigestRFC2617
                                                   : CVAuthenticatorVariantDigestRFC2069);
    std::optional<std::string> challenge;
    if (const VariantFactors* factors = saslFactors(variant()))
        challenge = CVDigestUtilitiesGetServerChallengeFromSASL(*realm(), serviceName().value_or(""),
                                                                factors->server.minimum, factors->server.maximum);
    else if (variant() == CVAuthenticatorVariantDigestRFC2617)
        challenge = CVDigestUtilitiesGetServerChallengeFromRFC2617(*realm());
    else if (variant() == CVAuthenticatorVariantDigestRFC2069)
        challenge = CVDigestUtilitiesGetServerChallengeFromRFC2069(*realm());
    if (!challenge) {
        failExchange();
        return std::nullopt;
    }
    // The exact text is kept because validateAsServer has to check the client's answer against the
    // same challenge, nonce included.
    initialResponse_ = challenge;
    setStatus(CVAuthenticatorStatusContinue);
    return challenge;
}

// Picks the step from role, status and variant. A server must have issued its challenge first, so
// one still in Begin fails here. A client in Continue succeeds only if its SASL connection accepts
// the server's closing response; a rejected response falls through to failExchange.
bool CVDigestAuthenticator::validateChallenge(std::string_view challenge, std::string* response) {
    if (role() == CVAuthenticatorRoleServer && status() == CVAuthenticatorStatusContinue)
        return validateAsServer(challenge, response);
    if (role() != CVAuthenticatorRoleClient) return failExchange();
    if (status() == CVAuthenticatorStatusBegin && isSasl()) return validateAsSaslClient(challenge, response);
    if (status() == CVAuthenticatorStatusBegin && isRfc()) return validateAsRfcClient(challenge, response);
    if (status() == CVAuthenticatorStatusContinue && isSasl() && saslConnection_ &&
        CVDigestUtilitiesValidateServerResponseWithSASL(*saslConnection_, challenge)) {
        setStatus(CVAuthenticatorStatusSucceed);
        return true;
    }
    return failExchange();
}

// Finds the user named in the answer, then has that user's directory record verify the answer.
// User name, record and status change only after the proof holds, and a directory error is stored
// before the exchange fails.
bool CVDigestAuthenticator::validateAsServer(std::string_view challenge, std::string* response) {
    const auto user = CVDigestUtilitiesGetUserNameFromDigestChallenge(challenge);
    if (!user || !initialResponse_) return failExchange();
    auto record = CVDigestUtilitiesGetODUserRecord(*user);
    if (!record) {
        setError(record.error());
        return failExchange();
    }
    // The qualifier this-> is needed because the local string hides the member function of the
    // same name, even inside its own initializer.
    const std::string method = isSasl() ? std::string("AUTHENTICATE") : this->method().value_or("GET");
    auto proof = CVDigestUtilitiesValidateClientChallengeWithOD(*record, *user, method, *initialResponse_, challenge);
    if (!proof) {
        setError(proof.error());
        return failExchange();
    }
    setUserName(*user);
    setUserRecord(std::move(*record));
    setStatus(CVAuthenticatorStatusSucceed);
    // The proof has two layers: the outer one tells success from error, the inner one whether
    // there is any text to send back. A success without text leaves the response untouched.
    if (response && *proof) *response = std::move(**proof);
    return true;
}

bool CVDigestAuthenticator::validateAsRfcClient(std::string_view challenge, std::string* response) {
    const std::string method = this->method().value_or("");
    const std::string path = this->path().value_or(""), user = userName().value_or("");
    const std::string password = this->password().value_or("");
    // Automatic leaves rfc2069 false, so it accepts challenges with or without qop and md5-sess,
    // while the RFC 2069 variant turns both down.
    auto answer = CVDigestUtilitiesValidateServerChallengeWithRFC2617({
        .rfc2069 = variant() == CVAuthenticatorVariantDigestRFC2069,
        .rawKey = method == "AUTHENTICATE",
        .serverChallenge = challenge,
        .uri = path,
        .method = method,
        .userName = user,
        .password = password,
    });
    if (!answer) return failExchange();
    // Settled only after an answer exists, so a failed attempt leaves the variant as Automatic.
    if (variant() == CVAuthenticatorVariantAutomatic) setVariant(CVAuthenticatorVariantDigestRFC2617);
    setRealm(CVDigestUtilitiesGetRealmFromDigestChallenge(challenge));
    setStatus(CVAuthenticatorStatusSucceed);
    if (response) *response = std::move(*answer);
    return true;
}

bool CVDigestAuthenticator::validateAsSaslClient(std::string_view challenge, std::string* response) {
    // The lookup cannot be null here, because validateChallenge calls this method only when
    // isSasl() holds.
    const VariantFactors& factors = *saslFactors(variant());
    if (!hostName()) setHostName(defaultHostName());
    // The connection is kept in a member because the server's closing response must be checked on
    // the one that produced the answer.
    saslConnection_ =
        CVDigestUtilitiesCreateSASLConnection(*hostName(), serviceName().value_or(""), userName().value_or(""),
                                              password().value_or(""), factors.client.minimum, factors.client.maximum);
    if (!saslConnection_) return failExchange();
    auto answer = CVDigestUtilitiesValidateServerChallengeWithSASL(*saslConnection_, challenge);
    if (!answer) return failExchange();
    setRealm(CVDigestUtilitiesGetRealmFromDigestChallenge(challenge));
    // Not Succeed yet: the server still has to prove itself in a second validateChallenge call.
    setStatus(CVAuthenticatorStatusContinue);
    if (response) *response = std::move(*answer);
    return true;
}

}  // namespace corvane
