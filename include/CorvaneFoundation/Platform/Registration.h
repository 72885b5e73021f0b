#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <functional>
#include <utility>

namespace corvane {

/// An RAII token for a registration (an observer, a listener): destroying or resetting it ends the
/// registration. Once `reset` or the destructor has returned, the registered callback no longer runs
/// and is not running on another thread; from inside the callback itself the token may end its own
/// registration. Movable, not copyable; one token is used by one thread at a time.
class CORVANE_EXPORT Registration {
public:
    Registration() = default;
    /// A token that calls `end` once, when it is reset or destroyed.
    explicit Registration(std::function<void()> end) : end_(std::move(end)) {}
    ~Registration() { reset(); }

    Registration(Registration&& other) noexcept : end_(std::exchange(other.end_, {})) {}
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    /// Ends the registration now; harmless when it has already ended.
    void reset();
    /// True while the token still holds a registration.
    explicit operator bool() const { return static_cast<bool>(end_); }

private:
    std::function<void()> end_;
};

}  // namespace corvane
