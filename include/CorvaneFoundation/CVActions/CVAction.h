#pragma once

#include <CorvaneFoundation/CVActions/CVActionConstants.h>
#include <CorvaneFoundation/CVActions/CVActionProtocols.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/PropertyObservers.h>
#include <CorvaneFoundation/Platform/Registration.h>
#include <CorvaneFoundation/Platform/RunLoop.h>
#include <CorvaneFoundation/Platform/Thread.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

namespace corvane {

class CVAction;

/// The five callback lists of an action.
enum class CVActionCallbackKind { Begin, Cancel, Error, Finish, FinishRecovery };

/// A target of a callback list: an object that the list does not own.
struct CVActionTarget {
    std::weak_ptr<void> object;
    std::type_index type;
};

/// An operation of a target's class that takes the action.
struct CVActionSelector {
    std::type_index type;
    std::function<void(void* target, CVAction& action)> invoke;
};

/// One element of a callback list: a handler, or one half of a target-operation pair. A target and an
/// operation of its class that stand next to each other (in either order) form one callback.
using CVActionCallback = std::variant<std::function<void(CVAction&)>, CVActionTarget, CVActionSelector>;
using CVActionCallbackList = std::vector<CVActionCallback>;

/// An asynchronous operation, started once, that ends with exactly one of three outcomes (cancelled,
/// failed with an error, succeeded), each announced through its own callback list on the thread that
/// started it and through CVActionFinishedNotification.
///
/// Actions are owned by std::shared_ptr (start() needs it); a started action keeps itself alive until
/// its outcome has been announced, so a caller may let go of it right after starting it. State is
/// stored on the main thread while `updatesOnMainThread` holds (the default once started); observers
/// of a property are told after the store, on the thread that changed it. All members may be called
/// from any thread unless they say otherwise.
class CORVANE_EXPORT CVAction : public std::enable_shared_from_this<CVAction> {
public:
    /// The work of a plain action: returns its error, or nothing on success.
    using ExecutionBlock = std::function<std::optional<Error>(CVAction& action)>;
    using Handler = std::function<void(CVAction& action)>;
    using Observer = std::function<void(std::string_view key, CVAction& action)>;

    CVAction();
    virtual ~CVAction();
    CVAction(const CVAction&) = delete;
    CVAction& operator=(const CVAction&) = delete;

    /// A plain action whose work does nothing, described as "No op".
    static std::shared_ptr<CVAction> action();
    static std::shared_ptr<CVAction> actionWithExecutionBlock(ExecutionBlock block);
    /// (CVActionErrorDomain, 498, "Action was cancelled by the user."), made once.
    static const Error& errorForUserCancellation();
    /// The failed leaf actions inside `action`, depth first; containers themselves are never listed.
    static std::vector<std::shared_ptr<CVAction>> erroredActionsContainedInAction(
        const std::shared_ptr<CVAction>& action);

    /// Whether the work runs on a detached thread of its own (true here) or on the starting thread.
    virtual bool usesDefaultMultiThreading() const { return true; }
    /// The class name used in logs.
    virtual std::string className() const { return "CVAction"; }

    // Running.
    void start();
    /// Runs the work on this thread and returns after the outcome; no begin callbacks, no time-out.
    void runSynchronously();
    /// Marks the action cancelled; the work is not interrupted. Containers cancel their children too.
    virtual void cancel();
    /// Announces the outcome; harmless when the action is not running.
    void finish();
    void recover();
    void forceRecover();
    void writeErrorToConsole() const;
    std::string traceString() const;
    virtual void appendTraceStringWithIndententation(int indentation, std::string& out) const;

    /// A new action of the same class with this one's state (see the copy rules of each class).
    virtual std::shared_ptr<CVAction> copy() const;

    // Observable state.
    bool isRunning() const;
    bool isFinished() const;
    bool isCancelled() const;
    void setCancelled(bool cancelled);
    /// The same flag under its other spelling.
    bool isCanceled() const { return isCancelled(); }
    void setCanceled(bool canceled) { setCancelled(canceled); }
    double percentComplete() const;
    void setPercentComplete(double percent);
    std::optional<std::string> progressStatus() const;
    void setProgressStatus(std::optional<std::string> status);
    virtual std::optional<std::string> description() const;
    void setDescription(std::optional<std::string> description);
    std::optional<Dictionary> userInfo() const;
    void setUserInfo(std::optional<Dictionary> userInfo);
    std::optional<Dictionary> results() const;
    /// Stores the results; subclasses that read a status out of them extend it.
    virtual void setResults(std::optional<Dictionary> results);
    std::optional<Error> error() const;
    void setError(std::optional<Error> error);

