#include <CorvaneFoundation/System/Authentication/CVAuthenticator.h>

#include <CorvaneFoundation/Platform/DirectorySession.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/System/Authentication/CVBasicAuthenticator.h>
#include <CorvaneFoundation/System/Authentication/CVDigestAuthenticator.h>
#include <CorvaneFoundation/System/Authentication/CVNegotiateAuthenticator.h>
#include <CorvaneFoundation/System/Network/HostAdditions.h>

namespace corvane {

std::shared_ptr<CVAuthenticator> CVAuthenticator::authenticatorWithType(std::int64_t type, std::int64_t variant,
                                                                        std::int64_t role) {
    switch (type) {
        case CVAuthenticatorTypeNegotiate:
            return std::make_shared<CVNegotiateAuthenticator>(variant, role);
        case CVAuthenticatorTypeDigest:
            return std::make_shared<CVDigestAuthenticator>(variant, role);
        case CVAuthenticatorTypeBasic:
            return std::make_shared<CVBasicAuthenticator>(variant, role);
        default:
            return nullptr;
    }
}

CVAuthenticator::CVAuthenticator(std::int64_t type, std::int64_t variant, std::int64_t role)
    : type_(type), variant_(variant), role_(role) {}

CVAuthenticator::~CVAuthenticator() = default;

std::optional<std::string> CVAuthenticator::generateInitialResponse() {
    failExchange();
    return std::nullopt;
}

bool CVAuthenticator::validateChallenge(std::string_view, std::string*) {
    return failExchange();
}

std::optional<Bytes> CVAuthenticator::generateInitialResponseData() {
    auto text = generateInitialResponse();
    if (!text) return std::nullopt;
    return Bytes(text->begin(), text->end());
}

bool CVAuthenticator::validateChallengeData(std::span<const std::uint8_t> challenge, Bytes* response) {
    const std::string text(challenge.begin(), challenge.end());
    std::string answer;  // every answer that a scheme produces has text
    if (!validateChallenge(text, response ? &answer : nullptr)) return false;
    if (response && !answer.empty()) *response = Bytes(answer.begin(), answer.end());
    return true;
}

bool CVAuthenticator::verifyUserName(const std::optional<std::string>& userName,
                                     const std::optional<std::string>& password) {
    if (!userName || !password) return false;
    return DirectorySession::defaultSession()->verifyPassword(*userName, *password).has_value();
}

std::string CVAuthenticator::defaultRealm() {
    if (auto flat = activeDirectoryDomainNameFlat()) return *flat;
    return defaultHostName();
}

std::string CVAuthenticator::defaultHostName() {
    return storedHostName().value_or(std::string("localhost"));
}

std::optional<std::string> CVAuthenticator::activeDirectoryDomainNameFlat() {
    auto bytes = readFile(underRoot("/Library/Corvane/Directory/ActiveDirectory.plist"), std::size_t{1} << 20);
    if (!bytes) return std::nullopt;
    auto plist = readPropertyList(*bytes);
    const Dictionary* settings = plist ? plist->dictionary() : nullptr;
    if (!settings) return std::nullopt;
    auto flat = settings->find("DomainNameFlat");
    if (flat == settings->end() || !flat->second.string()) return std::nullopt;
    return *flat->second.string();
}

bool CVAuthenticator::failExchange() {
    status_ = CVAuthenticatorStatusFail;
    return false;
}

}  // namespace corvane
