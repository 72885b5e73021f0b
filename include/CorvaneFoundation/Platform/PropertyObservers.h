#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Registration.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The observers of an object's properties: the object holds one, stores a new value first and then
/// calls `didChange` with the property's key; each observer of that key is told the key, on the
/// calling thread, in the order they registered.
///
/// Thread-safe: changes may be announced and observers added and removed from several threads at once.
/// A registration lasts as long as its token; once the token is gone its observer is not running on
/// another thread and is never told again. The token may outlive the object observed: it then ends
/// nothing. A copy of the holder starts with no observers (observers watch one object, not its copies).
class CORVANE_EXPORT PropertyObservers {
public:
    using Observer = std::function<void(std::string_view key)>;

    PropertyObservers();
    ~PropertyObservers();
    PropertyObservers(const PropertyObservers&) : PropertyObservers() {}
    /// Keeps this holder's own observers, which is also why assigning to itself is harmless.
    // NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
    PropertyObservers& operator=(const PropertyObservers&) { return *this; }

    /// Registers `observer` for each of `keys`: `observe({"running"}, ...)`.
    [[nodiscard]] Registration observe(std::vector<std::string> keys, Observer observer);

    /// Tells the observers of `key` that its value changed. Exceptions of observers propagate.
    void didChange(std::string_view key) const;

    class State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace corvane
