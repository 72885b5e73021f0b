#pragma once

#include <CorvaneFoundation/System/Authentication/CVAuthenticator.h>
#include <CorvaneFoundation/System/Authentication/CVNegotiateUtilities.h>

namespace corvane {

/// HTTP Negotiate with Kerberos 5, mutually authenticated. A server accepts the client's token with
/// the machine's keytab and answers with its own; a client sends its token for `serviceName` and
/// checks the server's. `error` takes the GSS status of a failure. Owns its GSS context. One thread
/// at a time.
class CORVANE_EXPORT CVNegotiateAuthenticator final : public CVAuthenticator {
public:
    CVNegotiateAuthenticator(std::int64_t variant, std::int64_t role);

    std::optional<std::string> generateInitialResponse() override;
    bool validateChallenge(std::string_view challenge, std::string* response = nullptr) override;
    using CVAuthenticator::validateChallenge;

    CVNegotiateGSSContext* gssContext() const { return gssContext_.get(); }

private:
    bool failWithContextError();

    CVNegotiateGSSContextPtr gssContext_;
};

}  // namespace corvane
