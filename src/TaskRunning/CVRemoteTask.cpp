#include <CorvaneFoundation/TaskRunning/CVRemoteTask.h>

#include "TaskRunning/SshAskpass.h"
#include "TaskRunning/SshCommand.h"

#include "Platform/ProcessSpawn.h"

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/NotificationCenter.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace corvane {

class CVRemoteTask::State {
public:
    mutable std::mutex mutex;
    mutable std::condition_variable ended;

    std::optional<std::string> server, userName, password;
    std::array<int, 3> streams{-1, -1, -1};
    std::string launchPath;
    std::vector<std::string> arguments;
    std::optional<std::map<std::string, std::string>> environment;

    bool launched = false;
    bool running = false;   ///< from the launch until the process has been reaped
    bool announced = true;  ///< false from the launch until the end has been announced
    int status = -1;
};

namespace {

int decodeStatus(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return WTERMSIG(raw);
    return -1;
}

[[noreturn]] void raiseAssertion(const char* description) {
    throw Exception(std::string(kInternalInconsistencyException), description);
}

}  // namespace

CVRemoteTask::CVRemoteTask() : state_(std::make_shared<State>()) {}
CVRemoteTask::~CVRemoteTask() = default;

std::shared_ptr<CVRemoteTask> CVRemoteTask::make() {
    return std::shared_ptr<CVRemoteTask>(new CVRemoteTask());
}

#define CORVANE_REMOTE_TASK_PROPERTY(Type, getter, setter, field) \
    Type CVRemoteTask::getter() const {                           \
        std::lock_guard lock(state_->mutex);                      \
        return state_->field;                                     \
    }                                                             \
    void CVRemoteTask::setter(Type value) {                       \
        std::lock_guard lock(state_->mutex);                      \
        state_->field = std::move(value);                         \
    }

CORVANE_REMOTE_TASK_PROPERTY(std::optional<std::string>, server, setServer, server)
CORVANE_REMOTE_TASK_PROPERTY(std::optional<std::string>, userName, setUserName, userName)
CORVANE_REMOTE_TASK_PROPERTY(std::optional<std::string>, password, setPassword, password)
CORVANE_REMOTE_TASK_PROPERTY(int, standardInput, setStandardInput, streams[0])
CORVANE_REMOTE_TASK_PROPERTY(int, standardOutput, setStandardOutput, streams[1])
CORVANE_REMOTE_TASK_PROPERTY(int, standardError, setStandardError, streams[2])
CORVANE_REMOTE_TASK_PROPERTY(std::string, launchPath, setLaunchPath, launchPath)
CORVANE_REMOTE_TASK_PROPERTY(std::vector<std::string>, arguments, setArguments, arguments)
using OptionalEnvironment = std::optional<std::map<std::string, std::string>>;
CORVANE_REMOTE_TASK_PROPERTY(OptionalEnvironment, environment, setEnvironment, environment)
#undef CORVANE_REMOTE_TASK_PROPERTY

Result<void> CVRemoteTask::launch() {
    std::unique_lock lock(state_->mutex);
    if (state_->launched) raiseAssertion("CVRemoteTask: The task has already been launched");
    if (!state_->server) raiseAssertion("CVRemoteTask: Server address is nil");
    if (!state_->userName) raiseAssertion("CVRemoteTask: User name is nil");
    if (!state_->password) raiseAssertion("CVRemoteTask: Password is nil");

    auto sshArgs =
        sshArguments(*state_->server, *state_->userName, remoteCommandLine(state_->launchPath, state_->arguments));
    if (!sshArgs) return fail(sshArgs.error());
    auto environment = state_->environment.value_or(std::map<std::string, std::string>{});
    auto askpass = SshAskpass::configure(environment, *state_->password);
    if (!askpass) {
        consoleLog(askpass.error().localizedDescription());
        return fail(askpass.error());
    }
    auto pid = spawnProcess(kSshPath, *sshArgs, {.environment = &environment, .streams = state_->streams});
    if (!pid) return fail(pid.error());
    state_->launchPath = kSshPath;
    state_->arguments = std::move(*sshArgs);
    state_->environment = std::move(environment);
    state_->launched = true;
    state_->running = true;
    state_->announced = false;

    // The waiter owns the askpass hand-over, so the writer ends and the FIFO goes with the process.
    auto waiter = [state = state_, task = weak_from_this(), child = *pid, handover = std::move(*askpass)]() mutable {
        int raw = 0;
        while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
        }
        handover.reset();
        {
            std::lock_guard ended(state->mutex);
            state->status = decodeStatus(raw);
            state->running = false;
            state->password.reset();
        }
        if (auto owner = task.lock())
            NotificationCenter::defaultCenter().post(std::string(kTaskDidTerminateNotification), owner);
        {
            std::lock_guard ended(state->mutex);
            state->announced = true;
        }
        state->ended.notify_all();
    };
    try {
        std::thread(std::move(waiter)).detach();
    } catch (const std::system_error& error) {
        kill(*pid, SIGKILL);
        while (waitpid(*pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        state_->running = false;
        state_->announced = true;
        return fail(errorFromErrno(error.code().value(), "Cannot watch the ssh process"));
    }
    return {};
}

void CVRemoteTask::waitUntilExit() const {
    std::unique_lock lock(state_->mutex);
    state_->ended.wait(lock, [&] { return state_->announced; });
}

int CVRemoteTask::terminationStatus() const {
    std::lock_guard lock(state_->mutex);
    return state_->running ? -1 : state_->status;
}

bool CVRemoteTask::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

}  // namespace corvane
