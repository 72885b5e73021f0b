/*
 * Builds directory sessions and routes their work to a source, either the machine's own directory
 * or an LDAP server. A session adds little of its own: it vets the record type, forwards reads and
 * password checks, and wraps the attributes a source finds in a record object. Failures come back
 * as results, and the ones raised here carry the directory error domain.
 */
#include <CorvaneFoundation/Platform/DirectorySession.h>

#include "Platform/DirectorySource.h"

namespace corvane {

Error directoryError(DirectoryErrorCode code, std::string description) {
    return Error::withDescription(std::string(kDirectoryErrorDomain), code, std::move(description));
}

// The fallback for a source that does not override it: the answer is refused unread, with a
// service error.
Result<std::optional<std::string>> DirectorySource::verifyDigest(const DigestAnswer&) {
    return fail(directoryError(DirectoryErrorServiceFailed, "This directory cannot check digest answers"));
}

bool isKnownRecordType(std::string_view recordType) {
    return recordType == kODRecordTypeUsers || recordType == kODRecordTypeGroups;
}

std::shared_ptr<DirectorySession> DirectorySession::defaultSession() {
    // The pointer is allocated once and never freed, so the session survives static destruction
    // and code running at exit can still use it.
    static auto* const session = new std::shared_ptr<DirectorySession>(localSession({}));
    return *session;
}

std::shared_ptr<DirectorySession> DirectorySession::localSession(LocalDirectoryOptions options) {
    return std::make_shared<DirectorySession>(makeLocalDirectorySource(std::move(options)));
}

Result<std::shared_ptr<DirectorySession>> DirectorySession::proxySession(DirectoryProxyOptions options) {
    auto source = makeLdapDirectorySource(std::move(options));
    if (!source) return fail(source.error());
    return std::make_shared<DirectorySession>(std::move(*source));
}

DirectorySession::DirectorySession(std::shared_ptr<DirectorySource> source) : source_(std::move(source)) {}

std::optional<std::string> DirectorySession::proxyAddress() const {
    return source_->proxyAddress();
}

Result<std::shared_ptr<const DirectoryRecord>> DirectorySession::record(
    std::string_view recordType, std::string_view recordName, const DirectoryAttributeList& attributes) const {
    // Checked before the source is asked, so an unknown type is reported as an invalid argument
    // and not as a missing record.
    if (!isKnownRecordType(recordType))
        return fail(directoryError(DirectoryErrorInvalidArgument, "Unknown record type " + std::string(recordType)));
    auto found = source_->fetch(recordType, recordName, attributes);
    if (!found) return fail(found.error());
    return std::make_shared<const DirectoryRecord>(source_, std::string(recordType), std::string(recordName),
                                                   std::move(*found));
}

Result<void> DirectorySession::verifyPassword(std::string_view userName, std::string_view password) const {
    return source_->verifyPassword(userName, password);
}

}  // namespace corvane
