#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace corvane {

/// Passphrase encryption of bytes that stay inside this process, such as a password held in memory.
///
/// The key is derived anew on every call: PBKDF2 with HMAC-SHA1, 50000 rounds, 256 bits, salted with
/// the library setting "AESPassphraseSalt" (a text, taken as its UTF-8 bytes, or data) or, without
/// one, with 8 random bytes drawn once per process; the salt is fixed at its first use. The cipher is
/// AES-256 in CBC mode with PKCS#7 padding under a fresh random initialisation vector for each message,
/// which leads the output. Stateless otherwise; any thread.

inline constexpr std::string_view kAesPassphraseSaltSetting = "AESPassphraseSalt";

/// Encrypts (`encrypt`) or decrypts `input` under `passphrase`. Decrypting with another passphrase or
/// damaged data fails or gives other bytes, never the plaintext.
[[nodiscard]] CORVANE_EXPORT Result<Bytes> ProcessData(bool encrypt, std::string_view passphrase,
                                                       std::span<const std::uint8_t> input);

[[nodiscard]] CORVANE_EXPORT Result<Bytes> dataEncryptedWithAESUsingPassphrase(const Bytes& data,
                                                                               std::string_view passphrase);
[[nodiscard]] CORVANE_EXPORT Result<Bytes> dataDecryptedWithAESUsingPassphrase(const Bytes& data,
                                                                               std::string_view passphrase);

}  // namespace corvane
