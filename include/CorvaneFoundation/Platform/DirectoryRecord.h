#pragma once

#include <CorvaneFoundation/Platform/CodedObject.h>
#include <CorvaneFoundation/Platform/DirectoryTypes.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class DirectorySource;

/// One user or group of a directory: its type, its name and the attributes known of it so far.
///
/// A record keeps the directory it came from alive, so it can fetch more attributes later. It is
/// shared and never changes its identity; fetching only adds to what it knows. Thread-safe.
class CORVANE_EXPORT DirectoryRecord final : public CodedObject {
public:
    /// A record of `source`, knowing `attributes` (its type and name are always among them).
    DirectoryRecord(std::shared_ptr<DirectorySource> source, std::string recordType, std::string recordName,
                    Dictionary attributes = {});

    const std::string& recordType() const { return recordType_; }
    const std::string& recordName() const { return recordName_; }

    /// Without a list: the attributes known so far, without asking the directory (never fails).
    /// With a list: asks the directory for exactly those attributes, adds them to what is known, and
    /// answers those of them that the record holds.
    Result<Dictionary> recordDetails(const std::optional<DirectoryAttributeList>& attributes) const;

    /// Checks a user's password and account state with the directory (PAM locally, a bind as the
    /// user on a server). An empty password is refused without asking.
    Result<void> verifyPassword(std::string_view password) const;

    /// Checks a user with another method. kODAuthenticationTypeDigestMD5 takes the items (user name,
    /// challenge as sent, client's answer as received, request method) and answers the continuation
    /// items: the server's final proof, when the form of the answer has one. Locally the secrets come
    /// from "/Library/Corvane/Directory/DigestSecrets" under the product root (htdigest format, readable
    /// by its owner only) and the account's state from PAM.
    Result<std::vector<std::string>> verifyExtended(std::string_view authenticationType,
                                                    const std::vector<std::string>& items) const;

    /// "ODRecord"; the archive holds the type, the name and the known attributes.
    std::string className() const override { return "ODRecord"; }
    void encode(KeyedArchiver& archiver) const override;
    /// "<ODRecord type name>".
    std::string description() const override;

private:
    std::shared_ptr<DirectorySource> source_;
    std::string recordType_;
    std::string recordName_;
    mutable std::mutex mutex_;
    mutable Dictionary known_;
};

/// The records a query or a lookup delivers.
using DirectoryRecords = std::vector<std::shared_ptr<const DirectoryRecord>>;

}  // namespace corvane
