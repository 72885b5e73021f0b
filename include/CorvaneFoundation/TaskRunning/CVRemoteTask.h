#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Posted when a launched task has ended, with the CVRemoteTask as its sender.
inline constexpr std::string_view kTaskDidTerminateNotification = "NSTaskDidTerminateNotification";

/// A command run on another server through ssh, asynchronously: set it up as a local command (launch
/// path, arguments, environment, standard streams) and the server's log-in, then launch it once.
/// Launching turns it into the ssh call of CVRunRemoteTask; the launch path and arguments then read as
/// that call.
///
/// When the process has ended, the task drops its password, and then posts
/// kTaskDidTerminateNotification on the default center, from a thread of its own. The process keeps
/// running when the task is destroyed first. All members are thread-safe.
class CORVANE_EXPORT CVRemoteTask : public std::enable_shared_from_this<CVRemoteTask> {
public:
    static std::shared_ptr<CVRemoteTask> make();
    ~CVRemoteTask();
    CVRemoteTask(const CVRemoteTask&) = delete;
    CVRemoteTask& operator=(const CVRemoteTask&) = delete;

    std::optional<std::string> server() const;
    void setServer(std::optional<std::string> server);
    std::optional<std::string> userName() const;
    void setUserName(std::optional<std::string> userName);
    std::optional<std::string> password() const;
    void setPassword(std::optional<std::string> password);

    /// Descriptors that become the child's standard input, output and error; -1 (the default) leaves the
    /// caller's own. The task duplicates them at launch and never closes the caller's.
    int standardInput() const;
    void setStandardInput(int descriptor);
    int standardOutput() const;
    void setStandardOutput(int descriptor);
    int standardError() const;
    void setStandardError(int descriptor);

    std::string launchPath() const;
    void setLaunchPath(std::string launchPath);
    std::vector<std::string> arguments() const;
    void setArguments(std::vector<std::string> arguments);
    /// Null: the ssh child gets only the askpass entries. Otherwise these entries as well.
    std::optional<std::map<std::string, std::string>> environment() const;
    void setEnvironment(std::optional<std::map<std::string, std::string>> environment);

    /// Starts ssh. A null server, user name or password, or a second launch, raises Exception
    /// "NSInternalInconsistencyException" ("CVRemoteTask: Server address is nil", "CVRemoteTask: User
    /// name is nil", "CVRemoteTask: Password is nil"). An askpass set-up that fails is written to the
    /// console and returned, and nothing is started; so is a failed start.
    [[nodiscard]] Result<void> launch();

    /// Blocks until the launched process has ended and its end has been announced; returns at once when
    /// it never started.
    void waitUntilExit() const;
    /// The exit code, or the number of the signal that ended the process; -1 while it runs or when it
    /// never started.
    int terminationStatus() const;
    bool isRunning() const;

    class State;

private:
    CVRemoteTask();
    std::shared_ptr<State> state_;
};

}  // namespace corvane