    std::shared_ptr<CVAction> recoveryAction() const;
    void setRecoveryAction(std::shared_ptr<CVAction> action);
    /// The explicit value once set; until then, whether a recovery action is present (containers:
    /// whether their children are).
    virtual bool isRecoverable() const;
    void setRecoverable(bool recoverable);
    bool needsRecovery() const;
    void setNeedsRecovery(bool needsRecovery);
    /// Seconds; 0 is no time-out.
    double timeoutInterval() const;
    void setTimeoutInterval(double seconds);
    bool updatesOnMainThread() const;
    void setUpdatesOnMainThread(bool updates);
    std::optional<Thread> originalThread() const;
    ExecutionBlock executionBlock() const;
    void setExecutionBlock(ExecutionBlock block);

    /// Whether the action is one indivisible request; plain actions are not.
    virtual bool isAtomic() const { return false; }

    /// Regrouping before a pool starts. An action that may travel in one batch with other members
    /// answers a new, empty batch that would take it; the others answer null (the default).
    virtual std::shared_ptr<CVAction> makeBatch() const { return nullptr; }
    /// On a batch made by makeBatch(): takes `action` and answers true when it travels with the members
    /// taken so far. The default takes nothing.
    virtual bool addActionToBatch(const std::shared_ptr<CVAction>& action) {
        (void)action;
        return false;
    }

    /// Registers `observer` for the properties named by `keys` ("running", "percentComplete", ...).
    [[nodiscard]] Registration observe(std::vector<std::string> keys, Observer observer);

    // Callback lists (the lists of the original interface: addFinishHandler, addFinishTarget:selector:, ...).
    void addHandler(CVActionCallbackKind kind, Handler handler);
    void addBeginHandler(Handler h) { addHandler(CVActionCallbackKind::Begin, std::move(h)); }
    void addCancelHandler(Handler h) { addHandler(CVActionCallbackKind::Cancel, std::move(h)); }
    void addErrorHandler(Handler h) { addHandler(CVActionCallbackKind::Error, std::move(h)); }
    void addFinishHandler(Handler h) { addHandler(CVActionCallbackKind::Finish, std::move(h)); }
    void addFinishRecoveryHandler(Handler h) { addHandler(CVActionCallbackKind::FinishRecovery, std::move(h)); }
    /// Appends the target and then the operation.
    template <class T>
    void addTarget(CVActionCallbackKind kind, const std::shared_ptr<T>& target, void (T::*method)(CVAction&)) {
        if (target && method) addCallbacks(kind, {makeTarget(target), makeSelector(method)}, false);
    }
    /// The same, first emptying a list of two or more elements.
    template <class T>
    void setTarget(CVActionCallbackKind kind, const std::shared_ptr<T>& target, void (T::*method)(CVAction&)) {
        if (target && method) addCallbacks(kind, {makeTarget(target), makeSelector(method)}, true);
    }
    /// Appends a lone target or operation, first emptying a list of two or more elements; a target and
    /// an operation set one after the other form one callback.
    template <class T>
    void setTarget(CVActionCallbackKind kind, const std::shared_ptr<T>& target) {
        addCallbacks(kind, {makeTarget(target)}, true);
    }
    template <class T>
    void setSelector(CVActionCallbackKind kind, void (T::*method)(CVAction&)) {
        addCallbacks(kind, {makeSelector(method)}, true);
    }
    /// The last target in the list, when it is still alive.
    std::shared_ptr<void> target(CVActionCallbackKind kind) const;
    bool hasSelector(CVActionCallbackKind kind) const;
    /// The list; absent until the first addition and after it has been performed.
    std::optional<CVActionCallbackList> callbacks(CVActionCallbackKind kind) const;
    /// Performs the list on the original thread, waiting for it there from another thread (here once
    /// that thread has ended), and drops it.
    void performCallbacks(CVActionCallbackKind kind);

