#include <CorvaneFoundation/Platform/NotificationCenter.h>

#include <CorvaneFoundation/Platform/RunLoop.h>

#include "Platform/CallbackGate.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace corvane {
namespace {

struct Entry {
    Entry(std::string observedName, const void* sender, NotificationCenter::Observer callback)
        : name(std::move(observedName)), object(sender), observer(std::move(callback)) {}

    std::string name;
    const void* object;
    NotificationCenter::Observer observer;
    CallbackGate gate;

    bool matches(const Notification& notification) const {
        return (name.empty() || name == notification.name) && (!object || object == notification.object.get());
    }
};

}  // namespace

class NotificationCenter::State {
public:
    void add(std::shared_ptr<Entry> entry) {
        std::lock_guard guard(mutex_);
        entries_.push_back(std::move(entry));
    }

    void remove(const Entry* entry) {
        std::lock_guard guard(mutex_);
        std::erase_if(entries_, [entry](const auto& held) { return held.get() == entry; });
    }

    std::vector<std::shared_ptr<Entry>> matching(const Notification& notification) const {
        std::vector<std::shared_ptr<Entry>> found;
        std::lock_guard guard(mutex_);
        for (const auto& entry : entries_)
            if (entry->matches(notification)) found.push_back(entry);
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;  // in order of registration
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter;  // never destroyed: other threads may post during exit
    return *center;
}

Registration NotificationCenter::addObserver(std::string name, const void* object, Observer observer) {
    auto entry = std::make_shared<Entry>(std::move(name), object, std::move(observer));
    state_->add(entry);
    return Registration([weakState = std::weak_ptr<State>(state_), entry] {
        entry->gate.close();
        if (auto state = weakState.lock()) state->remove(entry.get());
    });
}

void NotificationCenter::post(const Notification& notification) {
    for (const auto& entry : state_->matching(notification)) callThrough(entry->gate, entry->observer, notification);
}

void NotificationCenter::post(std::string name, std::shared_ptr<const void> object, Dictionary userInfo) {
    post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

bool NotificationCenter::postOnMainThread(Notification notification, bool wait) {
    auto deliver = [state = state_, notification = std::move(notification)] {
        for (const auto& entry : state->matching(notification)) callThrough(entry->gate, entry->observer, notification);
    };
    return wait ? RunLoop::main().performAndWait(std::move(deliver)) : RunLoop::main().perform(std::move(deliver));
}

}  // namespace corvane
