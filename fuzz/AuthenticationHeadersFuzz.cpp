// The readers of authentication headers: Digest parameters (the server's reader and the exported one),
// Basic challenges and credentials, Negotiate tokens, and the directory's check of a Digest answer.
// Nothing crashes; what the server's reader reads, written back with quotes, reads the same.

#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/System/Authentication/CVBasicAuthenticator.h>
#include <CorvaneFoundation/System/Authentication/CVDigestUtilities.h>
#include <CorvaneFoundation/System/Authentication/CVNegotiateUtilities.h>

#include "Platform/DigestCheck.h"
#include "System/Authentication/AuthenticationText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto parameters = readDigestParameters(text)) {
        std::string written;
        bool writable = true;
        for (const auto& [name, value] : *parameters) {
            const auto quoted = quotedHeaderValue(value);
            writable = writable && quoted && name.find_first_of("=\r\n\t ") == std::string::npos;
            if (!writable) break;
            written += name + "=\"" + *quoted + "\",";
        }
        if (writable) {
            auto again = readDigestParameters(written);
            if (!again || *again != *parameters) __builtin_trap();
        }
    }
    (void)CVDigestUtilitiesPropertiesFromDigestChallenge(text);
    (void)base64Bytes(text);

    // The first line is the challenge, the rest the answer.
    const std::size_t split = text.find('\n');
    const std::string_view challenge = text.substr(0, split);
    const std::string_view answer = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);
    const auto secret = [](std::string_view, std::string_view) -> Result<std::optional<Bytes>> {
        return std::optional<Bytes>(Bytes(16, 7));
    };
    for (std::string_view method : {"GET", "AUTHENTICATE"})
        (void)checkDigestAnswer({"ann", challenge, answer, method}, secret);
    (void)CVDigestUtilitiesValidateServerChallengeWithRFC2617(
        {.serverChallenge = text, .uri = "/", .method = "GET", .userName = "ann", .password = "pw"});

    CVBasicAuthenticator client(CVAuthenticatorVariantAutomatic, CVAuthenticatorRoleClient);
    (void)client.validateChallenge(text);
    return 0;
}
