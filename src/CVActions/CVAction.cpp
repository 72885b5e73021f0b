#include <CorvaneFoundation/CVActions/CVAction.h>

#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/NotificationCenter.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <algorithm>
#include <chrono>

namespace corvane {
namespace {

constexpr std::string_view kRecoveryKeys[] = {"percentComplete", "progressStatus", "running"};

Error errorWithDescription(int code, std::string description) {
    return Error::withDescription(std::string(CVActionErrorDomain), code, std::move(description));
}

/// An exception that escaped the work, as the action's error.
Error errorFromException(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const Exception& e) {
        return errorWithDescription(CVActionErrorChildFailed, e.what());
    } catch (const std::exception& e) {
        return errorWithDescription(CVActionErrorChildFailed, e.what());
    } catch (...) {
        return errorWithDescription(CVActionErrorChildFailed, "unknown exception");
    }
}

}  // namespace

CVAction::CVAction() = default;

CVAction::~CVAction() {
    std::lock_guard guard(mutex_);
    actionsBeingObserved_.clear();
}

std::shared_ptr<CVAction> CVAction::action() {
    auto action = actionWithExecutionBlock([](CVAction&) { return std::optional<Error>(); });
    action->setDescription("No op");
    return action;
}

std::shared_ptr<CVAction> CVAction::actionWithExecutionBlock(ExecutionBlock block) {
    auto action = std::make_shared<CVAction>();
    action->setExecutionBlock(std::move(block));
    return action;
}

const Error& CVAction::errorForUserCancellation() {
    static const auto* error = new Error(errorWithDescription(
        CVActionErrorCancelledByUser,
        CVFoundationLocalizedString("Action was cancelled by the user.", "Error string for user cancellation")));
    return *error;
}

std::vector<std::shared_ptr<CVAction>> CVAction::erroredActionsContainedInAction(
    const std::shared_ptr<CVAction>& action) {
    std::vector<std::shared_ptr<CVAction>> errored;
    std::function<void(const std::shared_ptr<CVAction>&)> walk = [&](const std::shared_ptr<CVAction>& a) {
        if (const auto* container = dynamic_cast<const CVActionContainerProtocol*>(a.get())) {
            for (const auto& child : container->actions()) walk(child);
        } else if (a && a->error()) {
            errored.push_back(a);
        }
    };
    walk(action);
    return errored;
}

// ---- Running

void CVAction::start() {
    if (isRunning()) return;
    auto self = shared_from_this();
    {
        std::lock_guard guard(mutex_);
        keepAlive_ = self;
        if (!userChangedUpdatesOnMainThread_) updatesOnMainThread_ = true;
    }
    finishing_ = false;
    setPercentComplete(0);
    changeFlag(&CVAction::running_, true, "running");
    setProgressStatus(description());
    postNotification(CVActionStartedNotification);
    {
        std::lock_guard guard(mutex_);
        originalThread_ = Thread::current();
    }
    performCallbacks(CVActionCallbackKind::Begin);

    if (const double seconds = timeoutInterval(); seconds > 0) {
        std::weak_ptr<CVAction> weak = self;
        const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
        auto timeout = RunLoop::current().performAfter(delay,
                                                       [weak] {
                                                           if (auto action = weak.lock())
                                                               action->cancelActionDueToTimeout();
                                                       },
                                                       {.owner = this, .tag = "cancelActionDueToTimeout"});
        std::lock_guard guard(mutex_);
        timeout_ = timeout;
    }

    if (!usesDefaultMultiThreading()) {
        startExecution();
        return;
    }
    auto worker = Thread::detach([self] { self->threadedStartExecution(); }, "CVAction");
    if (!worker) {
        setError(worker.error());
        finish();
    }
}

void CVAction::enterRunningStateAsMember(CVAction& member) {
    if (member.isRunning()) return;
    {
        std::lock_guard guard(member.mutex_);
        member.keepAlive_ = member.shared_from_this();
        if (!member.userChangedUpdatesOnMainThread_) member.updatesOnMainThread_ = true;
    }
    member.finishing_ = false;
    member.changeFlag(&CVAction::running_, true, "running");
    std::lock_guard guard(member.mutex_);
    member.originalThread_ = Thread::current();
}