    template <class T>
    static CVActionTarget makeTarget(const std::shared_ptr<T>& target) {
        return {std::weak_ptr<void>(
                    std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<T>>(target))),
                std::type_index(typeid(T))};
    }
    template <class T>
    static CVActionSelector makeSelector(void (T::*method)(CVAction&)) {
        return {std::type_index(typeid(T)), [method](void* t, CVAction& a) { (static_cast<T*>(t)->*method)(a); }};
    }

protected:
    /// Begins the work. The base form runs the execution block and finishes; without one it raises
    /// "NSInternalInconsistencyException".
    virtual void startExecution();
    /// Called once for each run by the finish() that announces the outcome, before stopExecution():
    /// containers assemble their error and recovery action here.
    virtual void prepareOutcome() {}
    /// Lets go of what the work holds; called by finish() before the outcome.
    virtual void stopExecution() {}
    /// Tells the observers of `key` that a value derived from others changed.
    void didChangeValueForKey(std::string_view key) { observers_.didChange(key); }
    /// The value given to setRecoverable(), if any.
    std::optional<bool> explicitRecoverable() const;
    /// Hears a change of an action that this one observes; the base form mirrors the recovery action.
    virtual void observedActionChanged(CVAction& action, std::string_view key);
    void addObserversToAction(const std::shared_ptr<CVAction>& action);
    void removeObserversFromAction(const CVAction& action);
    /// Copies what the copy rules name into `copy`; subclasses call it from copy().
    virtual void copyStateInto(CVAction& copy) const;
    void finishRecovery();
    /// Brings `member`, which a container sends as part of its own work instead of starting it, to the
    /// running state that finish() presupposes: kept alive, reporting to this thread, but with no work,
    /// begin callbacks, started notification or time-out, and its progress left as it is. Harmless when
    /// `member` is already running.
    static void enterRunningStateAsMember(CVAction& member);

private:
    void threadedStartExecution();
    void unthreadedFinish();
    void cancelActionDueToTimeout();
    /// True for the one caller that may announce this run's outcome.
    bool claimOutcome();
    void announceOutcome();
    void addCallbacks(CVActionCallbackKind kind, CVActionCallbackList entries, bool replaceLongList);
    void performList(const CVActionCallbackList& list);
    /// Stores on the main thread (waiting) when `updatesOnMainThread`, else here.
    void store(const std::function<void()>& assign);
    void changeFlag(bool CVAction::*flag, bool value, std::string_view key);
    void postNotification(std::string_view name);
    template <class Read>
    auto guarded(Read read) const {
        std::lock_guard guard(mutex_);
        return read();
    }
    /// Stores an observable field as `store` does, then tells the observers of `key`.
    template <class T>
    void storeAndTell(T CVAction::*field, T value, std::string_view key) {
        store([&] {
            std::lock_guard guard(mutex_);
            this->*field = std::move(value);
        });
        observers_.didChange(key);
    }

    mutable std::recursive_mutex mutex_;
    bool running_ = false;
    bool finished_ = false;
    bool cancelled_ = false;
    bool needsRecovery_ = false;
    bool updatesOnMainThread_ = false;
    bool userChangedUpdatesOnMainThread_ = false;
    std::optional<bool> recoverable_;
    double percentComplete_ = 0;
    double timeoutInterval_ = 0;
    std::optional<std::string> progressStatus_;
    std::optional<std::string> description_;
    std::optional<Dictionary> userInfo_;
    std::optional<Dictionary> results_;
    std::optional<Error> error_;
    std::shared_ptr<CVAction> recoveryAction_;
    std::optional<Thread> originalThread_;
    std::optional<Thread> workerThread_;
    ExecutionBlock executionBlock_;
    std::map<CVActionCallbackKind, CVActionCallbackList> callbacks_;
    std::map<const CVAction*, Registration> actionsBeingObserved_;
    DelayedPerform timeout_;
    std::atomic<bool> finishing_{false};
    std::shared_ptr<CVAction> keepAlive_;
    std::shared_ptr<CVAction> recoveryKeepAlive_;
    PropertyObservers observers_;
};

}  // namespace corvane
