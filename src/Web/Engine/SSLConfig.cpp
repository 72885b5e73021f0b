/*
 * Keeps a site's certificate under two names, the certificate ID and the legacy ID that names its
 * files, and writes the directives for it. A value read from a site file or settings enters
 * through setCertIDFromPathOrNewOrOldID, which tells its form and hands it to one of three private
 * setters; these look up the other name among the identities or in the certificate files. File
 * lookups go through one process-wide cache. Each object guards its fields with its own mutex, and
 * the private setters run with that mutex already held.
 */
#include "Web/Engine/SSLConfig.h"

#include "Web/Engine/DirectiveText.h"
#include "Web/Engine/SSLIdentityManager.h"
#include "Web/Engine/WebConfigLogger.h"

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/System/Certificates/KPLDigestAndSubject.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

namespace corvane::web {
namespace {

constexpr std::string_view kCertificatesFolder = "/etc/certificates";
constexpr std::string_view kCertificateSuffix = ".cert.pem";
constexpr std::size_t kFingerprintLength = 40;

// The ID goes into the path unchanged: "site.AB" with ".key.pem" names
// "/etc/certificates/site.AB.key.pem" under the product root.
std::string certificateFile(std::string_view oldCertID, std::string_view suffix) {
    return underRoot(format("%@/%@%@", kCertificatesFolder, oldCertID, suffix)).string();
}

/// The text after the last ".", "" without one.
std::string_view extensionOf(std::string_view text) {
    const auto dot = text.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
}

/// Certificate IDs of certificate files already read, by path, while the file stays the same; a site
/// file names its certificate by path, and every read of the sites would otherwise parse it again.
class CertificateFileCache {
public:
    // Answers from the cache when the file's stamp is unchanged, else parses the file. Parsing
    // runs outside the lock, so a slow file does not hold up other lookups; two threads may then
    // parse the same file, and the later result replaces the earlier.
    Result<std::string> certIDOf(const std::string& path) {
        struct stat info {};
        // A file that cannot be examined has no stamp to store; the parser's own result goes to
        // the caller uncached.
        if (::stat(path.c_str(), &info) != 0) return KPLCreateDigestAndSubjectFromPemPath(path);
        // The stamp is taken before parsing. If the file is replaced in between, the entry carries
        // the old stamp and the next lookup parses again.
        const Stamp stamp{info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
        {
            std::lock_guard lock(mutex_);
            if (const auto found = entries_.find(path); found != entries_.end() && found->second.stamp == stamp)
                return found->second.certID;
        }
        auto certID = KPLCreateDigestAndSubjectFromPemPath(path);
        // Failures are not stored, so a file that could not be parsed is tried again at the next
        // call.
        if (certID) {
            std::lock_guard lock(mutex_);
            // A full cache is emptied as a whole, which bounds its size; the cost is parsing the
            // files again.
            if (entries_.size() >= kMaxEntries) entries_.clear();
            entries_.insert_or_assign(path, Entry{stamp, *certID});
        }
        return certID;
    }

private:
    static constexpr std::size_t kMaxEntries = 4096;
    // The inode and the nanoseconds reveal a replacement that has the same size and falls within
    // the same second.
    struct Stamp {
        ino_t inode;
        off_t size;
        time_t seconds;
        long nanoseconds;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    struct Entry {
        Stamp stamp;
        std::string certID;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

CertificateFileCache& certificateFiles() {
    // The cache is never destroyed, so code that still runs while the process exits can use it.
    static auto* cache = new CertificateFileCache;
    return *cache;
}

// Colons plus one: "a:b:c" has 3 parts, and an empty text has 1, which is how an empty value
// reaches setFromOneWord.
std::size_t partCount(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), ':')) + 1;
}

}  // namespace

// The source's lock is held over all the fields, so the copy cannot mix an old certificate ID with
// a new legacy ID. The mutex itself is not copied.
SSLConfig::SSLConfig(const SSLConfig& other) {
    std::lock_guard lock(other.mutex_);
    manager_ = other.manager_;
    requiresSSL_ = other.requiresSSL_;
    certID_ = other.certID_;
    oldCertID_ = other.oldCertID_;
    siteName_ = other.siteName_;
}

SSLConfig& SSLConfig::operator=(const SSLConfig& other) {
    if (this == &other) return *this;
    // The copy is finished, and the source's lock released, before this object's lock is taken.
    // Holding both could deadlock two threads that assign a pair of objects to each other.
    SSLConfig copy(other);
    std::lock_guard lock(mutex_);
    manager_ = copy.manager_;
    requiresSSL_ = copy.requiresSSL_;
    certID_ = std::move(copy.certID_);
    oldCertID_ = std::move(copy.oldCertID_);
    siteName_ = std::move(copy.siteName_);
    return *this;
}

bool SSLConfig::requiresSSL() const {
    std::lock_guard lock(mutex_);
    return requiresSSL_;
}
void SSLConfig::setRequiresSSL(bool requiresSSL) {
    std::lock_guard lock(mutex_);
    requiresSSL_ = requiresSSL;
}
// Returns a copy, as a reference would be read after the lock is gone.
std::string SSLConfig::certID() const {
    std::lock_guard lock(mutex_);
    return certID_;
}
void SSLConfig::setCertID(std::string certID) {
    std::lock_guard lock(mutex_);
    certID_ = std::move(certID);
}
std::string SSLConfig::oldCertID() const {
    std::lock_guard lock(mutex_);
    return oldCertID_;
}
void SSLConfig::setOldCertID(std::string oldCertID) {
    std::lock_guard lock(mutex_);
    oldCertID_ = std::move(oldCertID);
}
std::string SSLConfig::siteName() const {
    std::lock_guard lock(mutex_);
    return siteName_;
}
void SSLConfig::setSiteName(std::string name) {
    std::lock_guard lock(mutex_);
    siteName_ = std::move(name);
}

// Takes no lock, because the private setters and resolveOldCertID call it while mutex_ is held. A
// null manager_ stands for the shared instance.
SSLIdentityManager& SSLConfig::manager() const {
    return manager_ ? *manager_ : SSLIdentityManager::sharedInstance();
}

// Accepts what can stand as one file name: "a..b" passes, while "a/b", "..", an empty text and
// control characters do not.
bool SSLConfig::isSafeOldCertID(std::string_view oldCertID) {
    if (oldCertID.empty() || oldCertID == "." || oldCertID == "..") return false;
    return std::none_of(oldCertID.begin(), oldCertID.end(), [](char c) {
        // As a signed char, a UTF-8 byte above 0x7f would be negative and be rejected as a control
        // character.
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || u < 0x20 || u == 0x7f;
    });
}

std::optional<std::string> SSLConfig::certIDFromPath(std::string_view path, SSLIdentityManager& manager) {
    if (auto identity = manager.identityWithExportPath(path)) return identity->identifier;
    webLogError("No match for exportPathForCertificate %@ in identities", path);
    return std::nullopt;
}

std::optional<std::string> SSLConfig::certIDFromOldCertID(std::string_view oldCertID) {
    if (!isSafeOldCertID(oldCertID)) return std::nullopt;
    auto certID = certificateFiles().certIDOf(certificateFile(oldCertID, kCertificateSuffix));
    webLogDebug("certIDFromOldCertID = %@, oldCertID = %@", certID ? *certID : std::string("(null)"), oldCertID);
    if (!certID) return std::nullopt;
    return *certID;
}

// The fingerprint comes after the last dot, so extensionOf finds it again even when the common
// name has dots of its own.
std::string SSLConfig::oldCertIDFromCertID(std::string_view certID, SSLIdentityManager& manager) {
    if (certID.empty()) return "";
    if (auto identity = manager.identityWithIdentifier(certID))
        return identity->commonName + "." + identity->fingerprint;
    webLogError("No match for oldCertIDFromCertID \"%@\" in identities", certID);
    return "";
}

std::optional<std::string> SSLConfig::certIDFromFingerprint(std::string_view fingerprint, SSLIdentityManager& manager) {
    if (auto identity = manager.identityWithFingerprint(fingerprint)) return identity->identifier;
    webLogError("No match for fingerprint %@ in identities", fingerprint);
    return std::nullopt;
}

// Finds the legacy ID of a certificate by asking the identities first, then the file of the legacy
// ID in force, and last every certificate file in the folder. Answers nothing for an empty ID or
// when none of them matches. Reads oldCertID_ directly, since its callers here hold mutex_.
std::optional<std::string> SSLConfig::resolveOldCertID(const std::string& certID) const {
    if (certID.empty()) return std::nullopt;
    // The ID is built from a common name, which may hold a "/", and is empty when no identity
    // matches; either way the search goes on.
    if (std::string fromIdentities = oldCertIDFromCertID(certID, manager()); isSafeOldCertID(fromIdentities))
        return fromIdentities;
    // A file that cannot be read gives no value, which compares unequal to any certificate ID.
    if (certIDFromOldCertID(oldCertID_) == certID) return oldCertID_;
    // Without an identity to ask, the certificate files say which legacy ID holds the certificate.
    std::error_code error;
    // With the error argument, a folder that cannot be opened gives an empty range instead of an
    // exception, and the search ends without a result.
    for (const auto& entry : std::filesystem::directory_iterator(underRoot(kCertificatesFolder), error)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(kCertificateSuffix)) continue;
        const std::string candidate = name.substr(0, name.size() - kCertificateSuffix.size());
        if (certIDFromOldCertID(candidate) == certID) return candidate;
    }
    return std::nullopt;
}

// Sorts a value by its form: a path in the certificates folder, one word, or three parts joined by
// colons. The path test comes first because a file name may itself hold colons. Null changes
// nothing. The lock is held throughout, file reads included, so the accessors of this object wait
// meanwhile.
void SSLConfig::setCertIDFromPathOrNewOrOldID(const std::optional<std::string>& value) {
    if (!value) return;
    webLogDebug("setCertIDFromPathOrNewOrOldID:\"%@\"", *value);
    const std::string v = trimmedLineEnds(*value);
    std::lock_guard lock(mutex_);
    // The folder is recognized both with and without the product root before it.
    if (v.starts_with(kCertificatesFolder) || v.starts_with(underRoot(kCertificatesFolder).string())) {
        setFromPath(v);
    } else if (const std::size_t parts = partCount(v); parts == 1) {
        setFromOneWord(v);
    } else if (parts == 3) {
        setFromCertID(v);
    } else {
        webLogError("Attempt to set certificate ID with unrecognized value \"%@\"", v);
        // The certificate in force stays; only its legacy ID is looked up afresh.
        if (auto old = resolveOldCertID(certID_)) oldCertID_ = *old;
    }
}

void SSLConfig::setFromPath(const std::string& value) {
    const std::string old = legacyIDOfFile(value);
    if (!isSafeOldCertID(old)) {
        webLogError("Attempt to set certificate ID with invalid cert id \"%@\"", value);
        return;
    }
    // The legacy ID is taken even if no certificate ID is found for it. In that case certID_ is
    // cleared rather than left naming the previous certificate, and reconstruct writes nothing.
    oldCertID_ = old;
    if (auto certID = certIDFromOldCertID(old))
        certID_ = *certID;
    else if (auto exported = manager().identityWithExportPath(value))
        certID_ = exported->identifier;
    else
        certID_.clear();
}

void SSLConfig::setFromOneWord(const std::string& value) {
    if (extensionOf(value).size() == kFingerprintLength) {
        if (!isSafeOldCertID(value)) {
            webLogError("Attempt to set certificate ID with invalid cert id \"%@\"", value);
            return;
        }
        // The identities are asked by fingerprint first; the certificate file serves when none of
        // them matches. If both fail, the fields stay as they were.
        auto certID = certIDFromFingerprint(extensionOf(value), manager());
        if (!certID) certID = certIDFromOldCertID(value);
        if (!certID) {
            webLogError("Attempt to set certificate ID with invalid cert id \"%@\"", value);
            return;
        }
        certID_ = *certID;
        // The legacy ID built from the identity wins over the given one, which stays only when the
        // identities yield no usable ID.
        const std::string fromIdentities = oldCertIDFromCertID(certID_, manager());
        oldCertID_ = isSafeOldCertID(fromIdentities) ? fromIdentities : value;
        return;
    }
    if (value == "default") {
        const SSLIdentityManager& identities = manager();
        if (identities.defaultCertID().empty()) {
            webLogError("Attempt to set certificate ID with invalid cert id \"%@\"", value);
            return;
        }
        certID_ = identities.defaultCertID();
        // Falls back in steps: the manager's legacy ID, one found for the new certificate, and at
        // last the one already held.
        oldCertID_ = isSafeOldCertID(identities.defaultOldCertID()) ? identities.defaultOldCertID()
                                                                    : resolveOldCertID(certID_).value_or(oldCertID_);
        return;
    }
    if (value.empty()) {
        // An empty value is an error only for a site that requires SSL; the certificate in force
        // is kept in both cases.
        if (requiresSSL_) webLogError("certificate ID is empty, vHost \"%@\"", siteName_);
        if (auto old = resolveOldCertID(certID_)) oldCertID_ = *old;
        return;
    }
    webLogError("Attempt to set certificate ID with invalid cert id \"%@\"", value);
    // Beside a certificate in force the value would make the certificate lines name files of another
    // one, which read back as no certificate at all.
    if (certID_.empty() && isSafeOldCertID(value)) oldCertID_ = value;
}

void SSLConfig::setFromCertID(const std::string& value) {
    // Resolved before either field is assigned, so the two names change together or not at all.
    auto old = resolveOldCertID(value);
    if (!old) return;  // nothing names this certificate's files: keep the one in force
    certID_ = value;
    oldCertID_ = *old;
}

std::string SSLConfig::certFilePath() const {
    return certificateFile(oldCertID(), kCertificateSuffix);
}
std::string SSLConfig::keyFilePath() const {
    return certificateFile(oldCertID(), ".key.pem");
}
std::string SSLConfig::chainFilePath() const {
    return certificateFile(oldCertID(), ".chain.pem");
}

// Holds the lock over all three lines, so they name files of the same certificate. It builds the
// paths from oldCertID_ because certFilePath and its siblings would take mutex_ again.
std::string SSLConfig::reconstruct() const {
    std::lock_guard lock(mutex_);
    if (certID_.empty() || !isSafeOldCertID(oldCertID_)) return "";
    return format(
        "\t\tSSLCertificateFile \"%@\"\n\t\tSSLCertificateKeyFile \"%@\"\n\t\tSSLCertificateChainFile \"%@\"\n",
        quotedContent(certificateFile(oldCertID_, kCertificateSuffix)),
        quotedContent(certificateFile(oldCertID_, ".key.pem")),
        quotedContent(certificateFile(oldCertID_, ".chain.pem")));
}

// Needs only the certificate ID, so it writes a line even when no usable legacy ID is known and
// reconstruct gives nothing.
std::string SSLConfig::reconstructMST() const {
    std::lock_guard lock(mutex_);
    if (certID_.empty()) return "";
    return format("\t\tMSTIdentity %@\n", directiveWord(certID_));
}

}  // namespace corvane::web