void CVAction::threadedStartExecution() {
    {
        std::lock_guard guard(mutex_);
        workerThread_ = Thread::current();
    }
    try {
        startExecution();
    } catch (...) {
        setError(errorFromException(std::current_exception()));
        finish();
    }
    RunLoop::current().runUntil([this] { return !isRunning(); });
    std::lock_guard guard(mutex_);
    workerThread_.reset();
}

void CVAction::runSynchronously() {
    auto self = shared_from_this();  // alive from the beginning, whatever the work does with its references
    finishing_ = false;
    setPercentComplete(0);
    changeFlag(&CVAction::running_, true, "running");
    setProgressStatus(description());
    {
        std::lock_guard guard(mutex_);
        if (userChangedUpdatesOnMainThread_) updatesOnMainThread_ = false;
    }
    postNotification(CVActionStartedNotification);
    {
        std::lock_guard guard(mutex_);
        originalThread_ = Thread::current();
        workerThread_ = Thread::current();
    }
    startExecution();  // a programming error (no work at all) raises to the caller
    RunLoop::current().runUntil([this] { return !isRunning(); });
    std::lock_guard guard(mutex_);
    workerThread_.reset();
}

void CVAction::startExecution() {
    const ExecutionBlock block = executionBlock();
    if (!block)
        throw Exception(std::string(kInternalInconsistencyException),
                        format("The class %@ does not implement -startExecution. Subclasses of CVAction must "
                               "implement this method.",
                               className()));
    std::optional<Error> outcome;
    try {
        outcome = block(*this);
    } catch (...) {
        outcome = errorFromException(std::current_exception());
    }
    // Work that ends after a time-out (or any other outcome) leaves that outcome and its error as they are.
    if (!claimOutcome()) return;
    setError(std::move(outcome));
    setPercentComplete(100);
    announceOutcome();
}

void CVAction::cancel() {
    setCancelled(true);
}

void CVAction::finish() {
    if (claimOutcome()) announceOutcome();
}

bool CVAction::claimOutcome() {
    return isRunning() && !finishing_.exchange(true);
}

void CVAction::announceOutcome() {
    auto self = shared_from_this();
    DelayedPerform timeout;
    std::optional<Thread> original;
    {
        std::lock_guard guard(mutex_);
        timeout = std::exchange(timeout_, {});
        original = originalThread_;
    }
    timeout.cancel();
    prepareOutcome();
    stopExecution();
    if (!usesDefaultMultiThreading() || !original) {
        unthreadedFinish();
        return;
    }
    if (!original->runLoop().performAndWait([this] { unthreadedFinish(); })) unthreadedFinish();
    std::lock_guard guard(mutex_);
    originalThread_.reset();
}

void CVAction::unthreadedFinish() {
    // Taken now, released at the end: an observer that starts the action again once it stops running
    // gives the new run a reference of its own, which this one must not let go of.
    std::shared_ptr<CVAction> release;
    {
        std::lock_guard guard(mutex_);
        release = std::move(keepAlive_);
    }
    if (isCancelled())
        performCallbacks(CVActionCallbackKind::Cancel);
    else if (error())
        performCallbacks(CVActionCallbackKind::Error);
    else
        performCallbacks(CVActionCallbackKind::Finish);
    changeFlag(&CVAction::finished_, true, "finished");
    changeFlag(&CVAction::running_, false, "running");
    setProgressStatus(std::nullopt);
    postNotification(CVActionFinishedNotification);
}

void CVAction::cancelActionDueToTimeout() {
    // The time-out claims the outcome first, so that work ending at the same moment cannot change it.
    if (!claimOutcome()) return;
    setError(errorWithDescription(CVActionErrorTimedOut,
                                  CVFoundationLocalizedString("Action timed out", "Error string for time-out")));
    cancel();
    announceOutcome();
}

// ---- Recovery

void CVAction::recover() {
    const auto recovery = recoveryAction();
    if (needsRecovery() && recovery && !recovery->error()) {
        forceRecover();
        return;
    }
    {
        std::lock_guard guard(mutex_);
        recoveryKeepAlive_ = shared_from_this();
    }
    finishRecovery();
}

