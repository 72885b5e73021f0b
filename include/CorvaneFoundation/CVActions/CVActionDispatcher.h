#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/PropertyObservers.h>
#include <CorvaneFoundation/Platform/Registration.h>

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane {

class CVAction;

/// Runs the actions handed to it, at most `maximumConcurrentActions` at a time (8 by default), in the
/// order they were handed in, always starting them on the main thread, which must run its loop.
///
/// With coalescing on (the default), a dispatched action that has a coalescing key
/// (CVActionDispatcherAdditions.h) cancels and drops the waiting actions with the same key; it never
/// touches active ones, and a dropped action never starts. An action's failure or cancellation only
/// frees its place. An action that is already running when dispatched never begins again, so it holds
/// up the actions behind it: dispatch actions that are not running.
///
/// The dispatcher owns the actions it holds; an action calls back through a weak reference. Dispatching,
/// beginning and ending cost constant time each, and actions that end at once do not deepen the stack.
/// Thread-safe; observers of "activeActions" and "activeAction" are told of every change of the active
/// list, on the thread that made it.
class CORVANE_EXPORT CVActionDispatcher : public std::enable_shared_from_this<CVActionDispatcher> {
public:
    CVActionDispatcher() = default;
    CVActionDispatcher(const CVActionDispatcher&) = delete;
    CVActionDispatcher& operator=(const CVActionDispatcher&) = delete;

    bool coalescesActions() const;
    void setCoalescesActions(bool coalesces);
    std::size_t maximumConcurrentActions() const;
    void setMaximumConcurrentActions(std::size_t maximum);

    /// Dispatched and not yet begun, in dispatch order.
    std::vector<std::shared_ptr<CVAction>> queuedActions() const;
    /// Begun and not yet ended, in order of beginning.
    std::vector<std::shared_ptr<CVAction>> activeActions() const;
    /// The oldest active action, or null.
    std::shared_ptr<CVAction> activeAction() const;
    /// The queued and the active actions, each once.
    std::vector<std::shared_ptr<CVAction>> allActions() const;

    /// Queues `action` and starts what may start; answers `action` (null for null). Any thread.
    std::shared_ptr<CVAction> dispatchAction(std::shared_ptr<CVAction> action);
    /// Starts the first waiting action when there is room, on the main thread (queued there from
    /// another thread).
    void startActionsAsAppropriate();

    /// The callbacks the dispatcher installs on every action it is handed.
    void didBeginAction(CVAction& action);
    void didFinishCancelOrErrorWithAction(CVAction& action);

    /// Registers `observer` for "activeActions" and "activeAction".
    [[nodiscard]] Registration observe(std::vector<std::string> keys, PropertyObservers::Observer observer);

private:
    struct Waiting {
        std::shared_ptr<CVAction> action;
        std::string key;
    };
    /// Takes a waiting action off the list, under the lock.
    std::shared_ptr<CVAction> unqueue(const CVAction& action);
    void activeActionsChanged();

    mutable std::mutex mutex_;
    std::size_t maximumConcurrentActions_ = 8;
    bool coalescesActions_ = true;
    std::list<Waiting> queuedActions_;
    std::unordered_map<const CVAction*, std::list<Waiting>::iterator> queuedAt_;
    std::unordered_map<std::string, std::unordered_set<const CVAction*>> queuedByKey_;
    std::list<std::shared_ptr<CVAction>> activeActions_;
    std::unordered_map<const CVAction*, std::list<std::shared_ptr<CVAction>>::iterator> activeAt_;
    // Starting runs as a loop, not a recursion: a start asked for while one runs is counted here.
    bool starting_ = false;
    bool startRequested_ = false;
    PropertyObservers observers_;
};

}  // namespace corvane
