/*
 * Wraps OpenSSL for digests, random bytes, AES in CBC mode and PBKDF2 key derivation. Bad
 * parameters and failed ciphers come back as a failed Result, while a failing digest or random
 * generator throws, so those functions return plain bytes. Failures reported by OpenSSL go through
 * openSslError, which takes the reason from the calling thread's error queue.
 */
#include <CorvaneFoundation/Platform/Crypto.h>

#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Format.h>

#include "Platform/OpenSslError.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace corvane {

Error openSslError(std::string_view what) {
    // Call this right after the failure. The most recent queued error is taken, and the queue is
    // then emptied so that an old entry is not blamed for a later failure. With an empty queue the
    // code is 0 and the reason "unknown error".
    const unsigned long code = ERR_peek_last_error();
    char reason[256] = "unknown error";
    if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
    ERR_clear_error();
    return Error::withDescription(std::string(kOpenSslErrorDomain), static_cast<std::int64_t>(code),
                                  format("%@: %@", what, reason));
}

namespace {

constexpr std::size_t kAesBlockSize = 16;

Bytes digest(const EVP_MD* type, std::span<const std::uint8_t> bytes) {
    // The size depends on the digest: 16 bytes for MD5, 20 for SHA-1 and 32 for SHA-256.
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(type)));
    unsigned length = 0;
    // EVP_Digest fails only when out of memory or for a broken provider set-up.
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, type, nullptr) != 1)
        throw Exception(std::string(kInternalInconsistencyException),
                        openSslError("EVP_Digest").localizedDescription());
    out.resize(length);
    return out;
}

// The key length alone picks the variant; null tells aesCbc to refuse the key.
const EVP_CIPHER* aesCbcFor(std::size_t keyLength) {
    switch (keyLength) {
        case 16:
            return EVP_aes_128_cbc();
        case 24:
            return EVP_aes_192_cbc();
        case 32:
            return EVP_aes_256_cbc();
        default:
            return nullptr;
    }
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

Result<Bytes> aesCbc(bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                     std::span<const std::uint8_t> input) {
    const EVP_CIPHER* cipher = aesCbcFor(key.size());
    if (!cipher || iv.size() != kAesBlockSize)
        return fail(Error::withDescription(std::string(kOpenSslErrorDomain), 0,
                                           "AES needs a key of 16, 24 or 32 bytes and an IV of 16 bytes"));
    // OpenSSL takes and reports these lengths as int, and the output may be a block longer than
    // the input; the limit keeps both in range.
    if (input.size() > static_cast<std::size_t>(INT_MAX) - kAesBlockSize)
        return fail(Error::withDescription(std::string(kOpenSslErrorDomain), 0, "input too large for AES"));

    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context) return fail(openSslError("EVP_CIPHER_CTX_new"));
    if (EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
        return fail(openSslError("EVP_CipherInit_ex"));

    // Leaves room for the padding that OpenSSL adds by default: 20 bytes of plaintext become 32,
    // and 16 become 32 as well, because a full block is followed by a block of padding. The resize
    // at the end cuts the buffer to the real length.
    Bytes out(input.size() + kAesBlockSize);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), out.data(), &written, input.data(), static_cast<int>(input.size())) != 1)
        return fail(openSslError("EVP_CipherUpdate"));
    int last = 0;
    // On decryption this step fails when the input is not a whole number of blocks or its padding
    // is malformed.
    if (EVP_CipherFinal_ex(context.get(), out.data() + written, &last) != 1)
        return fail(openSslError(encrypt ? "EVP_EncryptFinal_ex" : "EVP_DecryptFinal_ex"));
    out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
    return out;
}

}  // namespace

Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    std::size_t done = 0;
    while (done < count) {
        // RAND_bytes takes an int count, so a larger request is filled in pieces of at most
        // INT_MAX bytes.
        const int chunk = static_cast<int>(std::min<std::size_t>(count - done, INT_MAX));
        // Without randomness nothing secret can be made; carrying on would be worse than stopping.
        if (RAND_bytes(out.data() + done, chunk) != 1)
            throw Exception(std::string(kInternalInconsistencyException),
                            openSslError("RAND_bytes").localizedDescription());
        done += static_cast<std::size_t>(chunk);
    }
    return out;
}

Bytes md5(std::span<const std::uint8_t> bytes) {
    return digest(EVP_md5(), bytes);
}

Bytes sha1(std::span<const std::uint8_t> bytes) {
    return digest(EVP_sha1(), bytes);
}

Bytes sha256(std::span<const std::uint8_t> bytes) {
    return digest(EVP_sha256(), bytes);
}

std::string hexString(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // The high half comes first: 0x2f gives 2 and then f.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // Unequal lengths end the comparison at once; for equal ones CRYPTO_memcmp takes a time that
    // does not depend on where the bytes differ.
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<Bytes> pbkdf2Sha1(std::string_view passphrase, std::span<const std::uint8_t> salt, unsigned rounds,
                         std::size_t keyLength) {
    // The upper limits keep the casts to int below from changing a value; zero rounds or a zero
    // key length is refused.
    if (rounds == 0 || rounds > static_cast<unsigned>(INT_MAX) || keyLength == 0 ||
        keyLength > static_cast<std::size_t>(INT_MAX) || passphrase.size() > static_cast<std::size_t>(INT_MAX) ||
        salt.size() > static_cast<std::size_t>(INT_MAX))
        return fail(Error::withDescription(std::string(kOpenSslErrorDomain), 0, "invalid PBKDF2 parameters"));
    Bytes key(keyLength);
    if (PKCS5_PBKDF2_HMAC_SHA1(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(),
                               static_cast<int>(salt.size()), static_cast<int>(rounds), static_cast<int>(keyLength),
                               key.data()) != 1)
        return fail(openSslError("PKCS5_PBKDF2_HMAC_SHA1"));
    return key;
}

Result<Bytes> aesCbcEncrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                            std::span<const std::uint8_t> plaintext) {
    return aesCbc(true, key, iv, plaintext);
}

Result<Bytes> aesCbcDecrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                            std::span<const std::uint8_t> ciphertext) {
    return aesCbc(false, key, iv, ciphertext);
}

}  // namespace corvane