void CVAction::forceRecover() {
    {
        std::lock_guard guard(mutex_);
        recoveryKeepAlive_ = shared_from_this();
    }
    const auto recovery = recoveryAction();
    if (!recovery) {
        finishRecovery();
        return;
    }
    addObserversToAction(recovery);
    recovery->start();
}

void CVAction::finishRecovery() {
    setNeedsRecovery(false);
    setProgressStatus(std::nullopt);
    performCallbacks(CVActionCallbackKind::FinishRecovery);
    std::shared_ptr<CVAction> release;
    std::lock_guard guard(mutex_);
    release = std::move(recoveryKeepAlive_);
}

void CVAction::observedActionChanged(CVAction& action, std::string_view key) {
    if (&action != recoveryAction().get()) return;
    if (key == "percentComplete") {
        setPercentComplete(action.percentComplete());
    } else if (key == "progressStatus") {
        setProgressStatus(action.progressStatus());
    } else if (key == "running") {
        const bool running = action.isRunning();
        changeFlag(&CVAction::running_, running, "running");
        if (!running) {
            removeObserversFromAction(action);
            finishRecovery();
        }
    }
}

void CVAction::addObserversToAction(const std::shared_ptr<CVAction>& action) {
    if (!action) return;
    {
        std::lock_guard guard(mutex_);
        if (actionsBeingObserved_.count(action.get())) return;
    }
    std::weak_ptr<CVAction> weakSelf = weak_from_this();
    auto registration = action->observe({std::begin(kRecoveryKeys), std::end(kRecoveryKeys)},
                                        [weakSelf](std::string_view key, CVAction& changed) {
                                            if (auto self = weakSelf.lock()) self->observedActionChanged(changed, key);
                                        });
    std::lock_guard guard(mutex_);
    actionsBeingObserved_.emplace(action.get(), std::move(registration));
}

void CVAction::removeObserversFromAction(const CVAction& action) {
    Registration ended;
    std::lock_guard guard(mutex_);
    auto at = actionsBeingObserved_.find(&action);
    if (at == actionsBeingObserved_.end()) return;
    ended = std::move(at->second);
    actionsBeingObserved_.erase(at);
}

// ---- Logs

void CVAction::writeErrorToConsole() const {
    const auto failure = error();
    if (!failure) return;
    std::string subject;
    if (const auto text = description()) {
        subject = toLower(*text);
    } else {
        subject = format("in %@", className());
    }
    consoleLogFormat("Error %@: %@ (%ld)", subject, failure->localizedDescription(), failure->code());
}

std::string CVAction::traceString() const {
    std::string out;
    appendTraceStringWithIndententation(0, out);
    return out;
}

void CVAction::appendTraceStringWithIndententation(int indentation, std::string& out) const {
    out.append(static_cast<std::size_t>(std::max(indentation, 0)) * 2, ' ');
    out += description().value_or("<no description>");
}

// ---- Copying

std::shared_ptr<CVAction> CVAction::copy() const {
    auto copy = std::make_shared<CVAction>();
    copyStateInto(*copy);
    return copy;
}

void CVAction::copyStateInto(CVAction& copy) const {
    bool updates;
    {
        std::scoped_lock guard(mutex_, copy.mutex_);
        copy.userInfo_ = userInfo_;
        copy.results_ = results_;
        copy.callbacks_ = callbacks_;
        copy.recoveryAction_ = recoveryAction_;
        copy.running_ = running_;
        copy.finished_ = finished_;
        copy.cancelled_ = cancelled_;
        copy.percentComplete_ = percentComplete_;
        copy.progressStatus_ = progressStatus_;
        copy.error_ = error_;
        copy.recoverable_ = recoverable_;
        copy.needsRecovery_ = needsRecovery_;
        updates = updatesOnMainThread_;
    }
    copy.setUpdatesOnMainThread(updates);
}

// ---- State

