/*
 * Represents one directory record: its type and name, the attributes known so far, and the source
 * that it asks for more. Attribute fetches add to the known set, which a mutex guards because
 * const methods change it. Password and digest checks are passed to the source once the record's
 * type has been checked. A record without a source can still answer what it knows, but fetches and
 * checks fail.
 */
#include <CorvaneFoundation/Platform/DirectoryRecord.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include "Platform/DirectorySource.h"

namespace corvane {

DirectoryRecord::DirectoryRecord(std::shared_ptr<DirectorySource> source, std::string recordType,
                                 std::string recordName, Dictionary attributes)
    : source_(std::move(source)),
      recordType_(std::move(recordType)),
      recordName_(std::move(recordName)),
      known_(std::move(attributes)) {
    // Type and name are written last, as arrays of one string, so they replace whatever the given
    // attributes held under these keys.
    known_[std::string(kODAttributeTypeRecordType)] = Array{Value(recordType_)};
    known_[std::string(kODAttributeTypeRecordName)] = Array{Value(recordName_)};
}

Result<Dictionary> DirectoryRecord::recordDetails(const std::optional<DirectoryAttributeList>& attributes) const {
    // Without a list, the known attributes are answered and the source is not asked.
    if (!attributes) {
        std::lock_guard guard(mutex_);
        return known_;
    }
    if (!source_) return fail(directoryError(DirectoryErrorRecordNotFound, "The record has no directory"));
    // Fetched before the lock is taken, so a slow directory does not hold up other users of the
    // record.
    auto fetched = source_->fetch(recordType_, recordName_, *attributes);
    if (!fetched) return fail(fetched.error());
    Dictionary answer;
    std::lock_guard guard(mutex_);
    for (const std::string& name : *attributes) {
        if (auto found = fetched->find(name); found != fetched->end()) known_[name] = found->second;
        // An attribute that the source did not return is answered from the known set if there, and
        // is otherwise left out without an error.
        if (auto kept = known_.find(name); kept != known_.end()) answer[name] = kept->second;
    }
    return answer;
}

Result<void> DirectoryRecord::verifyPassword(std::string_view password) const {
    if (recordType_ != kODRecordTypeUsers)
        return fail(directoryError(DirectoryErrorInvalidArgument, "Only users have passwords"));
    if (!source_) return fail(directoryError(DirectoryErrorRecordNotFound, "The record has no directory"));
    return source_->verifyPassword(recordName_, password);
}

Result<std::vector<std::string>> DirectoryRecord::verifyExtended(std::string_view authenticationType,
                                                                 const std::vector<std::string>& items) const {
    if (authenticationType != kODAuthenticationTypeDigestMD5)
        return fail(directoryError(DirectoryErrorInvalidArgument, "Unknown authentication method"));
    // The first item must be this record's own name; otherwise one record could be used to check
    // another user's answer.
    if (recordType_ != kODRecordTypeUsers || items.size() != 4 || items[0] != recordName_)
        return fail(directoryError(DirectoryErrorInvalidArgument, "A digest check names the record's user"));
    if (!source_) return fail(directoryError(DirectoryErrorRecordNotFound, "The record has no directory"));
    auto proof = source_->verifyDigest({items[0], items[1], items[2], items[3]});
    if (!proof) return fail(proof.error());
    std::vector<std::string> continuation;
    // An empty list is still a success: the answer was accepted, but there is no proof to send on.
    if (*proof) continuation.push_back(std::move(**proof));
    return continuation;
}

void DirectoryRecord::encode(KeyedArchiver& archiver) const {
    std::lock_guard guard(mutex_);
    archiver.encode("recordType", Value(recordType_));
    archiver.encode("recordName", Value(recordName_));
    archiver.encode("attributes", Value(known_));
}

std::string DirectoryRecord::description() const {
    return "<ODRecord " + recordType_ + " " + recordName_ + ">";
}

}  // namespace corvane
