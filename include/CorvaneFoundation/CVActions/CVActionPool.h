#pragma once

#include <CorvaneFoundation/CVActions/CVAction.h>
#include <CorvaneFoundation/CVActions/CVActionProtocols.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane {

/// Runs its members at the same time and finishes when all of them have stopped.
///
/// Before it starts, members that travel together (CVAction::makeBatch) are regrouped into batches;
/// the pool starts the batches and the other members on its own starting thread, and announces its
/// outcome on the thread on which the last item reports that it stopped (the outcome's callbacks still
/// run on the starting thread). A failed item is recorded and the others run on; the pool then fails
/// with (CVActionErrorDomain, -1) listing the failed items (childFailureError). Its recovery action is a
/// pool of the recovery actions of the members that need recovery.
///
/// The pool owns its members. Adding members, progress and the group description cost constant time
/// each. Thread-safe: members report from any thread.
class CORVANE_EXPORT CVActionPool : public CVAction, public CVActionContainerProtocol, public CVActionLoggingProtocol {
public:
    CVActionPool() = default;
    static std::shared_ptr<CVActionPool> pool();
    static std::shared_ptr<CVActionPool> poolWithActions(const std::vector<std::shared_ptr<CVAction>>& actions);
    /// The description that every one of `actions` has, or none when they differ, one has none or
    /// there are none.
    static std::optional<std::string> uniformDescriptionForActions(
        const std::vector<std::shared_ptr<CVAction>>& actions);

    bool usesDefaultMultiThreading() const override { return false; }
    std::string className() const override { return "CVActionPool"; }

    /// Makes `action` a member; a member added twice is kept once; null does nothing. Raises
    /// "NSInvalidArgumentException" for the pool itself.
    void addAction(const std::shared_ptr<CVAction>& action);
    /// The members, in the order they were added.
    std::vector<std::shared_ptr<CVAction>> actions() const override;
    /// The items a start runs: the batches of two or more members and every other member.
    std::vector<std::shared_ptr<CVAction>> batchedActions() const;

    /// The pool's own description when set; else the members' common one; else none.
    std::optional<std::string> description() const override;
    bool isRecoverable() const override;
    /// Recoverable exactly when every member is (asked now); the pool never asks by itself.
    void updateRecoverability();
    /// Cancels every member, then the pool.
    void cancel() override;

    std::optional<std::string> title() const override;
    std::optional<std::string> requestDescription() const override { return std::string(); }
    std::optional<std::string> responseDescription() const override { return std::string(); }
    /// The base line, then "\n (•)" and the member's trace one level deeper, for each member.
    void appendTraceStringWithIndententation(int indentation, std::string& out) const override;
    std::shared_ptr<CVAction> copy() const override;

protected:
    void startExecution() override;
    void prepareOutcome() override;
    void observedActionChanged(CVAction& action, std::string_view key) override;
    void copyStateInto(CVAction& copy) const override;

private:
    struct Batch {
        std::shared_ptr<CVAction> batch;
        std::vector<std::shared_ptr<CVAction>> members;
    };
    std::vector<Batch> regroup() const;
    void itemProgressed(const CVAction& item);
    void itemStopped(CVAction& item);
    void assembleError();
    void assembleRecoveryAction();

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<CVAction>> pool_;
    std::unordered_set<const CVAction*> members_;
    /// The members' descriptions when they were added, counted; and how many had none.
    std::unordered_map<std::string, std::size_t> descriptions_;
    std::size_t undescribed_ = 0;
    bool childrenAreRecoverable_ = true;
    // Per run: the items started and not yet stopped, with the members each covers; the failed items;
    // the members' last known progress and its sum.
    std::unordered_map<const CVAction*, std::vector<std::shared_ptr<CVAction>>> outstanding_;
    std::vector<std::shared_ptr<CVAction>> errorActions_;
    std::unordered_map<const CVAction*, double> progress_;
    double progressSum_ = 0;
};

}  // namespace corvane
