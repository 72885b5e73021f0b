#pragma once

#include <CorvaneFoundation/System/Authentication/CVAuthenticator.h>
#include <CorvaneFoundation/System/Authentication/CVDigestUtilities.h>

namespace corvane {

/// HTTP Digest in the forms of RFC 2069 and RFC 2617, and SASL DIGEST-MD5 at a chosen strength.
/// A server's challenge comes from its realm (SASL's from Cyrus SASL) and the directory checks the
/// answer, giving the final proof; a client answers the challenge and, for SASL, checks that proof.
/// Owns its SASL connection. One thread at a time.
class CORVANE_EXPORT CVDigestAuthenticator final : public CVAuthenticator {
public:
    CVDigestAuthenticator(std::int64_t variant, std::int64_t role);

    std::optional<std::string> generateInitialResponse() override;
    bool validateChallenge(std::string_view challenge, std::string* response = nullptr) override;
    using CVAuthenticator::validateChallenge;

    /// The challenge that a server sent.
    const std::optional<std::string>& initialResponse() const { return initialResponse_; }
    void setInitialResponse(std::optional<std::string> value) { initialResponse_ = std::move(value); }
    /// The "nonce" of `initialResponse`.
    std::optional<std::string> nonce() const override;
    CVDigestSASLConnection* saslConnection() const { return saslConnection_.get(); }

private:
    bool isSasl() const;
    /// Automatic, RFC 2069 or RFC 2617.
    bool isRfc() const;
    bool validateAsServer(std::string_view challenge, std::string* response);
    bool validateAsRfcClient(std::string_view challenge, std::string* response);
    bool validateAsSaslClient(std::string_view challenge, std::string* response);

    std::optional<std::string> initialResponse_;
    CVDigestSASLConnectionPtr saslConnection_;
};

}  // namespace corvane
