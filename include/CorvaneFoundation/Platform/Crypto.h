#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvane {

/// Digests, ciphers and randomness over OpenSSL. Stateless and thread-safe. Failures give errors of
/// the domain "OpenSSLErrorDomain" with OpenSSL's own reason text.

inline constexpr std::string_view kOpenSslErrorDomain = "OpenSSLErrorDomain";

/// Bytes from the system's cryptographic random source.
CORVANE_EXPORT Bytes randomBytes(std::size_t count);

CORVANE_EXPORT Bytes md5(std::span<const std::uint8_t> bytes);
CORVANE_EXPORT Bytes sha1(std::span<const std::uint8_t> bytes);
CORVANE_EXPORT Bytes sha256(std::span<const std::uint8_t> bytes);
/// Lower-case hexadecimal text of `bytes`.
CORVANE_EXPORT std::string hexString(std::span<const std::uint8_t> bytes);
/// Compares in time that depends only on the lengths.
CORVANE_EXPORT bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

/// PBKDF2 with HMAC-SHA1.
[[nodiscard]] CORVANE_EXPORT Result<Bytes> pbkdf2Sha1(std::string_view passphrase, std::span<const std::uint8_t> salt,
                                                      unsigned rounds, std::size_t keyLength);

/// AES in CBC mode with PKCS#7 padding; the key is 16, 24 or 32 bytes and the IV 16. Decrypting with
/// the wrong key or damaged input fails (bad padding) or gives other bytes.
[[nodiscard]] CORVANE_EXPORT Result<Bytes> aesCbcEncrypt(std::span<const std::uint8_t> key,
                                                         std::span<const std::uint8_t> iv,
                                                         std::span<const std::uint8_t> plaintext);
[[nodiscard]] CORVANE_EXPORT Result<Bytes> aesCbcDecrypt(std::span<const std::uint8_t> key,
                                                         std::span<const std::uint8_t> iv,
                                                         std::span<const std::uint8_t> ciphertext);

}  // namespace corvane
