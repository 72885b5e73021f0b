#include "Platform/ThreadIdentity.h"

#include <atomic>
#include <pthread.h>
#include <unistd.h>

namespace corvane {
namespace {

thread_local pid_t cachedThreadId = 0;
std::atomic<pid_t> cachedProcessId = 0;

/// A forked child runs on a copy of the forking thread with new ids: both are asked again.
void forgetIdsInChild() {
    cachedThreadId = 0;
    cachedProcessId.store(0, std::memory_order_relaxed);
}

void registerForgetting() {
    ::pthread_atfork(nullptr, nullptr, forgetIdsInChild);
}

/// Registers the fork handler before the first id is kept (not at load: loading runs no code). A
/// once-flag of the threads library, since a child forked while another thread registers starts the
/// registration afresh instead of waiting for a thread that it does not have.
void forgetIdsInEveryChild() {
    static pthread_once_t registered = PTHREAD_ONCE_INIT;
    ::pthread_once(&registered, registerForgetting);
}

}  // namespace

pid_t currentThreadId() {
    if (cachedThreadId == 0) {
        forgetIdsInEveryChild();
        cachedThreadId = ::gettid();
    }
    return cachedThreadId;
}

pid_t currentProcessId() {
    pid_t id = cachedProcessId.load(std::memory_order_relaxed);
    if (id == 0) {
        forgetIdsInEveryChild();
        id = ::getpid();
        cachedProcessId.store(id, std::memory_order_relaxed);
    }
    return id;
}

}  // namespace corvane
