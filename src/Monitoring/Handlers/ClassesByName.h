#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace corvane {

/// Factories of one kind of class, by class name: a name can only ever make that kind. The first
/// registration of a name holds. Thread-safe; instances live for the process.
template <class Kind>
class ClassesByName {
public:
    using Factory = std::function<std::shared_ptr<Kind>()>;

    void add(std::string name, Factory factory) {
        std::lock_guard guard(mutex_);
        factories_.try_emplace(std::move(name), std::move(factory));
    }
    std::shared_ptr<Kind> make(std::string_view name) const {
        Factory factory;
        {
            std::lock_guard guard(mutex_);
            auto found = factories_.find(name);
            if (found == factories_.end()) return nullptr;
            factory = found->second;
        }
        return factory();
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Factory, std::less<>> factories_;
};

}  // namespace corvane
