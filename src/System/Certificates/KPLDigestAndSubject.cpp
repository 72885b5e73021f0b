/*
 * Makes and resolves identifiers that name a certificate by digest name, hex digest and quoted
 * subject. One direction starts from a keychain item, or from a certificate file whose first
 * certificate is wrapped as an item, and hashes the DER bytes. The other parses an identifier,
 * searches the system keychain by subject and hashes the candidates in turn until one fits the
 * hex. Failures made here carry an Error in the POSIX or the OSStatus domain.
 */
#include <CorvaneFoundation/System/Certificates/KPLDigestAndSubject.h>

#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Unicode.h>
#include <CorvaneFoundation/Platform/X509.h>

#include <cerrno>
#include <optional>

namespace corvane {
namespace {

/// Certificate files are small; this only keeps a wrong path from filling the memory.
constexpr std::size_t kMaxCertificateFileBytes = std::size_t{16} << 20;
constexpr std::string_view kUnknownSubject = "(unknown)";
/// The room a path has, with its terminating zero byte; a longer path cannot be converted.
constexpr std::size_t kPathBufferSize = 1024;
/// The keychain services' status for a keychain that cannot be had at all.
constexpr std::int64_t kNoSuchKeychain = -25294;

Error createError(std::string_view domain, std::int64_t code, std::string description) {
    return Error::withDescription(std::string(domain), code, std::move(description));
}

// One text serves a failed search and an empty one; the status tells them apart.
Error findError(std::int64_t status) {
    return createError(kOSStatusErrorDomain, status, "Internal error: unable to find item in keychain");
}

std::string createSHA256HashString(std::span<const std::uint8_t> data) {
    return hexString(sha256(data));
}
std::string createSHA1HashString(std::span<const std::uint8_t> data) {
    return hexString(sha1(data));
}

using DigestFunction = std::string (*)(std::span<const std::uint8_t>);

/// The digest that `digestName` names, in any letter case; null for any other name.
DigestFunction digest_fcn_for_type(std::string_view digestName) {
    const std::string name = toLower(digestName);
    if (name == "sha-256") return createSHA256HashString;
    if (name == "sha-1") return createSHA1HashString;
    return nullptr;
}

/// The hex digest of the item's certificate (its DER encoding).
Result<std::string> copy_digest_for_item(const KPLKeychainItem& item, std::string_view digestName) {
    const DigestFunction digest = digest_fcn_for_type(digestName);
    if (!digest)
        return fail(
            createError(kOSStatusErrorDomain, kKPLStatusParameterError, format("Unknown digest type %s", digestName)));
    return digest(item.certificate);
}

/// The three parts of an identifier, the subject without its quotes.
struct ParsedIdentifier {
    // All three are views into the parsed text, which must outlive them.
    std::string_view digestName;
    std::string_view hex;
    std::string_view subject;
};

// Splits at the first two colons, so the subject may contain colons itself. For SHA-1:ab12:"Web"
// they are at 5 and 10, the hex is the 10 - 5 - 1 = 4 characters ab12, and the subject without its
// quotes is Web.
std::optional<ParsedIdentifier> parseIdentifier(std::string_view identifier) {
    const auto first = identifier.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = identifier.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    ParsedIdentifier parts{identifier.substr(0, first), identifier.substr(first + 1, second - first - 1),
                           identifier.substr(second + 1)};
    // The size is checked before front and back, which need a non-empty view, and a lone quote
    // must not count as both. An empty hex is refused because every digest would start with it.
    if (parts.digestName.empty() || parts.hex.empty() || parts.subject.size() < 2 || parts.subject.front() != '"' ||
        parts.subject.back() != '"')
        return std::nullopt;
    parts.subject = parts.subject.substr(1, parts.subject.size() - 2);
    return parts;
}

Result<std::unique_ptr<KPLKeychain>> openSystemKeychain() {
    constexpr std::string_view kFailed = "Failed to open the system Keychain";
    const auto factory = KPLCurrentKeychainFactory();
    std::unique_ptr<KPLKeychain> keychain = factory.systemKeychain ? factory.systemKeychain() : nullptr;
    if (!keychain) return fail(createError(kOSStatusErrorDomain, kNoSuchKeychain, std::string(kFailed)));
    // The keychain's own status is kept; only the text is replaced.
    if (auto opened = keychain->unlock(false); !opened)
        return fail(createError(kOSStatusErrorDomain, opened.error().code(), std::string(kFailed)));
    return keychain;
}

}  // namespace

Result<std::string> KPLCreateDigestAndSubjectFromItem(const KPLKeychainItem* item) {
    if (!item) return fail(createError(kPosixErrorDomain, EINVAL, "Item must not be NULL"));
    // An identity is accepted too, since the item's certificate field is what gets hashed.
    if (item->itemClass != kKPLItemClassCertificate && item->itemClass != kKPLItemClassIdentity)
        return fail(
            createError(kOSStatusErrorDomain, kKPLStatusParameterError,
                        format("Expected either a SecIdentityRef or SecCertificateRef got %@", item->itemClass)));
    auto certificate = X509Certificate::fromDer(item->certificate);
    if (!certificate)
        return fail(createError(kOSStatusErrorDomain, kKPLStatusDecodeError, "Unable to extract Certificate"));

    // A certificate without a common name still gets an identifier, with the placeholder as its
    // subject.
    const std::string subject = certificate->commonName().value_or(std::string(kUnknownSubject));
    auto digest = copy_digest_for_item(*item, "SHA-256");
    if (!digest) return fail(digest.error());
    // parseIdentifier reads this layout back; change the two together.
    return format("SHA-256:%s:\"%@\"", *digest, subject);
}

Result<std::string> KPLCreateDigestAndSubjectFromPemPath(const std::filesystem::path& pemPath) {
    if (pemPath.empty()) return fail(createError(kPosixErrorDomain, EINVAL, "pemPath must not be NULL"));
    // The limit counts the closing zero byte, so 1023 bytes is the longest path taken. A zero byte
    // inside would end the path early for the system.
    if (pemPath.native().size() >= kPathBufferSize || pemPath.native().find('\0') != std::string::npos)
        return fail(createError(kOSStatusErrorDomain, kKPLStatusBadPath, "Could not convert path"));

    auto contents = readFile(pemPath, kMaxCertificateFileBytes);
    if (!contents && contents.error().domain() == kPosixErrorDomain)
        return fail(Error(std::string(kPosixErrorDomain), contents.error().code()));  // the bare errno
    if (!contents) return fail(contents.error());

    constexpr std::string_view kImportFailed = "Import failed, unable to get the certRef";
    // The file may hold several certificates; only the first one gets an identifier.
    auto certificates = X509Certificate::importAll(*contents);
    if (!certificates)
        return fail(createError(kOSStatusErrorDomain, kKPLStatusUnknownFormat, std::string(kImportFailed)));
    if (certificates->empty())
        return fail(createError(kOSStatusErrorDomain, kKPLStatusItemNotFound, std::string(kImportFailed)));

    // The next function reads just the class and the DER bytes, so the last field stays empty.
    const KPLKeychainItem first{std::string(kKPLItemClassCertificate), certificates->front().der(), {}};
    return KPLCreateDigestAndSubjectFromItem(&first);
}

Result<KPLKeychainItem> KPLCopyItemForDigestAndSubject(std::string_view identifier, std::string_view itemClass) {
    // Opened before the arguments are checked, so a keychain failure is reported ahead of a bad
    // class or identifier.
    auto keychain = openSystemKeychain();
    if (!keychain) return fail(keychain.error());

    if (itemClass.empty())
        return fail(createError(kOSStatusErrorDomain, kKPLStatusParameterError, "Class must be non-nil"));
    if (itemClass != kKPLItemClassIdentity && itemClass != kKPLItemClassCertificate)
        return fail(createError(kOSStatusErrorDomain, kKPLStatusParameterError,
                                "Expected class to be either kSecClassIdentity or kSecClassCertificate"));

    const auto parts = parseIdentifier(identifier);
    if (!parts)
        return fail(createError(kPosixErrorDomain, EINVAL, format("Unable to parse item identifier %@", identifier)));
    // Caught before the search, so that a wrong digest name gives EINVAL even when no item has the
    // subject.
    if (!digest_fcn_for_type(parts->digestName))
        return fail(createError(kPosixErrorDomain, EINVAL,
                                format("Unsupported digest type: %s in  %@", parts->digestName, identifier)));

    // The subject only narrows the search; several items may share it, and the digest picks among
    // them.
    auto candidates = (*keychain)->itemsWithSubject(itemClass, parts->subject);
    if (!candidates) return fail(findError(candidates.error().code()));
    if (candidates->empty()) return fail(findError(kKPLStatusItemNotFound));

    for (auto& candidate : *candidates) {
        auto digest = copy_digest_for_item(candidate, parts->digestName);
        if (!digest) return fail(digest.error());
        // A leading part of the digest is enough: ab12 fits one that begins with ab12. Letter case
        // must match, and the first fitting candidate is moved out and returned.
        if (digest->starts_with(parts->hex)) return std::move(candidate);
    }
    return fail(findError(kKPLStatusItemNotFound));
}

}  // namespace corvane
