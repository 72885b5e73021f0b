#pragma once

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/CVActions/CVActionProtocols.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <memory>
#include <mutex>
#include <vector>

namespace corvane {

/// Sends the requests of several admin actions of one session as one request, the command
/// "batchRequest" of the info plug-in, and hands each member its own reply.
///
/// The batch request is {"command" = "batchRequest", "requestsArray" = [{"name" = plug-in, "request" =
/// request}, ...]} in member order; the reply's "responsesArray" holds one reply per entry. When the
/// batch fails, every member fails with its error; otherwise member i gets entry i, mapped as its own
/// reply would be ("error", then the status keys). A reply with the wrong number of entries fails
/// every member with (CVActionErrorDomain, -1, "** Batch admin action has more responses than
/// requests").
///
/// Members are never started themselves: they run from the batch's start and end, each through its own
/// outcome (cancel, error or finish callbacks by its own flags, then CVActionFinishedNotification), just
/// before the batch announces its own. Their progress and recovery flags are left alone. The pool
/// makes batches when it starts (CVAction::makeBatch). The batch owns its members. Thread-safe.
class CORVANE_EXPORT CVBatchedAdminAction : public CVAdminAction, public CVActionContainerProtocol {
public:
    CVBatchedAdminAction() = default;
    /// A new empty batch described as "No op", as the pool makes them.
    static std::shared_ptr<CVBatchedAdminAction> action();

    std::string className() const override { return "CVBatchedAdminAction"; }

    /// Appends `action` and answers true when it is an admin action that just sends its own request
    /// (its makeBatch() answers a batch), the batch is idle, and the batch is empty or `action` has the
    /// session of the first member. Otherwise changes nothing and answers false.
    bool addAction(const std::shared_ptr<CVAction>& action);
    /// The members, in the order they were added.
    std::vector<std::shared_ptr<CVAction>> actions() const override;

    /// A batch travels in no other batch.
    std::shared_ptr<CVAction> makeBatch() const override { return nullptr; }
    bool addActionToBatch(const std::shared_ptr<CVAction>& action) override { return addAction(action); }

protected:
    void startExecution() override;
    void stopExecution() override;

private:
    std::vector<std::shared_ptr<CVAdminAction>> members() const;
    Dictionary batchRequest() const;
    void handOutReplies(const std::vector<std::shared_ptr<CVAdminAction>>& members);

    mutable std::mutex membersMutex_;
    std::vector<std::shared_ptr<CVAdminAction>> actions_;
};

}  // namespace corvane
