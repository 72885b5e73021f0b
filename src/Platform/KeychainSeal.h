#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace corvane::keychain {

/// The sealed form of a keychain file:
///
///     "CVKC" | version 1 | KDF 1 (PBKDF2-HMAC-SHA256) | 0 0 | rounds (u32, big-endian) | salt (16)
///     | nonce (12) | AES-256-GCM ciphertext | tag (16)
///
/// The 40-byte header is the cipher's additional data, so a change to any byte of the file makes
/// opening fail. Stateless and thread-safe.

/// A key derived from a password, with the salt and rounds it was derived with.
struct SealKey {
    Bytes salt;
    std::uint32_t rounds = 0;
    Bytes key;

    SealKey() = default;
    SealKey(const SealKey&) = delete;
    SealKey& operator=(const SealKey&) = delete;
    SealKey(SealKey&&) = default;
    SealKey& operator=(SealKey&&) = default;
    ~SealKey();  ///< wipes the key
};

inline constexpr std::uint32_t kDefaultRounds = 210000;

/// The salt and rounds that a sealed file names, without opening it; Undecryptable when it is no
/// sealed file.
struct SealParameters {
    Bytes salt;
    std::uint32_t rounds = 0;
};
[[nodiscard]] Result<SealParameters> sealParameters(std::span<const std::uint8_t> sealed);

/// Derives the key for `password`; a new random salt when `parameters` is none.
[[nodiscard]] Result<SealKey> deriveKey(std::string_view password, const SealParameters* parameters);

/// `plaintext` sealed under `key` with a fresh random nonce.
[[nodiscard]] Result<Bytes> seal(std::span<const std::uint8_t> plaintext, const SealKey& key);

/// The plaintext of `sealed`; Undecryptable for a wrong key or any change to the file.
[[nodiscard]] Result<Bytes> unseal(std::span<const std::uint8_t> sealed, const SealKey& key);

/// Overwrites `bytes` with zeros in a way the compiler keeps.
void wipe(std::span<std::uint8_t> bytes);

/// An error of the keychain domain.
Error keychainError(int code, std::string description);

}  // namespace corvane::keychain
