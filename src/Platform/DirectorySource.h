#pragma once

#include <CorvaneFoundation/Platform/DirectoryQuery.h>
#include <CorvaneFoundation/Platform/DirectorySession.h>
#include <CorvaneFoundation/Platform/DirectoryTypes.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Value.h>

#include "Platform/DigestCheck.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// One record as a source finds it: its type, its name and the attributes asked for.
struct FoundRecord {
    std::string recordType;
    std::string recordName;
    Dictionary attributes;
};

/// What a session reads and checks: the machine's own directory or a server's. Implementations are
/// thread-safe.
class DirectorySource {
public:
    /// Hears each record found; answering false ends the search early (without an error).
    using Sink = std::function<bool(FoundRecord record)>;

    virtual ~DirectorySource() = default;

    /// Finds the records of one record type that match `spec`, with `spec.returnAttributes`.
    virtual Result<void> search(std::string_view recordType, const DirectoryQuerySpec& spec, const Sink& found) = 0;
    /// The attributes named in `attributes` of one record (those it holds), or
    /// DirectoryErrorRecordNotFound.
    virtual Result<Dictionary> fetch(std::string_view recordType, std::string_view recordName,
                                     const DirectoryAttributeList& attributes) = 0;
    virtual Result<void> verifyPassword(std::string_view userName, std::string_view password) = 0;
    /// Checks a DIGEST-MD5 answer (see DirectoryRecord::verifyExtended) and the account's state;
    /// answers the server's final proof where there is one. Sources without digest secrets refuse.
    virtual Result<std::optional<std::string>> verifyDigest(const DigestAnswer& answer);
    virtual std::optional<std::string> proxyAddress() const { return std::nullopt; }
};

/// The machine's own directory: NSS for records, PAM for passwords and account state.
std::shared_ptr<DirectorySource> makeLocalDirectorySource(LocalDirectoryOptions options);
/// A bound LDAP connection to a server.
Result<std::shared_ptr<DirectorySource>> makeLdapDirectorySource(DirectoryProxyOptions options);

/// An error of kDirectoryErrorDomain.
Error directoryError(DirectoryErrorCode code, std::string description);

/// True when `values` (an attribute's array of texts, or one text) match `spec`'s value.
bool directoryValueMatches(const Value* values, const DirectoryQuerySpec& spec);

/// Whether `recordType` is one that the sources know.
bool isKnownRecordType(std::string_view recordType);

}  // namespace corvane
