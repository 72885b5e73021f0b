#include <CorvaneFoundation/CVActions/CVActionQueue.h>

#include <CorvaneFoundation/CVActions/CVActionChildFailure.h>
#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Format.h>

#include <algorithm>

namespace corvane {

std::shared_ptr<CVActionQueue> CVActionQueue::queue() {
    return std::make_shared<CVActionQueue>();
}

bool CVActionQueue::shouldAlwaysProceedPastAction(CVAction&, CVActionQueue&) {
    return true;
}

// ---- Items

void CVActionQueue::queueAction(std::shared_ptr<CVAction> action, ShouldProceed test) {
    add(std::move(action), nullptr, std::move(test));
}

void CVActionQueue::queueNonFatalAction(std::shared_ptr<CVAction> action) {
    add(std::move(action), nullptr, &CVActionQueue::shouldAlwaysProceedPastAction);
}

void CVActionQueue::queueActionAfterAction(std::shared_ptr<CVAction> action, const CVAction& after,
                                           ShouldProceed test) {
    add(std::move(action), &after, std::move(test));
}

void CVActionQueue::queueNonFatalActionAfterAction(std::shared_ptr<CVAction> action, const CVAction& after) {
    add(std::move(action), &after, &CVActionQueue::shouldAlwaysProceedPastAction);
}

void CVActionQueue::add(std::shared_ptr<CVAction> action, const CVAction* after, ShouldProceed test) {
    if (!action) return;
    if (action.get() == this)
        throw Exception(std::string(kInvalidArgumentException), "Cannot add an action queue to itself");
    const bool recoverable = action->isRecoverable();
    std::lock_guard guard(mutex_);
    Position at = queue_.end();
    if (after) {
        const auto found = positions_.find(after);
        if (found == positions_.end())
            throw Exception(std::string(kInvalidArgumentException),
                            "Cannot queue an action after an action that is not in the queue");
        at = std::next(found->second);
    }
    if (test)
        shouldProceedTests_[action.get()] = std::move(test);
    else
        shouldProceedTests_.erase(action.get());
    insertItem(at, std::move(action));
    childrenAreRecoverable_ = childrenAreRecoverable_ && recoverable;
}

void CVActionQueue::queueActionCreationBlock(CreationBlock block) {
    if (!block) return;
    std::lock_guard guard(mutex_);
    insertItem(queue_.end(), std::move(block));
}

CVActionQueue::Position CVActionQueue::insertItem(Position at, Item item) {
    const auto inserted = queue_.insert(at, std::move(item));
    if (at == next_) next_ = inserted;  // an item placed right after the running one runs next
    if (const auto* action = std::get_if<std::shared_ptr<CVAction>>(&*inserted)) {
        positions_.emplace(action->get(), inserted);
        ++actionCount_;
        auto& [occurrences, percent] = progress_[action->get()];
        if (occurrences++ == 0) percent = (*action)->percentComplete();
        progressSum_ += percent;
    }
    return inserted;
}

void CVActionQueue::setShouldProceedHandler(ShouldProceed test, const CVAction& action) {
    std::lock_guard guard(mutex_);
    if (test)
        shouldProceedTests_[&action] = std::move(test);
    else
        shouldProceedTests_.erase(&action);
}

bool CVActionQueue::shouldProceedPastAction(CVAction& action) {
    if (isCancelled()) return false;
    ShouldProceed test;
    {
        std::lock_guard guard(mutex_);
        if (const auto at = shouldProceedTests_.find(&action); at != shouldProceedTests_.end()) test = at->second;
    }
    return test ? test(action, *this) : !action.error();
}

std::vector<std::shared_ptr<CVAction>> CVActionQueue::actions() const {
    std::vector<std::shared_ptr<CVAction>> listed;
    std::lock_guard guard(mutex_);
    listed.reserve(actionCount_);
    for (const auto& item : queue_)
        if (const auto* action = std::get_if<std::shared_ptr<CVAction>>(&item)) listed.push_back(*action);
    return listed;
}

// ---- Running

void CVActionQueue::startExecution() {
    {
        std::lock_guard guard(mutex_);
        currentAction_.reset();
        next_ = queue_.begin();
    }
    advanceQueue();
}

void CVActionQueue::advanceQueue() {
    {
        std::lock_guard guard(mutex_);
        if (advancing_) {
            advanceRequested_ = true;  // the loop below, further up this or another stack, takes it
            return;
        }
        advancing_ = true;
    }
    for (;;) {
        if (step()) continue;
        std::lock_guard guard(mutex_);
        if (!advanceRequested_) {
            advancing_ = false;
            return;
        }
        advanceRequested_ = false;
    }
}

/// One step of the run: finishes at the end, starts an action, or expands a creation block (and then
/// answers true, for the action it made runs next).
bool CVActionQueue::step() {
    std::optional<Item> item;
    {
        std::lock_guard guard(mutex_);
        if (next_ != queue_.end()) item = *next_++;
    }
    if (!item) {
        finish();
        return false;
    }
    if (auto* block = std::get_if<CreationBlock>(&*item)) {
        if (auto made = (*block)()) {
            const bool recoverable = made->isRecoverable();
            std::lock_guard guard(mutex_);
            insertItem(next_, std::move(made));
            childrenAreRecoverable_ = childrenAreRecoverable_ && recoverable;
        }
        return true;
    }
    const auto action = std::get<std::shared_ptr<CVAction>>(*item);
    {
        std::lock_guard guard(mutex_);
        currentAction_ = action;
    }
    addObserversToAction(action);
    // Observers of a derived description hear of the new action's.
    if (!CVAction::description()) didChangeValueForKey("description");
    if (isCancelled()) action->cancel();  // a cancel that found no current action
    action->start();
    return false;
}

void CVActionQueue::observedActionChanged(CVAction& action, std::string_view key) {
    bool isCurrent;
    {
        std::lock_guard guard(mutex_);
        isCurrent = currentAction_.get() == &action;
    }
    if (!isCurrent) {
        CVAction::observedActionChanged(action, key);
    } else if (key == "percentComplete") {
        updatePercentComplete(action);
    } else if (key == "running" && !action.isRunning()) {
        currentActionStopped(action);
    } else if (key == "progressStatus") {
        setProgressStatus(action.progressStatus());
    }
}

void CVActionQueue::currentActionStopped(CVAction& action) {
    std::shared_ptr<CVAction> stopped;
    {
        std::lock_guard guard(mutex_);
        if (currentAction_.get() != &action) return;  // each action stops once for each step
        stopped = std::move(currentAction_);
    }
    removeObserversFromAction(action);
    updatePercentComplete(action);
    if (action.needsRecovery()) setNeedsRecovery(true);
    if (!CVAction::description()) didChangeValueForKey("description");
    if (shouldProceedPastAction(action))
        advanceQueue();
    else
        finish();
}

void CVActionQueue::updatePercentComplete(const CVAction& action) {
    const double percent = action.percentComplete();
    double mean;
    {
        std::lock_guard guard(mutex_);
        const auto at = progress_.find(&action);
        if (at == progress_.end()) return;
        auto& [occurrences, last] = at->second;
        progressSum_ += static_cast<double>(occurrences) * (percent - last);
        last = percent;
        mean = actionCount_ == 0 ? 0 : std::clamp(progressSum_ / static_cast<double>(actionCount_), 0.0, 100.0);
    }
    setPercentComplete(mean);
}

void CVActionQueue::cancel() {
    CVAction::cancel();  // first: a step that starts after this finds the queue cancelled
    std::shared_ptr<CVAction> current;
    {
        std::lock_guard guard(mutex_);
        current = currentAction_;
    }
    if (current) current->cancel();
}

void CVActionQueue::prepareOutcome() {
    assembleError();
    assembleRecoveryAction();
}

void CVActionQueue::stopExecution() {
    std::lock_guard guard(mutex_);
    currentAction_.reset();
    next_ = queue_.end();
}

void CVActionQueue::assembleError() {
    std::vector<std::shared_ptr<CVAction>> failed;
    for (auto& action : actions())
        if (action->error()) failed.push_back(std::move(action));
    if (!failed.empty()) setError(childFailureError(std::move(failed)));
}

void CVActionQueue::assembleRecoveryAction() {
    if (recoveryAction()) return;
    const auto steps = actions();
    if (steps.empty()) return;
    auto recovery = CVActionQueue::queue();
    for (auto action = steps.rbegin(); action != steps.rend(); ++action)
        if ((*action)->needsRecovery()) recovery->queueAction((*action)->recoveryAction());
    if (!recovery->actions().empty()) setRecoveryAction(std::move(recovery));
}

// ---- Describing

std::optional<std::string> CVActionQueue::description() const {
    if (auto own = CVAction::description()) return own;
    std::shared_ptr<CVAction> current;
    {
        std::lock_guard guard(mutex_);
        current = currentAction_;
    }
    return current ? current->description() : std::nullopt;
}

bool CVActionQueue::isRecoverable() const {
    if (const auto explicitly = explicitRecoverable()) return *explicitly;
    std::lock_guard guard(mutex_);
    return childrenAreRecoverable_;
}

void CVActionQueue::updateRecoverability() {
    {
        std::lock_guard guard(mutex_);
        if (!childrenAreRecoverable_) return;
    }
    const auto steps = actions();
    const bool all = std::all_of(steps.begin(), steps.end(), [](const auto& a) { return a->isRecoverable(); });
    std::lock_guard guard(mutex_);
    childrenAreRecoverable_ = childrenAreRecoverable_ && all;
}

bool CVActionQueue::isAtomic() const {
    std::shared_ptr<CVAction> only;
    {
        std::lock_guard guard(mutex_);
        if (queue_.size() != 1) return false;
        if (const auto* action = std::get_if<std::shared_ptr<CVAction>>(&queue_.front())) only = *action;
    }
    return only && only->isAtomic();
}

std::optional<std::string> CVActionQueue::title() const {
    std::size_t count;
    {
        std::lock_guard guard(mutex_);
        count = actionCount_;
    }
    return format(CVFoundationLocalizedString("%ld sequential actions", "Title of a queue of actions"),
                  static_cast<long>(count));
}

void CVActionQueue::appendTraceStringWithIndententation(int indentation, std::string& out) const {
    CVAction::appendTraceStringWithIndententation(indentation, out);
    std::size_t number = 0;
    for (const auto& action : actions()) {
        out += format("\n (%lu)", static_cast<unsigned long>(number++));
        action->appendTraceStringWithIndententation(indentation + 1, out);
    }
}

// ---- Copying

std::shared_ptr<CVAction> CVActionQueue::copy() const {
    auto copy = std::make_shared<CVActionQueue>();
    copyStateInto(*copy);
    return copy;
}

void CVActionQueue::copyStateInto(CVAction& copy) const {
    CVAction::copyStateInto(copy);
    auto& queue = static_cast<CVActionQueue&>(copy);
    std::scoped_lock guard(mutex_, queue.mutex_);
    for (const auto& item : queue_) queue.insertItem(queue.queue_.end(), item);
    queue.next_ = queue.queue_.end();
    queue.shouldProceedTests_ = shouldProceedTests_;
    queue.childrenAreRecoverable_ = childrenAreRecoverable_;
}

}  // namespace corvane
