#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/System/Certificates/KPLKeychain.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

/// The digest-and-subject identifier names a certificate, or an identity, by a digest of its
/// certificate and its subject's common name:
///
///     SHA-256:<64 lower-case hex digits of the DER encoding's digest>:"<common name>"
///
/// with "(unknown)" for a certificate that has no common name or whose name cannot be read. Readers also
/// take "SHA-1" and 40 digits, the digest name in any letter case, and a hex text that is only a prefix
/// of the digest. Stateless; any thread.
///
/// Failures are errors of the POSIX domain or of kOSStatusErrorDomain, with the codes of the keychain
/// services (below) and the descriptions this system has always given.

/// Status codes of the keychain services that these functions report.
inline constexpr std::int64_t kKPLStatusParameterError = -50;
inline constexpr std::int64_t kKPLStatusMemoryError = -41;
inline constexpr std::int64_t kKPLStatusBadPath = -43;
inline constexpr std::int64_t kKPLStatusItemNotFound = -25300;
inline constexpr std::int64_t kKPLStatusUnknownFormat = -25257;
inline constexpr std::int64_t kKPLStatusDecodeError = -26275;

/// The identifier of `item`, a certificate or an identity. A null item: POSIX 22 "Item must not be
/// NULL"; another class: -50 "Expected either a SecIdentityRef or SecCertificateRef got <class>"; a
/// certificate that cannot be read: -26275 "Unable to extract Certificate".
[[nodiscard]] CORVANE_EXPORT Result<std::string> KPLCreateDigestAndSubjectFromItem(const KPLKeychainItem* item);

/// The identifier of the first certificate in the file at `pemPath` (PEM, or any form that
/// X509Certificate::importAll reads). An empty path: POSIX 22 "pemPath must not be NULL"; one of 1024
/// bytes or more, or holding a zero byte: -43 "Could not convert path"; a file that cannot be read: the
/// POSIX error of its errno, without a description; damaged data: -25257, and data with no certificate: -25300, both
/// "Import failed, unable to get the certRef".
[[nodiscard]] CORVANE_EXPORT Result<std::string> KPLCreateDigestAndSubjectFromPemPath(
    const std::filesystem::path& pemPath);

/// The item of the System keychain that `identifier` names, of `itemClass` (kKPLItemClassIdentity or
/// kKPLItemClassCertificate): the first, in the keychain's order, whose subject's common name equals the
/// identifier's subject and whose digest's hex text starts with the identifier's (compared as given, so
/// upper-case hex finds nothing). Failures, in the order checked: "Failed to open the system Keychain"
/// (the keychain's status), "Class must be non-nil" and "Expected class to be either kSecClassIdentity
/// or kSecClassCertificate" (-50), "Unable to parse item identifier <identifier>" (POSIX 22),
/// "Unsupported digest type: <name> in  <identifier>" (POSIX 22), and "Internal error: unable to find
/// item in keychain" (the keychain's status, or -25300 when nothing matches).
[[nodiscard]] CORVANE_EXPORT Result<KPLKeychainItem> KPLCopyItemForDigestAndSubject(std::string_view identifier,
                                                                                    std::string_view itemClass);

}  // namespace corvane
