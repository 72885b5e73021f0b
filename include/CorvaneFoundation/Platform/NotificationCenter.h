#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Registration.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <functional>
#include <memory>
#include <string>

namespace corvane {

/// A named announcement from a sender, with optional details.
struct Notification {
    std::string name;
    /// The sender. Observers that filter on a sender compare its address; holding it keeps the sender
    /// alive while a notification posted to another thread waits to be delivered.
    std::shared_ptr<const void> object;
    Dictionary userInfo;
};

/// Delivers posted notifications to the observers registered for them. Thread-safe: observers may be
/// added and removed on any thread, also from inside an observer.
class CORVANE_EXPORT NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    /// The process's center, made on first use.
    static NotificationCenter& defaultCenter();

    /// Registers `observer` for the notifications named `name` (every name when empty) whose sender is
    /// `object` (any sender when null). The registration lasts as long as the returned token, and may
    /// outlive the center, after which it hears nothing.
    [[nodiscard]] Registration addObserver(std::string name, const void* object, Observer observer);

    /// Tells every matching observer, in the order they registered, on the calling thread, and returns
    /// after the last. An observer registered during the post hears the next one; an observer whose
    /// registration ends during the post is not told after that. Exceptions of observers propagate.
    void post(const Notification& notification);
    void post(std::string name, std::shared_ptr<const void> object = {}, Dictionary userInfo = {});

    /// Posts on the main thread's run loop (which must be running), waiting until it has been posted
    /// when `wait` is true (from the main thread itself it posts at once). False when the main thread
    /// no longer takes work.
    bool postOnMainThread(Notification notification, bool wait);

    class State;

private:
    std::shared_ptr<State> state_;
};

/// A sender for a notification that does not keep the object alive: for objects that are not shared
/// or that post only synchronously.
inline std::shared_ptr<const void> unownedSender(const void* object) {
    return std::shared_ptr<const void>(std::shared_ptr<const void>(), object);
}

}  // namespace corvane
