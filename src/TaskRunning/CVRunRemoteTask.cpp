#include <CorvaneFoundation/TaskRunning/CVRunRemoteTask.h>

#include "TaskRunning/SshAskpass.h"
#include "TaskRunning/SshCommand.h"

#include <CorvaneFoundation/Platform/Console.h>

namespace corvane {

CVRunTaskResult CVRunRemoteTask(const std::string& server, const std::optional<std::string>& userName,
                                const std::optional<std::string>& password, const std::string& command,
                                const std::vector<std::string>& arguments, const CVRunTaskOptions& options) {
    CVRunTaskResult result;
    if (!userName) {
        consoleLog("CVRunRemoteTask: User name is nil");
        result.status = -500;
        return result;
    }
    if (!password) {
        consoleLog("CVRunRemoteTask: Password is nil");
        result.status = -500;
        return result;
    }
    auto sshArgs = sshArguments(server, *userName, remoteCommandLine(command, arguments));
    if (!sshArgs) {
        consoleLog(sshArgs.error().localizedDescription());
        return result;
    }
    CVRunTaskOptions sshOptions = options;
    auto askpass = SshAskpass::configure(sshOptions.environment, *password);
    if (!askpass) {
        consoleLog(askpass.error().localizedDescription());
        return result;
    }
    result = CVRunTask(kSshPath, *sshArgs, sshOptions);
    askpass->reset();
    if (options.captureStandardError) result.standardError = trimmedStandardError(result.standardError);
    return result;
}

}  // namespace corvane
