#pragma once

#include <CorvaneFoundation/Platform/Error.h>

#include <cstdint>

namespace corvane {

/// Catches signals for the event reactor: while a signal has users, a handler counts its deliveries
/// and writes a byte to a self-pipe, whose reading end the reactor watches. Only the signals in use
/// are touched, and each one's former action comes back when its last user is gone (unless it was
/// changed meanwhile). Signal masks are left alone. Thread-safe; the handler is async-signal-safe.
namespace SignalCatcher {

/// The self-pipe's reading end, made on first use; -1 when it could not be made.
int pipeReadEnd();
/// Starts catching `signo`, or counts one more user.
Result<void> acquire(int signo);
void release(int signo);
/// Empties the self-pipe.
void drainPipe();
/// The deliveries of `signo` since the last call.
std::uint64_t takeCount(int signo);

}  // namespace SignalCatcher
}  // namespace corvane
