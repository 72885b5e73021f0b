#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace corvane {

/// Guards one registered callback that several threads may call and any thread may end: once `close`
/// has returned, the callback is not running on another thread and does not run again. Closing from
/// inside the callback does not wait for that call itself.
class CallbackGate final {
public:
    /// Admits a call; false once the gate is closed. Every admitted call ends with `exit`.
    bool enter();
    void exit();
    void close();

private:
    std::mutex mutex_;
    std::condition_variable left_;
    bool open_ = true;
    std::vector<std::thread::id> inside_;
};

/// Calls `callback` through `gate`, if it is still open.
template <class Callback, class... Args>
void callThrough(CallbackGate& gate, const Callback& callback, Args&&... args) {
    if (!gate.enter()) return;
    struct Exit {
        CallbackGate& gate;
        ~Exit() { gate.exit(); }
    } exit{gate};
    callback(std::forward<Args>(args)...);
}

}  // namespace corvane
