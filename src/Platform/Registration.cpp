/*
 * Holds one callback that undoes a registration and runs it at most once, on reset or when
 * reassigned.
 */
#include <CorvaneFoundation/Platform/Registration.h>

namespace corvane {

Registration& Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        reset();
        end_ = std::exchange(other.end_, {});
    }
    return *this;
}

void Registration::reset() {
    if (auto end = std::exchange(end_, {})) end();
}

}  // namespace corvane
