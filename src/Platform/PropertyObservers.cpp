#include <CorvaneFoundation/Platform/PropertyObservers.h>

#include "Platform/CallbackGate.h"

#include <algorithm>
#include <mutex>

namespace corvane {
namespace {

struct Entry {
    Entry(std::vector<std::string> observedKeys, PropertyObservers::Observer callback)
        : keys(std::move(observedKeys)), observer(std::move(callback)) {}

    std::vector<std::string> keys;
    PropertyObservers::Observer observer;
    CallbackGate gate;

    bool observes(std::string_view key) const { return std::find(keys.begin(), keys.end(), key) != keys.end(); }
};

}  // namespace

class PropertyObservers::State {
public:
    void add(std::shared_ptr<Entry> entry) {
        std::lock_guard guard(mutex_);
        entries_.push_back(std::move(entry));
    }

    void remove(const Entry* entry) {
        std::lock_guard guard(mutex_);
        std::erase_if(entries_, [entry](const auto& held) { return held.get() == entry; });
    }

    std::vector<std::shared_ptr<Entry>> observersOf(std::string_view key) const {
        std::vector<std::shared_ptr<Entry>> found;
        std::lock_guard guard(mutex_);
        for (const auto& entry : entries_)
            if (entry->observes(key)) found.push_back(entry);
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;  // in order of registration
};

PropertyObservers::PropertyObservers() : state_(std::make_shared<State>()) {}

PropertyObservers::~PropertyObservers() = default;

Registration PropertyObservers::observe(std::vector<std::string> keys, Observer observer) {
    auto entry = std::make_shared<Entry>(std::move(keys), std::move(observer));
    state_->add(entry);
    return Registration([weakState = std::weak_ptr<State>(state_), entry] {
        entry->gate.close();
        if (auto state = weakState.lock()) state->remove(entry.get());
    });
}

void PropertyObservers::didChange(std::string_view key) const {
    for (const auto& entry : state_->observersOf(key)) callThrough(entry->gate, entry->observer, key);
}

}  // namespace corvane
