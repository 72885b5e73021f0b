#pragma once

#include <CorvaneFoundation/System/Authentication/CVAuthenticator.h>

namespace corvane {

/// HTTP Basic. A server challenges with its realm and checks the decoded "user:password" with the
/// directory; a client records the server's realm and answers with its credentials. Basic never sets
/// `error`. One thread at a time.
class CORVANE_EXPORT CVBasicAuthenticator final : public CVAuthenticator {
public:
    CVBasicAuthenticator(std::int64_t variant, std::int64_t role);

    std::optional<std::string> generateInitialResponse() override;
    bool validateChallenge(std::string_view challenge, std::string* response = nullptr) override;
    using CVAuthenticator::validateChallenge;

private:
    bool validateAsServer(std::string_view challenge);
    bool validateAsClient(std::string_view challenge, std::string* response);
};

}  // namespace corvane
