#pragma once

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/Admin/Actions/CVMergedAdminActionAdditions.h>
#include <CorvaneFoundation/CVActions/CVActionPool.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvane {

/// Sends one admin request (its `request` to its `plugin`) to several servers at once, one session per
/// server, and merges the replies' "response" dictionaries into one.
///
/// Values that agree are kept once; arrays are united element by element, dictionaries in them matched
/// by identity keys (CVAdminActionArrayObjectIdentifierKeys) or, lacking those, by their other values;
/// the first value seen wins where servers differ, which only makes the merge answer false (and logs
/// "Response from %@ is missing objects for keys: %@" for keys a server lacks). `results` is
/// {"response" = the merged reply, "CVAdminSessions" = the sessions' server addresses, in order}, or
/// none when no server gave a reply. When any server's request fails, the action fails with the pool's
/// error (CVActionErrorDomain, -1, listing the failed copies) and nothing is merged.
///
/// The copies run in a pool owned by the action while it runs; the sessions are owned. Cancelling
/// cancels the pool; the action ends, through its cancel callbacks, once the pool has stopped.
/// Thread-safe.
class CORVANE_EXPORT CVMergedAdminAction : public CVAdminAction {
public:
    CVMergedAdminAction(std::optional<Dictionary> request, std::string plugin,
                        std::vector<std::shared_ptr<CVAdminSession>> sessions = {});
    CVMergedAdminAction() = default;

    std::string className() const override { return "CVMergedAdminAction"; }
    std::shared_ptr<CVAction> copy() const override;

    std::vector<std::shared_ptr<CVAdminSession>> sessions() const;
    void setSessions(std::vector<std::shared_ptr<CVAdminSession>> sessions);
    std::vector<std::string> keysToIgnore() const;
    void setKeysToIgnore(std::vector<std::string> keys);

    /// One indivisible request exactly when there is one server.
    bool isAtomic() const override;
    void cancel() override;
    /// A merged action travels in no batch (its copies may, when they share a session).
    std::shared_ptr<CVAction> makeBatch() const override { return nullptr; }

    /// Merges the source's values into `destination`; true when nothing differed or was missing.
    /// `source` names the server in the log line.
    bool mergeDictionary(const Dictionary& source, Dictionary& destination, const CVAdminSession* sourceSession) const;
    /// Unites `source` into `destination` element by element; true when every element had a partner.
    bool mergeArray(const Array& source, Array& destination, const CVAdminSession* sourceSession) const;

protected:
    void startExecution() override;
    void stopExecution() override;
    void observedActionChanged(CVAction& action, std::string_view key) override;
    void copyStateInto(CVAction& copy) const override;

private:
    void mergeResponses();

    mutable std::mutex mergedMutex_;
    std::vector<std::shared_ptr<CVAdminSession>> sessions_;
    std::vector<std::string> keysToIgnore_;
    std::shared_ptr<CVActionPool> actionPool_;
};

}  // namespace corvane
