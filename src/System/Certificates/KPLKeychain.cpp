#include <CorvaneFoundation/System/Certificates/KPLKeychain.h>

#include <CorvaneFoundation/Platform/Keychain.h>
#include <CorvaneFoundation/Platform/X509.h>
#include <CorvaneFoundation/System/Certificates/KPLDigestAndSubject.h>

#include <mutex>

namespace corvane {
namespace {

/// Statuses of the keychain services for the platform keychain's failures.
constexpr std::int64_t kStatusIO = -36;
constexpr std::int64_t kStatusAuthFailed = -25293;

/// A platform keychain's failure as the keychain services' status, with its description and as the
/// underlying error.
Error withStatus(const Error& error) {
    std::int64_t status = kStatusIO;
    if (error.domain() == kKeychainErrorDomain) {
        switch (static_cast<KeychainError>(error.code())) {
            case KeychainError::NoPassword:
            case KeychainError::Undecryptable:
            case KeychainError::AccessDenied:
                status = kStatusAuthFailed;
                break;
            case KeychainError::BadItem:
                status = kKPLStatusDecodeError;
                break;
        }
    }
    Error converted = Error::withDescription(std::string(kOSStatusErrorDomain), status, error.localizedDescription());
    converted.setUnderlying(error);
    return converted;
}

/// The common name that the identifier of `der` carries: the most specific one, or "(unknown)". Taken
/// from the certificate itself, so that an item is found by exactly the name its identifier shows.
std::string identifierSubject(const Bytes& der) {
    auto certificate = X509Certificate::fromDer(der);
    if (!certificate) return "(unknown)";
    return certificate->commonName().value_or("(unknown)");
}

/// Overwrites an identity's private key that is not handed out.
void wipe(Bytes& secret) {
    volatile std::uint8_t* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
    secret.clear();
}

/// A keychain file of the platform, as the certificate functions see it.
class PlatformKPLKeychain final : public KPLKeychain {
public:
    explicit PlatformKPLKeychain(Keychain keychain) : keychain_(std::move(keychain)) {}

    const std::filesystem::path& path() const override { return keychain_.path(); }

    Result<void> unlock(bool create) override {
        if (auto unlocked = keychain_.unlock(create); !unlocked) return fail(withStatus(unlocked.error()));
        return {};
    }

    Result<std::vector<KPLKeychainItem>> itemsWithSubject(std::string_view itemClass,
                                                          std::string_view subject) const override {
        std::vector<KPLKeychainItem> found;
        if (itemClass == kKPLItemClassCertificate) {
            auto certificates = keychain_.certificates();
            if (!certificates) return fail(withStatus(certificates.error()));
            for (KeychainCertificate& certificate : *certificates)
                if (identifierSubject(certificate.der) == subject)
                    found.push_back({std::string(itemClass), std::move(certificate.der), {}});
        } else if (itemClass == kKPLItemClassIdentity) {
            auto identities = keychain_.identities();
            if (!identities) return fail(withStatus(identities.error()));
            for (KeychainIdentity& identity : *identities) {
                if (identifierSubject(identity.certificate.der) == subject)
                    found.push_back(
                        {std::string(itemClass), std::move(identity.certificate.der), std::move(identity.privateKey)});
                wipe(identity.privateKey);
            }
        }
        return found;
    }

private:
    Keychain keychain_;
};

/// The platform's keychains: the System keychain under the product root, and keychain files at paths.
KPLKeychainFactory platformFactory() {
    return {
        .systemKeychain = [] { return std::make_unique<PlatformKPLKeychain>(Keychain::systemKeychain()); },
        .atPath =
            [](const std::filesystem::path& path, std::string password) {
                return std::make_unique<PlatformKPLKeychain>(Keychain(path, std::move(password)));
            },
    };
}

struct FactoryState {
    std::mutex mutex;
    KPLKeychainFactory factory = platformFactory();
};

FactoryState& factoryState() {
    static auto* state = new FactoryState;  // never destroyed: threads still running at exit find it
    return *state;
}

}  // namespace

KPLKeychain::~KPLKeychain() = default;

KPLKeychainFactory KPLCurrentKeychainFactory() {
    auto& state = factoryState();
    std::lock_guard lock(state.mutex);
    return state.factory;
}

KPLKeychainFactory KPLSetKeychainFactory(KPLKeychainFactory factory) {
    const KPLKeychainFactory platform = platformFactory();
    if (!factory.systemKeychain) factory.systemKeychain = platform.systemKeychain;
    if (!factory.atPath) factory.atPath = platform.atPath;
    auto& state = factoryState();
    std::lock_guard lock(state.mutex);
    return std::exchange(state.factory, std::move(factory));
}

}  // namespace corvane
