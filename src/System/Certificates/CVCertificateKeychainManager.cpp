#include <CorvaneFoundation/System/Certificates/CVCertificateKeychainManager.h>

#include <CorvaneFoundation/Categories/StringAdditions.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Format.h>

#include <cstdlib>
#include <system_error>

namespace corvane {
namespace {

/// The keychain services' status for a keychain that cannot be had at all.
constexpr std::int64_t kNoSuchKeychain = -25294;

/// $TMPDIR when it is set and this is no set-id program, else /tmp.
std::filesystem::path userTemporaryFolder() {
    const char* folder = secure_getenv("TMPDIR");
    return folder && *folder ? std::filesystem::path(folder) : std::filesystem::path("/tmp");
}

/// Overwrites the secret before the memory is given back.
void wipe(std::string& secret) {
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
    secret.clear();
}

}  // namespace

CVCertificateKeychainManager::~CVCertificateKeychainManager() {
    disposeLocked();
}

KPLKeychain* CVCertificateKeychainManager::temporaryKeychain() {
    std::lock_guard lock(mutex_);
    if (!keychain_) {
        const auto path = userTemporaryFolder() / format("certs_%@.keychain", makeUUIDString());
        std::string password = makeUUIDString();
        const auto factory = KPLCurrentKeychainFactory();
        std::unique_ptr<KPLKeychain> created = factory.atPath ? factory.atPath(path, password) : nullptr;
        const Result<void> made = created ? created->unlock(true) : Result<void>(fail(Error("", kNoSuchKeychain)));
        if (!made) {
            consoleLogFormat("%s: SecKeychainCreate returned status: %d",
                             "-[CVCertificateKeychainManager temporaryKeychain]", made.error().code());
            wipe(password);
            return nullptr;
        }
        keychain_ = std::move(created);
        password_ = std::move(password);
    }
    unlockLocked();
    return keychain_.get();
}

void CVCertificateKeychainManager::unlockKeychain() {
    std::lock_guard lock(mutex_);
    unlockLocked();
}

bool CVCertificateKeychainManager::unlockLocked() {
    if (!keychain_) return false;
    auto unlocked = keychain_->unlock(false);
    if (!unlocked)
        consoleLogFormat("%s: SecKeychainUnlock() status: %d", "-[CVCertificateKeychainManager unlockKeychain]",
                         unlocked.error().code());
    return unlocked.has_value();
}

void CVCertificateKeychainManager::disposeOfTemporaryKeychain() {
    std::lock_guard lock(mutex_);
    disposeLocked();
}

void CVCertificateKeychainManager::disposeLocked() {
    if (!keychain_) return;
    // The handle holds the password; letting it go locks the keychain. The file and the lock file beside
    // it are then removed.
    const std::filesystem::path path = keychain_->path();
    keychain_.reset();
    wipe(password_);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::filesystem::remove(path.string() + ".lock", ignored);
}

}  // namespace corvane
