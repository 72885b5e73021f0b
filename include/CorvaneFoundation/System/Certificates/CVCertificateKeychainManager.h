#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/System/Certificates/KPLKeychain.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace corvane {

/// Owns a temporary keychain for its own lifetime: "certs_<UUID>.keychain" in the user's temporary
/// folder, with a password made of another new UUID's text that never leaves the object. The keychain
/// is in no search list. Destroying the manager disposes of it.
///
/// Thread-safe: the calls are serialised by the manager's lock. The keychain handed out is used by one
/// thread at a time (KPLKeychain.h).
class CORVANE_EXPORT CVCertificateKeychainManager {
public:
    CVCertificateKeychainManager() = default;
    ~CVCertificateKeychainManager();
    CVCertificateKeychainManager(const CVCertificateKeychainManager&) = delete;
    CVCertificateKeychainManager& operator=(const CVCertificateKeychainManager&) = delete;

    /// The temporary keychain, created on the first call, unlocked on every call. Null, after the console
    /// line "-[CVCertificateKeychainManager temporaryKeychain]: SecKeychainCreate returned status: <n>",
    /// when it cannot be created. The manager keeps ownership; the pointer lives until disposal.
    KPLKeychain* temporaryKeychain();

    /// Unlocks the keychain with its password, if there is one; a failure logs
    /// "-[CVCertificateKeychainManager unlockKeychain]: SecKeychainUnlock() status: <n>".
    void unlockKeychain();

    /// Locks and deletes the keychain's file and forgets it and its password; the next
    /// temporaryKeychain makes a new one. Nothing happens when there is none.
    void disposeOfTemporaryKeychain();

private:
    bool unlockLocked();
    void disposeLocked();

    std::mutex mutex_;
    std::unique_ptr<KPLKeychain> keychain_;
    std::string password_;
};

}  // namespace corvane
