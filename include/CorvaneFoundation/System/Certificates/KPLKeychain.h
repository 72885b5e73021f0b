#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// What the certificate functions need of the platform's keychains, and how they reach them.

/// Item classes, as keychains name them.
inline constexpr std::string_view kKPLItemClassCertificate = "cert";
inline constexpr std::string_view kKPLItemClassIdentity = "idnt";

/// A keychain item as the certificate functions see it. A plain value.
struct KPLKeychainItem {
    /// kKPLItemClassCertificate, kKPLItemClassIdentity, or the class of an item that holds no certificate.
    std::string itemClass;
    /// The certificate's DER encoding; for an identity, its certificate's.
    Bytes certificate;
    /// An identity's private key (PKCS#8 DER); empty otherwise.
    Bytes privateKey;

    friend bool operator==(const KPLKeychainItem&, const KPLKeychainItem&) = default;
};

/// One keychain file, opened with its password. Used by one thread at a time.
class CORVANE_EXPORT KPLKeychain {
public:
    virtual ~KPLKeychain();

    virtual const std::filesystem::path& path() const = 0;

    /// Succeeds when the password opens the file; with `create`, makes an empty keychain when there is
    /// none. A failure's code is the keychain's status.
    [[nodiscard]] virtual Result<void> unlock(bool create) = 0;

    /// Every item of `itemClass` whose subject's common name is exactly `subject`, in the keychain's
    /// order. A failure's code is the keychain's status.
    [[nodiscard]] virtual Result<std::vector<KPLKeychainItem>> itemsWithSubject(std::string_view itemClass,
                                                                                std::string_view subject) const = 0;
};

/// Where keychains come from.
struct KPLKeychainFactory {
    /// "/Library/Keychains/System.keychain" under the product root, with its own password.
    std::function<std::unique_ptr<KPLKeychain>()> systemKeychain;
    /// The keychain file at `path` with `password`; it need not exist yet.
    std::function<std::unique_ptr<KPLKeychain>(const std::filesystem::path& path, std::string password)> atPath;
};

/// The factory in force: the platform's keychains unless a program or a test set another.
CORVANE_EXPORT KPLKeychainFactory KPLCurrentKeychainFactory();

/// Puts `factory` in force for the rest of the process (the platform's own when its members are
/// empty) and answers the one it replaces. Thread-safe; meant for start-up and tests.
CORVANE_EXPORT KPLKeychainFactory KPLSetKeychainFactory(KPLKeychainFactory factory);

}  // namespace corvane
