/*
 * Keeps passwords, certificates and identities in one sealed file per keychain and serves lookups
 * and edits on it. Reads go through `Impl::load`, which reads the whole file, gets the key for it,
 * then unseals and decodes. Edits go through `Impl::change`, which takes a lock beside the file,
 * loads, runs a callback on the decoded contents and replaces the whole file. Decoded contents
 * last for one call, while the password and the derived key stay with the object. Reads take no
 * lock and rely on the file being swapped as a whole.
 */
#include <CorvaneFoundation/Platform/Keychain.h>

#include "Platform/KeychainContents.h"
#include "Platform/KeychainPem.h"
#include "Platform/KeychainSeal.h"

#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/Settings.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>

namespace corvane {

using keychain::Contents;
using keychain::keychainError;
using keychain::SealKey;

namespace {

constexpr std::string_view kDefaultKeychainPasswordSetting = "DefaultKeychainPassword";
constexpr std::string_view kUserKeychainsFolder = "/Library/Keychains/Users";
constexpr std::string_view kSystemKeychainPath = "/Library/Keychains/System.keychain";
constexpr std::string_view kSystemKeyPath = "/Library/Keychains/SystemKey";
// 64 << 20 is 67,108,864 bytes, the limit that `load()` passes to `readFile`.
constexpr std::size_t kMaxKeychainSize = std::size_t{64} << 20;
constexpr std::size_t kSystemKeySize = 32;

// The error number comes in as an argument, so callers capture `errno` before the string building
// here can change it.
Error errorAt(int errnum, std::string_view what, const std::filesystem::path& path) {
    return errorFromErrno(errnum, std::string(what) + " " + path.string());
}

/// An exclusive flock on the lock file beside a keychain, held while it lives.
class ExclusiveLock final {
public:
    static Result<ExclusiveLock> acquire(const std::filesystem::path& lockPath, const Keychain::Options& options) {
        // `O_NOFOLLOW` makes the open fail when a link sits at the lock's path, and `O_CLOEXEC`
        // keeps a program started meanwhile from inheriting the descriptor and with it the lock.
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return fail(errorAt(errno, "Cannot open the lock file", lockPath));
        // The descriptor gets its owner before the next steps, so each early return below closes
        // it.
        ExclusiveLock lock(fd);
        // A group of -1 tells `fchown` to leave the group as it is.
        if (options.owner && ::fchown(fd, *options.owner, options.group.value_or(static_cast<gid_t>(-1))) != 0)
            return fail(errorAt(errno, "Cannot hand over the lock file", lockPath));
        // `flock` waits without a time limit; a signal can interrupt the wait, which then starts
        // again.
        while (::flock(fd, LOCK_EX) != 0)
            if (errno != EINTR) return fail(errorAt(errno, "Cannot lock", lockPath));
        return lock;
    }
    // The moved-from lock is left with -1, so the descriptor is closed once and the lock isn't
    // dropped while the new owner still counts on it.
    ExclusiveLock(ExclusiveLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ExclusiveLock& operator=(ExclusiveLock&&) = delete;
    ~ExclusiveLock() {
        // The lock file itself stays on disk. Were it unlinked here, a waiting process could get
        // the lock on the deleted file while another locks a newly made one.
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }

private:
    explicit ExclusiveLock(int fd) : fd_(fd) {}
    int fd_;
};

/// Creates the keychain's folder when it is missing: 0700, owned like the keychain.
Result<void> makeFolder(const std::filesystem::path& folder, const Keychain::Options& options) {
    std::error_code error;
    // A folder that is already there keeps its mode and owner.
    if (std::filesystem::is_directory(folder, error)) return {};
    // The error is ignored because the `mkdir` that follows fails and reports when the parent is
    // missing. Parents made here get the default mode; 0700 is for the last folder.
    std::filesystem::create_directories(folder.parent_path(), error);
    // `EEXIST` is accepted because another process may make the folder between the check above and
    // this call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(errorAt(errno, "Cannot create", folder));
    if (options.owner && ::chown(folder.c_str(), *options.owner, options.group.value_or(static_cast<gid_t>(-1))) != 0)
        return fail(errorAt(errno, "Cannot hand over", folder));
    return {};
}

/// The system keychain's password: the hex text of the key file, or empty when there is none. Reads only.
std::string readSystemKey() {
    auto key = readFile(underRoot(kSystemKeyPath), 4096);
    // A missing, unreadable or empty key file all answer the empty password, which callers read as
    // "no password yet".
    if (!key || key->empty()) return {};
    std::string password = hexString(*key);
    keychain::wipe(*key);
    return password;
}

/// Makes the key file (mode 0600, replaced atomically) and answers its password; empty on failure. Runs
/// only under the system keychain's lock, when there is neither a key nor a keychain file, so no two
/// processes make one at once and no key that a file was sealed with is ever replaced.
std::string makeSystemKey() {
    const std::filesystem::path path = underRoot(kSystemKeyPath);
    Bytes fresh = randomBytes(kSystemKeySize);
    auto written = replaceFile(path, fresh, {.modeForNewFile = 0600});
    keychain::wipe(fresh);
    // If the mode can't be set, the answer is empty and `change()` stops with `NoPassword` before
    // a keychain is sealed with this key.
    if (!written || ::chmod(path.c_str(), 0600) != 0) return {};
    // Reading the file back gives the password by the same path that later processes take, so both
    // derive from the same bytes.
    return readSystemKey();
}

// An empty account matches every account of the service, so a lookup for ("mail", "") takes the
// first "mail" item in file order. Replacing and deleting compare both names exactly instead.
bool sameItem(const KeychainGenericPassword& item, std::string_view service, std::string_view account) {
    return item.service == service && (account.empty() || item.account == account);
}

}  // namespace

/// The path, the password and a cache of the key derived from it for the file's salt.
class Keychain::Impl {
public:
    /// Where a keychain's password comes from when it is not given: asked with `create` false on every
    /// use until there is one, and with `create` true before the first change makes the file.
    using PasswordSource = std::function<std::string(bool create)>;

