#pragma once

#include <sys/types.h>

namespace corvane {

/// The calling thread's kernel id, asked of the kernel once per thread.
pid_t currentThreadId();
/// This process's id, asked of the kernel once per process.
pid_t currentProcessId();

/// True on the process's first thread, the one whose id is the process's.
inline bool isMainThread() {
    return currentThreadId() == currentProcessId();
}

}  // namespace corvane