void CVAction::store(const std::function<void()>& assign) {
    if (updatesOnMainThread() && !Thread::current().isMain()) {
        // A main thread that no longer takes work must not lose the change.
        if (RunLoop::main().performAndWait(assign)) return;
    }
    assign();
}

void CVAction::changeFlag(bool CVAction::*flag, bool value, std::string_view key) {
    store([&] {
        std::lock_guard guard(mutex_);
        this->*flag = value;
    });
    if (flag == &CVAction::running_ && !value) {
        // Threads that run their loops until the action stops must notice.
        std::optional<Thread> original, worker;
        {
            std::lock_guard guard(mutex_);
            original = originalThread_;
            worker = workerThread_;
        }
        if (original) original->runLoop().wake();
        if (worker) worker->runLoop().wake();
    }
    observers_.didChange(key);
}

bool CVAction::isRunning() const {
    return guarded([&] { return running_; });
}
bool CVAction::isFinished() const {
    return guarded([&] { return finished_; });
}
bool CVAction::isCancelled() const {
    return guarded([&] { return cancelled_; });
}
double CVAction::percentComplete() const {
    return guarded([&] { return percentComplete_; });
}
std::optional<std::string> CVAction::progressStatus() const {
    return guarded([&] { return progressStatus_; });
}
std::optional<std::string> CVAction::description() const {
    return guarded([&] { return description_; });
}
std::optional<Dictionary> CVAction::userInfo() const {
    return guarded([&] { return userInfo_; });
}
std::optional<Dictionary> CVAction::results() const {
    return guarded([&] { return results_; });
}
std::optional<Error> CVAction::error() const {
    return guarded([&] { return error_; });
}
std::shared_ptr<CVAction> CVAction::recoveryAction() const {
    return guarded([&] { return recoveryAction_; });
}
bool CVAction::isRecoverable() const {
    return guarded([&] { return recoverable_.value_or(recoveryAction_ != nullptr); });
}
std::optional<bool> CVAction::explicitRecoverable() const {
    return guarded([&] { return recoverable_; });
}
bool CVAction::needsRecovery() const {
    return guarded([&] { return needsRecovery_; });
}
double CVAction::timeoutInterval() const {
    return guarded([&] { return timeoutInterval_; });
}
bool CVAction::updatesOnMainThread() const {
    return guarded([&] { return updatesOnMainThread_; });
}
std::optional<Thread> CVAction::originalThread() const {
    return guarded([&] { return originalThread_; });
}
CVAction::ExecutionBlock CVAction::executionBlock() const {
    return guarded([&] { return executionBlock_; });
}

void CVAction::setProgressStatus(std::optional<std::string> value) {
    storeAndTell(&CVAction::progressStatus_, std::move(value), "progressStatus");
}
void CVAction::setDescription(std::optional<std::string> value) {
    storeAndTell(&CVAction::description_, std::move(value), "description");
}
void CVAction::setResults(std::optional<Dictionary> value) {
    storeAndTell(&CVAction::results_, std::move(value), "results");
}
void CVAction::setError(std::optional<Error> value) {
    storeAndTell(&CVAction::error_, std::move(value), "error");
}

void CVAction::setCancelled(bool cancelled) {
    changeFlag(&CVAction::cancelled_, cancelled, "cancelled");
}

void CVAction::setPercentComplete(double percent) {
    // Stored as single precision, and announced on the thread that stores it.
    store([&] {
        {
            std::lock_guard guard(mutex_);
            percentComplete_ = static_cast<double>(static_cast<float>(percent));
        }
        observers_.didChange("percentComplete");
    });
}

void CVAction::setUserInfo(std::optional<Dictionary> userInfo) {
    std::lock_guard guard(mutex_);
    userInfo_ = std::move(userInfo);
}

void CVAction::setRecoveryAction(std::shared_ptr<CVAction> action) {
    std::lock_guard guard(mutex_);
    recoveryAction_ = std::move(action);
}

void CVAction::setRecoverable(bool recoverable) {
    std::lock_guard guard(mutex_);
    recoverable_ = recoverable;
}

void CVAction::setNeedsRecovery(bool needsRecovery) {
    std::lock_guard guard(mutex_);
    needsRecovery_ = needsRecovery;
}