    // Without a source the password must not be empty, or each load and change fails with
    // `NoPassword`.
    Impl(std::filesystem::path path, std::string password, Options options, PasswordSource source = {})
        : path_(std::move(path)), password_(std::move(password)), options_(options), source_(std::move(source)) {}
    ~Impl() { keychain::wipe(std::span(reinterpret_cast<std::uint8_t*>(password_.data()), password_.size())); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    const std::filesystem::path& path() const { return path_; }

    /// The contents; empty when there is no file yet.
    Result<Contents> load() const {
        // Asked again as long as the password is empty, so an object made before the key file
        // existed starts to work once the file is there.
        if (password_.empty() && source_) password_ = source_(false);
        // With a source, a missing password is no error yet: if there is no keychain file either,
        // the answer is empty contents. If the file exists, the check after reading it fails.
        if (password_.empty() && !source_) return fail(noPassword());
        auto sealed = readFile(path_, kMaxKeychainSize);
        // Only a POSIX `ENOENT` counts as "no file yet"; the domain is compared because the same
        // number can mean something else in another domain. Treating another read error as empty
        // would let `change()` write an almost empty keychain over the real one.
        if (!sealed && sealed.error().code() == ENOENT && sealed.error().domain() == kPosixErrorDomain)
            return Contents{};
        if (!sealed) return fail(sealed.error());
        if (password_.empty()) return fail(noPassword());
        auto parameters = keychain::sealParameters(*sealed);
        if (!parameters) return fail(parameters.error());
        auto key = keyFor(&*parameters);
        if (!key) return fail(key.error());
        auto plaintext = keychain::unseal(*sealed, **key);
        if (!plaintext) return fail(plaintext.error());
        auto contents = keychain::decodeContents(*plaintext);
        // Wiped before the result is looked at, so a failed decode leaves no plaintext in this
        // buffer either.
        keychain::wipe(*plaintext);
        return contents;
    }

    /// Reads, changes and replaces the file under the exclusive lock; nothing is written when `change`
    /// or any step fails.
    Result<void> change(const std::function<Result<void>(Contents&)>& change) {
        // Fails before a folder or lock file is made.
        if (password_.empty() && !source_) return fail(noPassword());
        if (auto folder = makeFolder(path_.parent_path(), options_); !folder) return folder;
        auto lock = ExclusiveLock::acquire(lockPath(), options_);
        if (!lock) return fail(lock.error());
        // Asked under the lock, because another process may have made the key while this one
        // waited.
        if (password_.empty()) password_ = source_(false);
        std::error_code error;
        // A key is made only when no keychain file is found, since a new key could not open a file
        // sealed with an older one.
        if (password_.empty() && !std::filesystem::exists(path_, error)) password_ = source_(true);
        if (password_.empty()) return fail(noPassword());
        // Loaded after the lock is taken, so the edit builds on the last finished change of
        // another process and doesn't undo it.
        auto contents = load();
        if (!contents) return fail(contents.error());
        auto changed = change(*contents);
        if (changed) changed = write(*contents);
        // Runs after success and failure alike. A callback must therefore copy out what it wants
        // to keep, not hold references into the contents.
        for (auto& item : contents->genericPasswords) keychain::wipe(item.data);
        for (auto& identity : contents->identities) keychain::wipe(identity.privateKey);
        return changed;
    }

private:
    // The suffix is added to the full name: login.keychain gives login.keychain.lock. The lock
    // needs a file of its own because each write puts a new file at the keychain's path, and a
    // lock on the old one would no longer hold others back.
    std::filesystem::path lockPath() const {
        std::filesystem::path lock = path_;
        lock += ".lock";
        return lock;
    }

    static Error noPassword() {
        return keychainError(static_cast<int>(KeychainError::NoPassword), "The keychain has no password");
    }

    /// The key for the file's salt and rounds, derived once; a new salt when there is no file.
    Result<const SealKey*> keyFor(const keychain::SealParameters* parameters) const {
        // Null parameters accept whichever key is cached. Otherwise salt and rounds must both
        // match, so a file that was sealed anew with another salt gets its key derived again.
        const bool cached =
            key_ && (parameters == nullptr || (key_->salt == parameters->salt && key_->rounds == parameters->rounds));
        if (!cached) {
            auto key = keychain::deriveKey(password_, parameters);
            if (!key) return fail(key.error());
            // Assigned only after success, so a failed derivation leaves the earlier key in place.
            // The returned pointer refers to `key_` and holds until the next derivation.
            key_ = std::move(*key);
        }
        return &*key_;
    }

    /// Replaces the file without following a link at its path, since the folder of a user's keychain
    /// belongs to that user; the file is made 0600 and handed over through its descriptor.
    Result<void> write(const Contents& contents) {
        std::error_code error;
        // Looks at the path itself, so a dangling link counts as existing. The result decides
        // whether the file is handed to the owner in `prepare`.
        const bool existed =
            std::filesystem::symlink_status(path_, error).type() != std::filesystem::file_type::not_found;
        auto plaintext = keychain::encodeContents(contents);
        if (!plaintext) return fail(plaintext.error());
        auto key = keyFor(nullptr);  // the key that load() just used, or a new salt for a new file
        if (!key) return fail(key.error());
        auto sealed = keychain::seal(*plaintext, **key);
        // Wiped before the result of sealing is checked, so both outcomes pass through here.
        keychain::wipe(*plaintext);
        if (!sealed) return fail(sealed.error());
        // Captures locals by reference, which works because `replaceFile` is given it for this one
        // call.
        const auto prepare = [&](int fd) -> Result<void> {
            if (::fchmod(fd, 0600) != 0) return fail(errorAt(errno, "Cannot protect", path_));
            if (!existed && options_.owner &&
                ::fchown(fd, *options_.owner, options_.group.value_or(static_cast<gid_t>(-1))) != 0)
                return fail(errorAt(errno, "Cannot hand over", path_));
            return {};
        };
        return replaceFile(path_, *sealed, {.modeForNewFile = 0600, .followSymbolicLinks = false, .prepare = prepare});
    }

    std::filesystem::path path_;
    // Mutable because `load()` is const and still fills it from the source. The same goes for
    // `key_`, so threads that share one keychain must take turns even for lookups.
    mutable std::string password_;
    Options options_;
    PasswordSource source_;
    // Empty until the first derivation, then reused so that repeated lookups with the same salt
    // and rounds skip that work.
    mutable std::optional<SealKey> key_;
};

Keychain::Keychain(std::filesystem::path path, std::string password, Options options)
    : impl_(std::make_unique<Impl>(std::move(path), std::move(password), options)) {}
Keychain::Keychain(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A moved-from keychain has no `Impl`; it may only be assigned to or destroyed. These members are
// defaulted here because `unique_ptr` needs the complete `Impl` to destroy it.
Keychain::Keychain(Keychain&&) noexcept = default;
Keychain& Keychain::operator=(Keychain&&) noexcept = default;
Keychain::~Keychain() = default;

Keychain Keychain::defaultKeychain() {
    std::string password;
    // A setting that is missing or not a string leaves the password empty, and each use then fails
    // with `NoPassword`.
    if (auto setting = librarySetting(kDefaultKeychainPasswordSetting); setting && setting->string() != nullptr)
        password = *setting->string();
    std::string user;
    // `getpwuid` answers static storage that a later call may overwrite, so the name is copied at
    // once. Without an entry the number serves as the folder name, for example "1000".
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr) user = entry->pw_name;
    if (user.empty()) user = std::to_string(::geteuid());
    return Keychain(underRoot(kUserKeychainsFolder) / user / "login.keychain", std::move(password));
}

Result<Keychain> Keychain::userKeychain(std::string_view user, std::string password) {
    const std::string name(user);
    // The name becomes one folder in the path, so it must be a single component: ".." or "a/b"
    // would lead out of the users' folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return fail(errorFromErrno(EINVAL, "Not a user name: " + name));
    const passwd* entry = ::getpwnam(name.c_str());
    if (entry == nullptr) return fail(errorFromErrno(ENOENT, "No such user: " + name));
    // The owner and group make a new folder, lock file and keychain belong to that user even when
    // another account runs this code.
    return Keychain(underRoot(kUserKeychainsFolder) / name / "login.keychain", std::move(password),
                    Options{.owner = entry->pw_uid, .group = entry->pw_gid});
}

Keychain Keychain::systemKeychain() {
    // Starts without a password and leaves it to the source. Lookups only read the key file;
    // making one is left to `change()`.
    return Keychain(std::make_unique<Impl>(underRoot(kSystemKeychainPath), std::string(), Options{},
                                           [](bool create) { return create ? makeSystemKey() : readSystemKey(); }));
}

const std::filesystem::path& Keychain::path() const {
    return impl_->path();
}

Result<void> Keychain::unlock(bool create) {
    std::error_code error;
    // An empty change is enough to write a new keychain. If another process makes the file after
    // this check, `change()` loads that file and keeps its contents.
    if (create && !std::filesystem::exists(impl_->path(), error))
        return impl_->change([](Contents&) -> Result<void> { return {}; });
    // Loading proves that the password opens the file. Where there is a password but no file, this
    // succeeds too, since that reads as empty contents.
    auto contents = impl_->load();
    if (!contents) return fail(contents.error());
    return {};
}

Result<std::optional<KeychainGenericPassword>> Keychain::findGenericPassword(std::string_view service,
                                                                             std::string_view account,
                                                                             bool withData) const {
    auto contents = impl_->load();
    if (!contents) return fail(contents.error());
    auto& items = contents->genericPasswords;
    auto found =
        std::find_if(items.begin(), items.end(), [&](const auto& item) { return sameItem(item, service, account); });
    if (found == items.end()) return std::optional<KeychainGenericPassword>();
    // Without data no access check is made, and the item goes out with its data wiped and emptied.
    // With data, the item's list must hold this program's path exactly; an empty list refuses
    // every program.
    if (!withData) {
        keychain::wipe(found->data);
        found->data.clear();
    } else if (const auto& trusted = found->access.trustedApplications;
               std::find(trusted.begin(), trusted.end(), currentExecutablePath()) == trusted.end()) {
        return fail(keychainError(static_cast<int>(KeychainError::AccessDenied),
                                  "This program may not read the keychain item"));
    }
    // Moved out before the loop, which also visits the found entry and would otherwise wipe the
    // answer.
    std::optional<KeychainGenericPassword> item(std::move(*found));
    for (auto& other : items) keychain::wipe(other.data);
    return item;
}

Result<void> Keychain::replaceGenericPassword(const KeychainGenericPassword& item,
                                              const std::vector<std::string>& alsoRemoveServices) {
    return replaceGenericPassword(
        item.service, item.account,
        [&](const KeychainGenericPassword*) -> Result<KeychainGenericPassword> { return item; }, alsoRemoveServices);
}

Result<void> Keychain::replaceGenericPassword(std::string_view service, std::string_view account,
                                              const MakeGenericPassword& make,
                                              const std::vector<std::string>& alsoRemoveServices) {
    const auto badItem = [] {
        return keychainError(static_cast<int>(KeychainError::BadItem), "An item needs a service and an account");
    };
    // An empty account must not be stored, because lookups read it as "any account".
    if (service.empty() || account.empty()) return fail(badItem());
    return impl_->change([&](Contents& contents) -> Result<void> {
        auto& items = contents.genericPasswords;
        const auto old = std::find_if(items.begin(), items.end(), [&](const KeychainGenericPassword& candidate) {
            return candidate.service == service && candidate.account == account;
        });
        // Runs under the lock, with null when there is no such item, so it can build the new item
        // from the old without another process changing it in between. The pointer is good only
        // during the call. `make` must not change this same keychain: that would open the lock
        // file again and wait forever for the lock held here.
        auto item = make(old == items.end() ? nullptr : &*old);
        if (!item) return fail(item.error());
        if (item->service != service || item->account != account) return fail(badItem());
        // Only items of the same account go. Replacing ("new", "bob") with "old" to be removed as
        // well drops ("new", "bob") and ("old", "bob") but keeps ("old", "amy").
        std::erase_if(items, [&](const KeychainGenericPassword& candidate) {
            return candidate.account == account &&
                   (candidate.service == service || std::find(alsoRemoveServices.begin(), alsoRemoveServices.end(),
                                                              candidate.service) != alsoRemoveServices.end());
        });
        items.push_back(std::move(*item));
        return {};
    });
}

Result<bool> Keychain::deleteGenericPassword(std::string_view service, std::string_view account) {
    bool removed = false;
    auto changed = impl_->change([&](Contents& contents) -> Result<void> {
        // An empty account is no wildcard here. When nothing matches, the file is still rewritten
        // and the answer is false.
        removed = std::erase_if(contents.genericPasswords, [&](const KeychainGenericPassword& old) {
                      return old.service == service && old.account == account;
                  }) > 0;
        return {};
    });
    if (!changed) return fail(changed.error());
    return removed;
}

Result<void> Keychain::addCertificateFromPem(std::string_view pem) {
    auto parsed = keychain::certificatesFromPem(pem);
    if (!parsed) return fail(parsed.error());
    return impl_->change([&](Contents& contents) -> Result<void> {
        for (auto& certificate : *parsed) {
            // Compared by the encoded bytes. The list grows as the loop runs, so a certificate
            // that appears twice in the text is added once.
            const bool present = std::any_of(contents.certificates.begin(), contents.certificates.end(),
                                             [&](const auto& old) { return old.der == certificate.der; });
            if (!present) contents.certificates.push_back(std::move(certificate));
        }
        return {};
    });
}

Result<void> Keychain::addIdentityFromPem(std::string_view certificatePem, std::string_view privateKeyPem) {
    auto parsed = keychain::certificatesFromPem(certificatePem);
    if (!parsed) return fail(parsed.error());
    // Takes the first certificate, so it must run before that one is moved into the identity;
    // further certificates in the text are not used.
    auto key = keychain::privateKeyFromPem(privateKeyPem, parsed->front());
    if (!key) return fail(key.error());
    KeychainIdentity identity{.certificate = std::move(parsed->front()), .privateKey = std::move(*key)};
    auto changed = impl_->change([&](Contents& contents) -> Result<void> {
        std::erase_if(contents.identities,
                      [&](const auto& old) { return old.certificate.der == identity.certificate.der; });
        // Copied, not moved: `change()` wipes the copy in the contents, and the local key is wiped
        // below whether or not the change succeeded.
        contents.identities.push_back(identity);
        return {};
    });
    keychain::wipe(identity.privateKey);
    return changed;
}

Result<std::vector<KeychainCertificate>> Keychain::certificates() const {
    auto contents = impl_->load();
    if (!contents) return fail(contents.error());
    return std::move(contents->certificates);
}

Result<std::vector<KeychainIdentity>> Keychain::identities() const {
    auto contents = impl_->load();
    if (!contents) return fail(contents.error());
    // The private keys go out with the list, so wiping them falls to the caller.
    return std::move(contents->identities);
}

std::string currentExecutablePath() {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // `readlink` cuts a long path without an error and adds no terminator. A length of 4096 may
    // thus be a cut path and gives an empty answer, while 4095 is accepted.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(length));
    return path;
}

}  // namespace corvane
