/*
 * Seals bytes under a password-derived key with AES-256-GCM and opens them again. For a new file
 * deriveKey makes a salt and seal writes it to the header with the rounds; to open one,
 * sealParameters reads both back, deriveKey repeats the derivation and unseal checks and decrypts.
 * Apart from OpenSSL's error queue, which the failure paths empty, no state is kept between calls.
 */
#include "Platform/KeychainSeal.h"

#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Keychain.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

namespace corvane::keychain {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'C', 'V', 'K', 'C'};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kKdfPbkdf2Sha256 = 1;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kKeySize = 32;
// Magic (4), version, KDF and two zero bytes end at 8, the rounds at 12, the salt at 28 and the
// nonce at 40, which is kHeaderSize.
constexpr std::size_t kRoundsOffset = 8;
constexpr std::size_t kSaltOffset = 12;
constexpr std::size_t kNonceOffset = kSaltOffset + kSaltSize;
constexpr std::size_t kHeaderSize = kNonceOffset + kNonceSize;
/// Bounds what a damaged or hostile header can make us spend on derivation.
constexpr std::uint32_t kMinRounds = 10000;
// Also keeps the rounds of a file within int, to which deriveKey casts them.
constexpr std::uint32_t kMaxRounds = 10000000;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

Error cryptoError(std::string_view what) {
    ERR_clear_error();
    return Error::withDescription(std::string(kOpenSslErrorDomain), 0, std::string(what));
}

// One error for both causes, since a failed tag check cannot tell a wrong password from changed
// bytes.
Error undecryptable() {
    return keychainError(static_cast<int>(KeychainError::Undecryptable),
                         "The keychain cannot be opened: wrong password, or the file is damaged");
}

// Clamps instead of wrapping: for a text above INT_MAX the length that the cipher reports then
// differs from the real size, and seal and unseal fail.
int intSize(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

}  // namespace

SealKey::~SealKey() {
    wipe(key);
}

void wipe(std::span<std::uint8_t> bytes) {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

Error keychainError(int code, std::string description) {
    return Error::withDescription(std::string(kKeychainErrorDomain), code, std::move(description));
}

Result<SealParameters> sealParameters(std::span<const std::uint8_t> sealed) {
    // The shortest sealed file has 56 bytes, header and tag around an empty ciphertext. The size
    // test stands first, so that the reads after it stay in bounds.
    if (sealed.size() < kHeaderSize + kTagSize || !std::equal(kMagic.begin(), kMagic.end(), sealed.begin()) ||
        sealed[4] != kVersion || sealed[5] != kKdfPbkdf2Sha256 || sealed[6] != 0 || sealed[7] != 0)
        return fail(undecryptable());
    std::uint32_t rounds = 0;
    // The bytes 00 03 34 50 (hex) build up 0, 3, 0x334 and 0x33450, which is 210000.
    for (std::size_t i = 0; i < 4; ++i) rounds = (rounds << 8) | sealed[kRoundsOffset + i];
    if (rounds < kMinRounds || rounds > kMaxRounds) return fail(undecryptable());
    return SealParameters{.salt = Bytes(sealed.begin() + kSaltOffset, sealed.begin() + kNonceOffset), .rounds = rounds};
}

Result<SealKey> deriveKey(std::string_view password, const SealParameters* parameters) {
    SealKey key;
    key.salt = parameters != nullptr ? parameters->salt : randomBytes(kSaltSize);
    key.rounds = parameters != nullptr ? parameters->rounds : kDefaultRounds;
    key.key.resize(kKeySize);
    if (PKCS5_PBKDF2_HMAC(password.data(), intSize(password.size()), key.salt.data(), intSize(key.salt.size()),
                          static_cast<int>(key.rounds), EVP_sha256(), intSize(key.key.size()), key.key.data()) != 1)
        return fail(cryptoError("PKCS5_PBKDF2_HMAC failed"));
    return key;
}

Result<Bytes> seal(std::span<const std::uint8_t> plaintext, const SealKey& key) {
    Bytes out(kHeaderSize + plaintext.size() + kTagSize);
    std::copy(kMagic.begin(), kMagic.end(), out.begin());
    out[4] = kVersion;
    out[5] = kKdfPbkdf2Sha256;
    for (std::size_t i = 0; i < 4; ++i) out[kRoundsOffset + i] = static_cast<std::uint8_t>(key.rounds >> (24 - 8 * i));
    // key.salt must hold kSaltSize bytes: its field ends where the nonce begins.
    std::copy(key.salt.begin(), key.salt.end(), out.begin() + kSaltOffset);
    const Bytes nonce = randomBytes(kNonceSize);
    std::copy(nonce.begin(), nonce.end(), out.begin() + kNonceOffset);

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The header goes in first, as additional data (null output), then the plaintext; the tag
    // exists only after the final step. Twelve bytes are GCM's default nonce length, so no length
    // is set.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.key.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, out.data(), static_cast<int>(kHeaderSize)) != 1 ||
        EVP_EncryptUpdate(context.get(), out.data() + kHeaderSize, &length, plaintext.data(),
                          intSize(plaintext.size())) != 1 ||
        static_cast<std::size_t>(length) != plaintext.size() ||
        EVP_EncryptFinal_ex(context.get(), out.data() + kHeaderSize + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            out.data() + kHeaderSize + plaintext.size()) != 1)
        return fail(cryptoError("Cannot seal the keychain"));
    return out;
}

Result<Bytes> unseal(std::span<const std::uint8_t> sealed, const SealKey& key) {
    auto parameters = sealParameters(sealed);
    if (!parameters) return fail(parameters.error());
    // A key derived with another salt or round count cannot fit, so the cipher is not even tried.
    if (parameters->salt != key.salt || parameters->rounds != key.rounds) return fail(undecryptable());
    // sealParameters has checked for at least 56 bytes, so the subtraction cannot wrap.
    const std::span<const std::uint8_t> ciphertext =
        sealed.subspan(kHeaderSize, sealed.size() - kHeaderSize - kTagSize);
    Bytes tag(sealed.end() - kTagSize, sealed.end());
    Bytes plaintext(ciphertext.size());

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // GCM gives out plaintext before it is verified: only the final step, with the tag set before
    // it, shows that key, header and ciphertext belong together.
    const bool opened =
        context &&
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.key.data(), sealed.data() + kNonceOffset) ==
            1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, sealed.data(), static_cast<int>(kHeaderSize)) == 1 &&
        EVP_DecryptUpdate(context.get(), plaintext.data(), &length, ciphertext.data(), intSize(ciphertext.size())) ==
            1 &&
        static_cast<std::size_t>(length) == ciphertext.size() &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), plaintext.data() + length, &finalLength) == 1;
    ERR_clear_error();
    if (!opened) {
        // Unverified plaintext must neither reach the caller nor stay in memory.
        wipe(plaintext);
        return fail(undecryptable());
    }
    return plaintext;
}

}  // namespace corvane::keychain
