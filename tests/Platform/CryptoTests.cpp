/*
 * Checks digests, key derivation and AES-CBC against published vectors, then covers what vectors
 * cannot: round trips with random data, refused sizes, and comparison of byte strings. Expected
 * values are kept as hexadecimal text and converted by two small helpers.
 */
#include <CorvaneFoundation/Platform/Crypto.h>

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// Copies by length, so embedded zero bytes survive, as the last PBKDF2 case needs.
Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Reads two digits per byte, so "2b7e" gives 0x2b and 0x7e. A leftover odd digit is ignored, and
// stoi throws if a pair does not start with a hexadecimal digit.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

TEST(Crypto, DigestsMatchPublishedVectors) {
    struct Case {
        // A plain function pointer lets one loop run all three digests.
        Bytes (*digest)(std::span<const std::uint8_t>);
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const Case& c : cases) EXPECT_EQ(hexString(c.digest(bytesOf(c.input))), c.expected) << c.input;
}

TEST(Crypto, Pbkdf2Sha1MatchesRfc6070) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view passphrase;
        std::string_view salt;
        unsigned rounds;
        std::size_t length;
        std::string_view expected;
    };
    // The 25-byte key is longer than one 20-byte SHA-1 output, so a second block must be derived
    // and cut short. The last case needs the sv suffix: without it, "pass\0word" would end after
    // four characters.
    const Case cases[] = {
        {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {"pass\0word"sv, "sa\0lt"sv, 4096, 16, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Case& c : cases) {
        auto key = pbkdf2Sha1(c.passphrase, bytesOf(c.salt), c.rounds, c.length);
        ASSERT_TRUE(key) << key.error().description();
        EXPECT_EQ(hexString(*key), c.expected);
    }
    // Zero rounds would derive nothing and is refused.
    EXPECT_FALSE(pbkdf2Sha1("password", bytesOf("salt"), 0, 20));
}

TEST(Crypto, AesCbcMatchesNistVectorsAndPadsWithPkcs7) {
    struct Case {
        std::string_view key;
        std::string_view plaintext;
        std::string_view ciphertext;
    };
    // NIST SP 800-38A, F.2.1 and F.2.5; the padding block follows the published blocks.
    const Case cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "6bc1bee22e409f96e93d7e117393172a", "7649abac8119b246cee98e9b12e9197d"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
    };
    const Bytes iv = fromHex("000102030405060708090a0b0c0d0e0f");
    for (const Case& c : cases) {
        const Bytes key = fromHex(c.key);
        const Bytes plaintext = fromHex(c.plaintext);
        auto encrypted = aesCbcEncrypt(key, iv, plaintext);
        ASSERT_TRUE(encrypted);
        // PKCS#7 adds a whole block when the input already fills its blocks, so 16 bytes become 32
        // and 32 become 48. Only the part before that block can be compared with the published
        // text.
        ASSERT_EQ(encrypted->size(), plaintext.size() + 16);
        EXPECT_EQ(hexString(std::span(*encrypted).first(plaintext.size())), c.ciphertext);
        auto decrypted = aesCbcDecrypt(key, iv, *encrypted);
        ASSERT_TRUE(decrypted);
        EXPECT_EQ(*decrypted, plaintext);
    }
}

TEST(Crypto, AesCbcRoundTripsAnyLengthAndRejectsWrongKeysAndSizes) {
    const Bytes key = randomBytes(32);
    const Bytes iv = randomBytes(16);
    // The lengths lie on and around the 16-byte block boundary, where padding changes.
    for (std::size_t length : {0, 1, 15, 16, 17, 1000}) {
        const Bytes plaintext = randomBytes(length);
        auto encrypted = aesCbcEncrypt(key, iv, plaintext);
        ASSERT_TRUE(encrypted);
        // At least one padding byte is added: 0 and 15 bytes give 16, 16 and 17 give 32, and 1000
        // gives 1008.
        EXPECT_EQ(encrypted->size(), (length / 16 + 1) * 16);
        EXPECT_EQ(aesCbcDecrypt(key, iv, *encrypted).value(), plaintext);

        Bytes otherKey = key;
        otherKey[0] ^= 1;
        auto wrong = aesCbcDecrypt(otherKey, iv, *encrypted);
        // A wrong key usually breaks the padding, but now and then the garbage ends in valid
        // padding and decryption succeeds. Both results are accepted as long as the plaintext does
        // not come back. CBC alone does not prove that a key was right.
        if (wrong) {
            EXPECT_NE(*wrong, plaintext);
        } else {
            EXPECT_EQ(wrong.error().domain(), kOpenSslErrorDomain);
        }
    }
    // AES keys have 16, 24 or 32 bytes and the IV has 16. Ciphertext must consist of whole blocks,
    // which 15 bytes cannot.
    EXPECT_FALSE(aesCbcEncrypt(randomBytes(20), iv, bytesOf("x")));
    EXPECT_FALSE(aesCbcEncrypt(key, randomBytes(8), bytesOf("x")));
    EXPECT_FALSE(aesCbcDecrypt(key, iv, randomBytes(15)));
}

TEST(Crypto, RandomBytesAndConstantTimeEqual) {
    EXPECT_EQ(randomBytes(0).size(), 0u);
    // Two equal draws of 32 bytes are too unlikely to make this test unstable.
    EXPECT_NE(randomBytes(32), randomBytes(32));
    EXPECT_TRUE(constantTimeEqual(bytesOf("secret"), bytesOf("secret")));
    // The difference is in the last byte, so a comparison that stopped early would miss it.
    // Differing lengths count as unequal, and two empty inputs as equal.
    EXPECT_FALSE(constantTimeEqual(bytesOf("secret"), bytesOf("secreT")));
    EXPECT_FALSE(constantTimeEqual(bytesOf("secret"), bytesOf("secrets")));
    EXPECT_TRUE(constantTimeEqual({}, {}));
}

}  // namespace
}  // namespace corvane
