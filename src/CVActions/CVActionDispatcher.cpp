#include <CorvaneFoundation/CVActions/CVActionDispatcher.h>

#include <CorvaneFoundation/CVActions/CVAction.h>
#include <CorvaneFoundation/CVActions/CVActionDispatcherAdditions.h>
#include <CorvaneFoundation/Platform/RunLoop.h>
#include <CorvaneFoundation/Platform/Thread.h>

namespace corvane {

bool CVActionDispatcher::coalescesActions() const {
    std::lock_guard guard(mutex_);
    return coalescesActions_;
}

void CVActionDispatcher::setCoalescesActions(bool coalesces) {
    std::lock_guard guard(mutex_);
    coalescesActions_ = coalesces;
}

std::size_t CVActionDispatcher::maximumConcurrentActions() const {
    std::lock_guard guard(mutex_);
    return maximumConcurrentActions_;
}

void CVActionDispatcher::setMaximumConcurrentActions(std::size_t maximum) {
    std::lock_guard guard(mutex_);
    maximumConcurrentActions_ = maximum;
}

std::vector<std::shared_ptr<CVAction>> CVActionDispatcher::queuedActions() const {
    std::lock_guard guard(mutex_);
    std::vector<std::shared_ptr<CVAction>> listed;
    listed.reserve(queuedActions_.size());
    for (const auto& waiting : queuedActions_) listed.push_back(waiting.action);
    return listed;
}

std::vector<std::shared_ptr<CVAction>> CVActionDispatcher::activeActions() const {
    std::lock_guard guard(mutex_);
    return {activeActions_.begin(), activeActions_.end()};
}

std::shared_ptr<CVAction> CVActionDispatcher::activeAction() const {
    std::lock_guard guard(mutex_);
    return activeActions_.empty() ? nullptr : activeActions_.front();
}

std::vector<std::shared_ptr<CVAction>> CVActionDispatcher::allActions() const {
    auto all = queuedActions();
    std::lock_guard guard(mutex_);
    for (const auto& action : activeActions_)
        if (!queuedAt_.count(action.get())) all.push_back(action);
    return all;
}

// ---- Dispatching

std::shared_ptr<CVAction> CVActionDispatcher::dispatchAction(std::shared_ptr<CVAction> action) {
    if (!action) return nullptr;
    std::string key = coalescingKey(*action).value_or(std::string());
    std::vector<std::shared_ptr<CVAction>> coalesced;
    {
        std::lock_guard guard(mutex_);
        if (coalescesActions_ && !key.empty()) {
            if (const auto same = queuedByKey_.find(key); same != queuedByKey_.end()) {
                const auto waiting = same->second;  // unqueue() edits the index
                for (const auto* older : waiting) coalesced.push_back(unqueue(*older));
            }
        }
    }
    for (const auto& older : coalesced) older->cancel();

    const auto self = shared_from_this();
    action->addTarget(CVActionCallbackKind::Begin, self, &CVActionDispatcher::didBeginAction);
    for (const auto kind : {CVActionCallbackKind::Finish, CVActionCallbackKind::Error, CVActionCallbackKind::Cancel})
        action->addTarget(kind, self, &CVActionDispatcher::didFinishCancelOrErrorWithAction);
    {
        std::lock_guard guard(mutex_);
        unqueue(*action);  // dispatched twice: it waits once, at the end
        if (!key.empty()) queuedByKey_[key].insert(action.get());
        queuedActions_.push_back({action, std::move(key)});
        queuedAt_[action.get()] = std::prev(queuedActions_.end());
    }
    startActionsAsAppropriate();
    return action;
}

std::shared_ptr<CVAction> CVActionDispatcher::unqueue(const CVAction& action) {
    const auto at = queuedAt_.find(&action);
    if (at == queuedAt_.end()) return nullptr;
    auto waiting = std::move(*at->second);
    queuedActions_.erase(at->second);
    queuedAt_.erase(at);
    if (const auto same = queuedByKey_.find(waiting.key); same != queuedByKey_.end()) {
        same->second.erase(&action);
        if (same->second.empty()) queuedByKey_.erase(same);
    }
    return std::move(waiting.action);
}

void CVActionDispatcher::startActionsAsAppropriate() {
    if (!Thread::current().isMain()) {
        std::weak_ptr<CVActionDispatcher> weak = weak_from_this();
        RunLoop::main().perform([weak] {
            if (auto dispatcher = weak.lock()) dispatcher->startActionsAsAppropriate();
        });
        return;
    }
    {
        std::lock_guard guard(mutex_);
        if (starting_) {
            startRequested_ = true;  // the loop below, further up this stack, takes it
            return;
        }
        starting_ = true;
    }
    for (;;) {
        std::shared_ptr<CVAction> next;
        {
            std::lock_guard guard(mutex_);
            startRequested_ = false;
            if (activeActions_.size() >= maximumConcurrentActions_ || queuedActions_.empty()) {
                starting_ = false;
                return;
            }
            next = queuedActions_.front().action;
        }
        next->start();  // its begin callback asks for the next start
        std::lock_guard guard(mutex_);
        if (!startRequested_) {
            starting_ = false;
            return;
        }
    }
}

// ---- The actions' callbacks

void CVActionDispatcher::didBeginAction(CVAction& action) {
    {
        std::lock_guard guard(mutex_);
        auto held = unqueue(action);
        if (!activeAt_.count(&action)) {
            activeActions_.push_back(held ? std::move(held) : action.shared_from_this());
            activeAt_[&action] = std::prev(activeActions_.end());
        }
    }
    activeActionsChanged();
    startActionsAsAppropriate();
}

void CVActionDispatcher::didFinishCancelOrErrorWithAction(CVAction& action) {
    std::shared_ptr<CVAction> released, unqueued;  // let go of outside the lock
    {
        std::lock_guard guard(mutex_);
        unqueued = unqueue(action);
        if (const auto at = activeAt_.find(&action); at != activeAt_.end()) {
            released = std::move(*at->second);
            activeActions_.erase(at->second);
            activeAt_.erase(at);
        }
    }
    activeActionsChanged();
    startActionsAsAppropriate();
}

void CVActionDispatcher::activeActionsChanged() {
    observers_.didChange("activeActions");
    observers_.didChange("activeAction");
}

Registration CVActionDispatcher::observe(std::vector<std::string> keys, PropertyObservers::Observer observer) {
    return observers_.observe(std::move(keys), std::move(observer));
}

}  // namespace corvane
