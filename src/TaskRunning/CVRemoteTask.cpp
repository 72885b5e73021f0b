#include <CorvaneFoundation/TaskRunning/CVRemoteTask.h>

#include "TaskRunning/SshAskpass.h"
#include "TaskRunning/SshCommand.h"

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/NotificationCenter.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

/// The caller's descriptors, duplicated above 2 so that placing them on 0 to 2 cannot overwrite one.
class StreamCopies final {
public:
    explicit StreamCopies(const std::array<int, 3>& streams) {
        for (std::size_t i = 0; i < streams.size(); ++i)
            copies_[i] = streams[i] < 0 ? -1 : fcntl(streams[i], F_DUPFD_CLOEXEC, 3);
    }
    ~StreamCopies() {
        for (const int fd : copies_)
            if (fd >= 0) close(fd);
    }
    StreamCopies(const StreamCopies&) = delete;
    StreamCopies& operator=(const StreamCopies&) = delete;

    /// False when a descriptor given could not be duplicated.
    bool valid(const std::array<int, 3>& streams) const {
        for (std::size_t i = 0; i < streams.size(); ++i)
            if (streams[i] >= 0 && copies_[i] < 0) return false;
        return true;
    }
    int operator[](std::size_t i) const { return copies_[i]; }

private:
    std::array<int, 3> copies_{-1, -1, -1};
};

/// Starts ssh in a new session with default signals, an empty mask and only its three streams.
Result<pid_t> spawnSsh(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                       const std::array<int, 3>& streams) {
    StreamCopies copies(streams);
    if (!copies.valid(streams)) return fail(errorFromErrno(errno, "Cannot pass a standard stream to ssh"));

    std::vector<char*> argv{const_cast<char*>(kSshPath)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    entries.reserve(environment.size());
    for (const auto& [key, value] : environment) entries.push_back(format("%@=%@", key, value));
    std::vector<char*> envp;
    envp.reserve(entries.size() + 1);
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd = 0; fd < 3; ++fd)
        if (copies[static_cast<std::size_t>(fd)] >= 0)
            posix_spawn_file_actions_adddup2(&actions, copies[static_cast<std::size_t>(fd)], fd);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    for (int signal = 1; signal < 32; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) sigaddset(&defaults, signal);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int result = posix_spawn(&pid, kSshPath, &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) return fail(errorFromErrno(result, format("Cannot start %@", kSshPath)));
    return pid;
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
    auto pid = spawnSsh(*sshArgs, environment, state_->streams);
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
