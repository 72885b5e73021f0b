/*
 * Answers directory searches and fetches from records held in memory, so that code above a
 * DirectorySource can be tested without a server. A test fills the public fields first; searches
 * and fetches then read them without a lock, so they must not change while another thread is
 * asking. The mutex guards the log of attribute lists alone, which a test may read while fetches
 * go on.
 */
#pragma once

#include "Platform/DirectorySource.h"

#include <mutex>
#include <optional>
#include <vector>

namespace corvane::testing {

/// A directory of prepared records that counts what it is asked, and fails a search after
/// `failAfter` records when that is set.
class FakeDirectorySource final : public DirectorySource {
public:
    std::vector<FoundRecord> records;
    std::optional<std::size_t> failAfter;
    bool failFetches = false;

    Result<void> search(std::string_view recordType, const DirectoryQuerySpec& spec, const Sink& found) override {
        std::size_t offered = 0;
        for (const FoundRecord& record : records) {
            // The count is of matching records offered to the sink, not of records looked at: with
            // failAfter 2 and three matches, two are delivered and the next turn fails. With 0
            // nothing is offered.
            if (failAfter && offered == *failAfter) return fail(directoryError(DirectoryErrorServiceFailed, "Lost"));
            if (record.recordType != recordType) continue;
            const auto value = record.attributes.find(spec.attribute);
            // An absent attribute goes to the matcher as null, which leaves the decision to it.
            if (!directoryValueMatches(value == record.attributes.end() ? nullptr : &value->second, spec)) continue;
            ++offered;
            // A sink that answers false ends the search as a success, even if this record brought
            // the count to failAfter.
            if (!found(record)) return {};
        }
        // Catches what the loop has no further turn for: the last record reached failAfter, or
        // there are no records and failAfter is 0.
        if (failAfter && offered == *failAfter) return fail(directoryError(DirectoryErrorServiceFailed, "Lost"));
        return {};
    }

    Result<Dictionary> fetch(std::string_view recordType, std::string_view recordName,
                             const DirectoryAttributeList& attributes) override {
        {
            std::lock_guard guard(mutex_);
            // Logged before the failure check, so fetches that fail are recorded too.
            fetches_.push_back(attributes);
        }
        if (failFetches) return fail(directoryError(DirectoryErrorConnectionFailed, "Unreachable"));
        for (const FoundRecord& record : records) {
            if (record.recordType != recordType || record.recordName != recordName) continue;
            Dictionary chosen;
            for (const std::string& name : attributes) {
                // An attribute the record lacks is left out of the answer and is no error.
                if (auto found = record.attributes.find(name); found != record.attributes.end())
                    chosen[name] = found->second;
            }
            return chosen;
        }
        return fail(directoryError(DirectoryErrorRecordNotFound, "No such record"));
    }

    Result<void> verifyPassword(std::string_view, std::string_view) override {
        return fail(directoryError(DirectoryErrorServiceFailed, "Not here"));
    }

    std::vector<DirectoryAttributeList> fetches() const {
        std::lock_guard guard(mutex_);
        return fetches_;
    }

    /// A user or group record with the given attributes (texts) besides its type and name.
    static FoundRecord record(std::string_view type, std::string name, Dictionary attributes = {}) {
        // Set after the caller's attributes, so these two replace entries of the same name.
        attributes[std::string(kODAttributeTypeRecordType)] = Array{Value(type)};
        attributes[std::string(kODAttributeTypeRecordName)] = Array{Value(name)};
        return {std::string(type), std::move(name), std::move(attributes)};
    }

private:
    mutable std::mutex mutex_;
    std::vector<DirectoryAttributeList> fetches_;
};

}  // namespace corvane::testing