void CVAction::setTimeoutInterval(double seconds) {
    std::lock_guard guard(mutex_);
    timeoutInterval_ = seconds;
}

void CVAction::setUpdatesOnMainThread(bool updates) {
    std::lock_guard guard(mutex_);
    updatesOnMainThread_ = updates;
    userChangedUpdatesOnMainThread_ = true;
}

void CVAction::setExecutionBlock(ExecutionBlock block) {
    std::lock_guard guard(mutex_);
    executionBlock_ = std::move(block);
}

Registration CVAction::observe(std::vector<std::string> keys, Observer observer) {
    std::weak_ptr<CVAction> weak = weak_from_this();
    CVAction* raw = this;
    return observers_.observe(std::move(keys), [observer = std::move(observer), weak, raw](std::string_view key) {
        auto self = weak.lock();
        observer(key, self ? *self : *raw);
    });
}

void CVAction::postNotification(std::string_view name) {
    NotificationCenter::defaultCenter().post(std::string(name),
                                             std::static_pointer_cast<const void>(shared_from_this()));
}

// ---- Callback lists

void CVAction::addHandler(CVActionCallbackKind kind, Handler handler) {
    if (handler) addCallbacks(kind, {std::move(handler)}, false);
}

void CVAction::addCallbacks(CVActionCallbackKind kind, CVActionCallbackList entries, bool replaceLongList) {
    std::lock_guard guard(mutex_);
    auto& list = callbacks_[kind];
    if (replaceLongList && list.size() >= 2) list.clear();
    for (auto& entry : entries) list.push_back(std::move(entry));
}

std::shared_ptr<void> CVAction::target(CVActionCallbackKind kind) const {
    std::lock_guard guard(mutex_);
    auto at = callbacks_.find(kind);
    if (at == callbacks_.end()) return nullptr;
    for (auto entry = at->second.rbegin(); entry != at->second.rend(); ++entry)
        if (const auto* t = std::get_if<CVActionTarget>(&*entry)) return t->object.lock();
    return nullptr;
}

bool CVAction::hasSelector(CVActionCallbackKind kind) const {
    std::lock_guard guard(mutex_);
    auto at = callbacks_.find(kind);
    return at != callbacks_.end() && std::any_of(at->second.begin(), at->second.end(), [](const auto& entry) {
               return std::holds_alternative<CVActionSelector>(entry);
           });
}

std::optional<CVActionCallbackList> CVAction::callbacks(CVActionCallbackKind kind) const {
    std::lock_guard guard(mutex_);
    auto at = callbacks_.find(kind);
    if (at == callbacks_.end()) return std::nullopt;
    return at->second;
}

void CVAction::performCallbacks(CVActionCallbackKind kind) {
    std::optional<Thread> original;
    CVActionCallbackList list;
    {
        std::lock_guard guard(mutex_);
        original = originalThread_;
        auto at = callbacks_.find(kind);
        if (at == callbacks_.end()) return;
        list = std::move(at->second);
        callbacks_.erase(at);
    }
    // On the original thread, waiting: work merely queued there would be lost if that thread ended
    // without running its loop again, and an outcome must never go unannounced. A thread that has
    // ended hands the list back to this one.
    if (original && !original->isCurrent()) {
        auto self = shared_from_this();
        if (original->runLoop().performAndWait([&] { performList(list); })) return;
    }
    performList(list);
}

void CVAction::performList(const CVActionCallbackList& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (const auto* handler = std::get_if<Handler>(&list[i])) {
            (*handler)(*this);
            continue;
        }
        if (i + 1 >= list.size()) break;
        const auto* target = std::get_if<CVActionTarget>(&list[i]);
        const auto* selector = std::get_if<CVActionSelector>(&list[i + 1]);
        if (!target) {
            target = std::get_if<CVActionTarget>(&list[i + 1]);
            selector = std::get_if<CVActionSelector>(&list[i]);
        }
        if (!target || !selector) continue;  // a lone half does nothing
        ++i;
        if (target->type != selector->type) continue;
        if (auto object = target->object.lock()) selector->invoke(object.get(), *this);
    }
}

}  // namespace corvane
