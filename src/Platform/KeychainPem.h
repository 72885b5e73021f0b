#pragma once

#include <CorvaneFoundation/Platform/Keychain.h>

#include <string_view>
#include <vector>

namespace corvane::keychain {

/// Every certificate of a PEM text, in order; BadItem when there is none or one is damaged.
[[nodiscard]] Result<std::vector<KeychainCertificate>> certificatesFromPem(std::string_view pem);

/// The unencrypted private key of `pem` as PKCS#8 DER; BadItem when it is damaged, encrypted or does not
/// belong to `certificate`. OpenSSL never asks on the terminal for a pass phrase.
[[nodiscard]] Result<Bytes> privateKeyFromPem(std::string_view pem, const KeychainCertificate& certificate);

}  // namespace corvane::keychain
