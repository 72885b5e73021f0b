#include <CorvaneFoundation/Platform/NotificationCenter.h>

#include <CorvaneFoundation/Platform/RunLoop.h>

#include "Platform/ObserverList.h"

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

class NotificationCenter::State final : public ObserverList<Entry> {};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter;  // never destroyed: other threads may post during exit
    return *center;
}

Registration NotificationCenter::addObserver(std::string name, const void* object, Observer observer) {
    return State::add(state_, std::make_shared<Entry>(std::move(name), object, std::move(observer)));
}

void NotificationCenter::post(const Notification& notification) {
    state_->notify([&](const Entry& entry) { return entry.matches(notification); }, notification);
}

void NotificationCenter::post(std::string name, std::shared_ptr<const void> object, Dictionary userInfo) {
    post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

bool NotificationCenter::postOnMainThread(Notification notification, bool wait) {
    auto deliver = [state = state_, notification = std::move(notification)] {
        state->notify([&](const Entry& entry) { return entry.matches(notification); }, notification);
    };
    return wait ? RunLoop::main().performAndWait(std::move(deliver)) : RunLoop::main().perform(std::move(deliver));
}

}  // namespace corvane
