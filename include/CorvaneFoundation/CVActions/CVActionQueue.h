#pragma once

#include <CorvaneFoundation/CVActions/CVAction.h>
#include <CorvaneFoundation/CVActions/CVActionProtocols.h>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace corvane {

/// Runs actions one after another, asking after each whether to go on.
///
/// Each action starts on the thread on which the previous one stopped. An item may also be a creation
/// block, called when the queue reaches it; the action it makes runs next. The queue fails with one
/// error that lists every failed action (childFailureError), also those it went on past; its recovery
/// action is a queue of its actions' recovery actions in reverse order.
///
/// The queue owns its items and the targets of its tests. Adding items, progress and the description
/// cost constant time each, and actions that end at once do not deepen the stack. Thread-safe.
class CORVANE_EXPORT CVActionQueue : public CVAction, public CVActionContainerProtocol, public CVActionLoggingProtocol {
public:
    using ShouldProceed = std::function<bool(CVAction& stopped, CVActionQueue& queue)>;
    using CreationBlock = std::function<std::shared_ptr<CVAction>()>;

    CVActionQueue() = default;
    static std::shared_ptr<CVActionQueue> queue();
    /// The test of a non-fatal action: always goes on.
    static bool shouldAlwaysProceedPastAction(CVAction& stopped, CVActionQueue& queue);

    bool usesDefaultMultiThreading() const override { return false; }
    std::string className() const override { return "CVActionQueue"; }

    /// Appends `action`. Without a test, the queue stops if the action fails. Null does nothing; the
    /// queue itself raises "NSInvalidArgumentException".
    void queueAction(std::shared_ptr<CVAction> action, ShouldProceed test = {});
    void queueNonFatalAction(std::shared_ptr<CVAction> action);
    /// Inserts `action` right after `after`; raises "NSInvalidArgumentException" when `after` is not
    /// an item of the queue.
    void queueActionAfterAction(std::shared_ptr<CVAction> action, const CVAction& after, ShouldProceed test = {});
    void queueNonFatalActionAfterAction(std::shared_ptr<CVAction> action, const CVAction& after);
    template <class T>
    void queueActionAfterAction(std::shared_ptr<CVAction> action, const CVAction& after, std::shared_ptr<T> target,
                                bool (T::*method)(CVAction&, CVActionQueue&)) {
        queueActionAfterAction(std::move(action), after, bindTest(std::move(target), method));
    }
    /// The test as an operation of a target, which the queue then owns.
    template <class T>
    void queueAction(std::shared_ptr<CVAction> action, std::shared_ptr<T> target,
                     bool (T::*method)(CVAction&, CVActionQueue&)) {
        queueAction(std::move(action), bindTest(std::move(target), method));
    }
    /// Appends a block that makes an action when the queue reaches it; null does nothing.
    void queueActionCreationBlock(CreationBlock block);

    /// Sets or (with an empty test) removes the test of `action`.
    void setShouldProceedHandler(ShouldProceed test, const CVAction& action);
    template <class T>
    void setShouldProceedSelector(std::shared_ptr<T> target, bool (T::*method)(CVAction&, CVActionQueue&),
                                  const CVAction& action) {
        setShouldProceedHandler(bindTest(std::move(target), method), action);
    }
    /// False once the queue is cancelled; else the action's test, or by default whether it has no error.
    bool shouldProceedPastAction(CVAction& action);

    /// The items that are actions, in order; creation blocks are left out.
    std::vector<std::shared_ptr<CVAction>> actions() const override;
    /// The queue's own description when set; else the description of the action being run. Without
    /// one of its own, observers of "description" are told whenever an action starts or stops.
    std::optional<std::string> description() const override;
    bool isRecoverable() const override;
    /// Asks every action again; the queue stays unrecoverable once it has found an action that is not.
    void updateRecoverability();
    /// True when the queue holds exactly one item, an atomic queue (other actions are not atomic).
    bool isAtomic() const override;
    /// Cancels the queue, then the action being run.
    void cancel() override;

    std::optional<std::string> title() const override;
    std::optional<std::string> requestDescription() const override { return std::string(); }
    std::optional<std::string> responseDescription() const override { return std::string(); }
    /// The base line, then "\n (n)" and the action's trace one level deeper, for each action.
    void appendTraceStringWithIndententation(int indentation, std::string& out) const override;
    std::shared_ptr<CVAction> copy() const override;

protected:
    void startExecution() override;
    void prepareOutcome() override;
    void stopExecution() override;
    void observedActionChanged(CVAction& action, std::string_view key) override;
    void copyStateInto(CVAction& copy) const override;

private:
    using Item = std::variant<std::shared_ptr<CVAction>, CreationBlock>;
    using Position = std::list<Item>::iterator;

    template <class T>
    static ShouldProceed bindTest(std::shared_ptr<T> target, bool (T::*method)(CVAction&, CVActionQueue&)) {
        if (!target || !method) return {};
        return [target = std::move(target), method](CVAction& a, CVActionQueue& q) { return (*target.*method)(a, q); };
    }
    /// Inserts before `at` under the lock, keeping the next step and the indexes right.
    Position insertItem(Position at, Item item);
    void add(std::shared_ptr<CVAction> action, const CVAction* after, ShouldProceed test);
    void advanceQueue();
    bool step();
    void currentActionStopped(CVAction& action);
    void updatePercentComplete(const CVAction& action);
    void assembleError();
    void assembleRecoveryAction();

    mutable std::mutex mutex_;
    std::list<Item> queue_;
    std::unordered_map<const CVAction*, Position> positions_;
    std::unordered_map<const CVAction*, ShouldProceed> shouldProceedTests_;
    std::size_t actionCount_ = 0;
    std::shared_ptr<CVAction> currentAction_;
    Position next_ = queue_.end();
    bool childrenAreRecoverable_ = true;
    // Advancing runs as a loop, not a recursion: a step asked for while one runs is counted here.
    bool advancing_ = false;
    bool advanceRequested_ = false;
    // The actions' last known progress (by occurrence count) and its sum.
    std::unordered_map<const CVAction*, std::pair<std::size_t, double>> progress_;
    double progressSum_ = 0;
};

}  // namespace corvane
