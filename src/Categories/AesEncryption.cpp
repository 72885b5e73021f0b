#include <CorvaneFoundation/Categories/AesEncryption.h>

#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Settings.h>

namespace corvane {
namespace {

constexpr unsigned kRounds = 50000;
constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kSaltLength = 8;
constexpr std::size_t kIvLength = 16;

/// The salt of every derivation in this process: the setting's, else random. It is taken once, so that
/// a setting changed later cannot strand what was encrypted before.
const Bytes& processSalt() {
    static const Bytes* salt = [] {
        const std::optional<Value> setting = librarySetting(kAesPassphraseSaltSetting);
        if (setting && setting->string() && !setting->string()->empty())
            return new Bytes(setting->string()->begin(), setting->string()->end());
        if (setting && setting->data() && !setting->data()->empty()) return new Bytes(*setting->data());
        return new Bytes(randomBytes(kSaltLength));
    }();
    return *salt;
}

}  // namespace

Result<Bytes> ProcessData(bool encrypt, std::string_view passphrase, std::span<const std::uint8_t> input) {
    auto key = pbkdf2Sha1(passphrase, processSalt(), kRounds, kKeyLength);
    if (!key) return fail(key.error());
    if (encrypt) {
        Bytes output = randomBytes(kIvLength);
        auto ciphertext = aesCbcEncrypt(*key, output, input);
        if (!ciphertext) return fail(ciphertext.error());
        output.insert(output.end(), ciphertext->begin(), ciphertext->end());
        return output;
    }
    if (input.size() < kIvLength)
        return fail(Error::withDescription(std::string(kCocoaErrorDomain), 4864,
                                           "The encrypted data is too short to hold its initialisation vector."));
    return aesCbcDecrypt(*key, input.first(kIvLength), input.subspan(kIvLength));
}

Result<Bytes> dataEncryptedWithAESUsingPassphrase(const Bytes& data, std::string_view passphrase) {
    return ProcessData(true, passphrase, data);
}

Result<Bytes> dataDecryptedWithAESUsingPassphrase(const Bytes& data, std::string_view passphrase) {
    return ProcessData(false, passphrase, data);
}

}  // namespace corvane
