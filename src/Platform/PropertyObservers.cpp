/*
 * Ties each callback to a set of keys and, when a key changes, offers the shared list a filter
 * that picks the entries holding it.
 */
#include <CorvaneFoundation/Platform/PropertyObservers.h>

#include "Platform/ObserverList.h"

#include <algorithm>

namespace corvane {
namespace {

struct Entry {
    Entry(std::vector<std::string> observedKeys, PropertyObservers::Observer callback)
        : keys(std::move(observedKeys)), observer(std::move(callback)) {}

    std::vector<std::string> keys;
    PropertyObservers::Observer observer;
    CallbackGate gate;

    // Exact, case-sensitive comparison: an entry for "a" does not observe "a.b", and one with no
    // keys observes nothing.
    bool observes(std::string_view key) const { return std::find(keys.begin(), keys.end(), key) != keys.end(); }
};

}  // namespace

class PropertyObservers::State final : public ObserverList<Entry> {};

PropertyObservers::PropertyObservers() : state_(std::make_shared<State>()) {}

PropertyObservers::~PropertyObservers() = default;

Registration PropertyObservers::observe(std::vector<std::string> keys, Observer observer) {
    return State::add(state_, std::make_shared<Entry>(std::move(keys), std::move(observer)));
}

void PropertyObservers::didChange(std::string_view key) const {
    // The filter captures a view, not a copy, so the key's characters must outlive its use.
    state_->notify([key](const Entry& entry) { return entry.observes(key); }, key);
}

}  // namespace corvane
