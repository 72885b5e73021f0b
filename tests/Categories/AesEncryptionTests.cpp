/*
 * Seals byte strings with a passphrase and opens them again, pinning down the layout of the
 * result: a 16-byte initialisation vector followed by padded AES-CBC blocks. ProcessData encrypts
 * when its first argument is true and decrypts when it is false. The last test rebuilds the key by
 * hand, so salt, key derivation and layout are checked apart from the library's own decryption.
 */
#include <CorvaneFoundation/Categories/AesEncryption.h>

#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Settings.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace corvane {
namespace {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(AesEncryption, RoundTripsUnderTheSamePassphraseOnly) {
    for (const Bytes& plaintext : {Bytes{}, bytesOf("p"), bytesOf("sixteen bytes!!!"), Bytes(1000, 0xAB)}) {
        auto sealed = dataEncryptedWithAESUsingPassphrase(plaintext, "correct horse");
        ASSERT_TRUE(sealed) << sealed.error().description();
        // Padding adds at least one byte, so a full block gains another: 16 bytes give 16 + 2 * 16
        // = 48, and empty input gives 32.
        EXPECT_EQ(sealed->size(), 16 + (plaintext.size() / 16 + 1) * 16);
        EXPECT_EQ(dataDecryptedWithAESUsingPassphrase(*sealed, "correct horse"), plaintext);

        auto wrong = dataDecryptedWithAESUsingPassphrase(*sealed, "battery staple");
        // A wrong key can by chance leave valid padding, so success is tolerated as long as the
        // bytes differ.
        if (wrong) {
            EXPECT_NE(*wrong, plaintext);
        }
    }
}

TEST(AesEncryption, EachMessageHasItsOwnInitialisationVector) {
    const Bytes secret = bytesOf("the same secret");
    auto first = ProcessData(true, "pass", secret);
    auto second = ProcessData(true, "pass", secret);
    ASSERT_TRUE(first && second);
    EXPECT_NE(Bytes(first->begin(), first->begin() + 16), Bytes(second->begin(), second->begin() + 16));
    EXPECT_NE(*first, *second);
}

TEST(AesEncryption, DamagedInputFails) {
    auto sealed = ProcessData(true, "pass", bytesOf("hello"));
    ASSERT_TRUE(sealed);
    EXPECT_FALSE(ProcessData(false, "pass", Bytes(sealed->begin(), sealed->begin() + 10)));
    // "hello" seals to 32 bytes; 31 is no longer a whole number of blocks.
    EXPECT_FALSE(ProcessData(false, "pass", Bytes(sealed->begin(), sealed->end() - 1)));
    EXPECT_FALSE(ProcessData(false, "pass", Bytes{}));
}

// The salt is fixed at its first use, so this runs in a process of its own.
TEST(AesEncryptionDeathTest, TheSaltSettingIsUsedAndTheIvLeadsTheOutput) {
    // This style runs the test binary afresh, whereas a plain fork would inherit a salt already
    // fixed by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setLibrarySetting(std::string(kAesPassphraseSaltSetting), Value("Salt1234"));
            auto sealed = ProcessData(true, "pass", bytesOf("plain"));
            const Bytes salt = bytesOf("Salt1234");
            auto key = pbkdf2Sha1("pass", salt, 50000, 32);
            bool ok = sealed && key;
            if (ok) {
                auto opened = aesCbcDecrypt(*key, std::span(*sealed).first(16), std::span(*sealed).subspan(16));
                ok = opened && *opened == bytesOf("plain");
            }
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane
