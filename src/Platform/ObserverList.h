#pragma once

#include <CorvaneFoundation/Platform/Registration.h>

#include "Platform/CallbackGate.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace corvane {

/// The registered observers of one notifier, in order of registration. An `Entry` holds what an
/// observer asked for, its callback `observer` and its `gate`. Callers are handed copies of the
/// entries, so observers are called without the list's lock and may register or end registrations
/// while they run.
template <class Entry>
class ObserverList {
public:
    /// Adds `entry` to `list`. Ending the registration closes the entry's gate, so that it is not
    /// called again, and takes it out of the list while the list lives.
    static Registration add(const std::shared_ptr<ObserverList>& list, std::shared_ptr<Entry> entry) {
        {
            std::lock_guard guard(list->mutex_);
            list->entries_.push_back(entry);
        }
        return Registration([weakList = std::weak_ptr<ObserverList>(list), entry = std::move(entry)] {
            entry->gate.close();
            if (auto held = weakList.lock()) held->remove(entry.get());
        });
    }

    /// Calls the observer of each entry that `selects` picks, in order of registration, with `args`.
    template <class Predicate, class... Args>
    void notify(const Predicate& selects, const Args&... args) const {
        for (const auto& entry : selected(selects)) callThrough(entry->gate, entry->observer, args...);
    }

private:
    template <class Predicate>
    std::vector<std::shared_ptr<Entry>> selected(const Predicate& selects) const {
        std::vector<std::shared_ptr<Entry>> found;
        std::lock_guard guard(mutex_);
        for (const auto& entry : entries_)
            if (selects(*entry)) found.push_back(entry);
        return found;
    }

    void remove(const Entry* entry) {
        std::lock_guard guard(mutex_);
        std::erase_if(entries_, [entry](const auto& held) { return held.get() == entry; });
    }

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace corvane
