#pragma once

namespace corvane {

/// Called just before each change that the library's file writing makes on disk (creating, writing,
/// syncing, renaming or removing a file). Null, and so free, unless a test sets it: the tests that
/// stop a process at every step of a write count these calls and end the process at one of them.
extern void (*fileChangeHookForTesting)();

inline void beforeFileChange() {
    if (fileChangeHookForTesting) fileChangeHookForTesting();
}

}  // namespace corvane
