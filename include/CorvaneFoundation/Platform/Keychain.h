#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace corvane {

inline constexpr std::string_view kKeychainErrorDomain = "CVKeychainErrorDomain";

/// Codes of kKeychainErrorDomain; the other failures are POSIX or OpenSSL errors.
enum class KeychainError {
    NoPassword = 1,     ///< the keychain has no password (the default keychain's setting is absent)
    Undecryptable = 2,  ///< wrong password, or a damaged or tampered file
    AccessDenied = 3,   ///< the calling program is not in the item's access list
    BadItem = 4,        ///< an empty service or account, damaged PEM, a key that fits no certificate
};

/// Who may read an item's data without being asked: programs named by their absolute executable path.
struct KeychainAccess {
    std::string description;
    std::vector<std::string> trustedApplications;
};

struct KeychainGenericPassword {
    std::string label;
    std::string account;
    std::string service;
    Bytes data;
    KeychainAccess access;
};

struct KeychainCertificate {
    Bytes der;            ///< the certificate's DER encoding
    std::string subject;  ///< its subject's most specific (last) common name as UTF-8; empty when it has none
};

struct KeychainIdentity {
    KeychainCertificate certificate;
    Bytes privateKey;  ///< the certificate's private key, PKCS#8 DER
};

/// A keychain: one file of mode 0600, encrypted and authenticated under a key derived from its password.
///
/// The handle holds the path and the password, never the contents: every call reads the file, and
/// every change is one read, change and atomic replacement under an exclusive lock on "<file>.lock",
/// so several handles and processes may use one keychain at once and a failed change leaves the file
/// as it was. A missing file is an empty keychain; the first change creates it. Movable; one handle is
/// used by one thread at a time.
class CORVANE_EXPORT Keychain {
public:
    struct Options {
        /// Owner given to a file (and its lock file) that this handle creates; none keeps the caller's.
        std::optional<uid_t> owner;
        std::optional<gid_t> group;
    };
    Keychain(std::filesystem::path path, std::string password, Options options);
    Keychain(std::filesystem::path path, std::string password) : Keychain(std::move(path), std::move(password), {}) {}

    /// The calling user's keychain, with the password of the library setting "DefaultKeychainPassword"
    /// (empty when absent, and then every call fails with NoPassword).
    static Keychain defaultKeychain();
    /// The keychain of `user` at "/Library/Keychains/Users/<user>/login.keychain" under the root, owned by
    /// that user; an error for an unknown user.
    [[nodiscard]] static Result<Keychain> userKeychain(std::string_view user, std::string password);
    /// "/Library/Keychains/System.keychain" under the root. Its password is the key file
    /// "/Library/Keychains/SystemKey" (mode 0600), made by the change that creates the keychain. Until
    /// then the keychain reads as empty; reading never creates or changes a file.
    static Keychain systemKeychain();

    Keychain(Keychain&&) noexcept;
    Keychain& operator=(Keychain&&) noexcept;
    ~Keychain();

    const std::filesystem::path& path() const;

    /// Succeeds when the password opens the file (or there is no file yet); creates an empty keychain
    /// when `create` is set and there is none.
    [[nodiscard]] Result<void> unlock(bool create = false);

    /// The first item for `service` (and `account`, when not empty), in the order of adding. Its data is
    /// filled only when `withData` is set, and then only for a program in its access list (else
    /// AccessDenied). None when nothing matches.
    [[nodiscard]] Result<std::optional<KeychainGenericPassword>> findGenericPassword(std::string_view service,
                                                                                     std::string_view account,
                                                                                     bool withData) const;
    /// In one step: removes the items for (service, account) and for each of `alsoRemoveServices` with
    /// the same account, then adds `item`. The old items stay when it fails.
    [[nodiscard]] Result<void> replaceGenericPassword(const KeychainGenericPassword& item,
                                                      const std::vector<std::string>& alsoRemoveServices = {});
    /// The same, with the new item made in that step by `make` from the first item it replaces (none
    /// when there is none), so that no other change comes between reading the old item and writing the
    /// new one. The new item must have `service` and `account` (else BadItem); a failure of `make`
    /// fails the whole step.
    using MakeGenericPassword = std::function<Result<KeychainGenericPassword>(const KeychainGenericPassword* old)>;
    [[nodiscard]] Result<void> replaceGenericPassword(std::string_view service, std::string_view account,
                                                      const MakeGenericPassword& make,
                                                      const std::vector<std::string>& alsoRemoveServices = {});
    /// Removes the items for (service, account); answers whether there was one.
    [[nodiscard]] Result<bool> deleteGenericPassword(std::string_view service, std::string_view account);

    /// Adds every certificate of the PEM text (a chain gives several); ones already present are skipped.
    [[nodiscard]] Result<void> addCertificateFromPem(std::string_view pem);
    /// Adds the first certificate of `certificatePem` with the private key of `privateKeyPem`, which must
    /// be unencrypted and belong to it.
    [[nodiscard]] Result<void> addIdentityFromPem(std::string_view certificatePem, std::string_view privateKeyPem);
    [[nodiscard]] Result<std::vector<KeychainCertificate>> certificates() const;
    [[nodiscard]] Result<std::vector<KeychainIdentity>> identities() const;

    class Impl;

private:
    explicit Keychain(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

/// The calling process's executable, as the kernel names it (/proc/self/exe): whom an access list trusts.
CORVANE_EXPORT std::string currentExecutablePath();

}  // namespace corvane
