#include <CorvaneFoundation/TaskRunning/CVRemoteFileAdditions.h>

#include "TaskRunning/SshAskpass.h"
#include "TaskRunning/SshCommand.h"

#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/TaskRunning/CVRunRemoteTask.h>

#include <cerrno>
#include <filesystem>
#include <random>

namespace corvane {
namespace {

Error machError(std::int64_t code, std::string description) {
    return Error::withDescription(std::string(kMachErrorDomain), code, std::move(description));
}

/// A copy between two local paths; like the file manager's, it never replaces what is there.
Result<void> copyLocally(const std::string& source, const std::string& destination) {
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(destination, error)))
        return fail(errorFromErrno(EEXIST, destination));
    std::filesystem::copy(source, destination,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                          error);
    if (error) return fail(errorFromErrno(error.value(), format("Cannot copy %@ to %@", source, destination)));
    return {};
}

struct ScpEnd {
    std::string operand;
    std::optional<std::string> password;  ///< null for the local end
};

Result<ScpEnd> scpEnd(const CVRemoteLocation& location, std::int64_t missingUserCode, std::string_view missingUserText,
                      std::int64_t missingPasswordCode, std::string_view missingPasswordText) {
    if (!location.server) {
        auto operand = scpLocalOperand(location.path);
        if (!operand) return fail(operand.error());
        return ScpEnd{std::move(*operand), std::nullopt};
    }
    if (!location.userName)
        return fail(machError(missingUserCode, CVFoundationLocalizedString(missingUserText, "remote copy")));
    if (!location.password)
        return fail(machError(missingPasswordCode, CVFoundationLocalizedString(missingPasswordText, "remote copy")));
    auto operand = scpRemoteOperand(*location.server, *location.userName, location.path);
    if (!operand) return fail(operand.error());
    return ScpEnd{std::move(*operand), location.password};
}

}  // namespace

std::string temporaryPathWithTemplate(std::string_view pathTemplate) {
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string path(pathTemplate);
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    for (auto at = path.rbegin(); at != path.rend() && *at == 'X'; ++at) *at = kLetters[pick(random)];
    return path;
}

CVRemoteExistence fileExistsOnServer(const std::string& server, const std::string& path,
                                     const std::optional<std::string>& userName,
                                     const std::optional<std::string>& password) {
    const auto run = CVRunRemoteTask(server, userName, password, "/bin/test", {"-f", path},
                                     {.captureStandardOutput = false, .captureStandardError = true});
    CVRemoteExistence answer{.exists = run.status == 0, .error = std::nullopt};
    if (run.standardError) answer.error = machError(run.status, *run.standardError);
    return answer;
}

Result<void> copyItemFromServer(const CVRemoteLocation& source, const CVRemoteLocation& destination) {
    if (!source.server && !destination.server) return copyLocally(source.path, destination.path);
    if (source.server && destination.server)
        throw Exception(
            std::string(kInvalidArgumentException),
            "A remote copy may have only one remote end: both the source and the destination name a server");

    auto from = scpEnd(source, -40, "User name for source server cannot be nil in remote copy", -41,
                       "Password for source server cannot be nil in remote copy");
    if (!from) return fail(from.error());
    auto to = scpEnd(destination, -42, "User name for destination server cannot be nil in remote copy", -43,
                     "Password for destination server cannot be nil in remote copy");
    if (!to) return fail(to.error());

    CVRunTaskOptions options{.captureStandardOutput = false, .captureStandardError = true};
    auto askpass = SshAskpass::configure(options.environment, from->password ? *from->password : *to->password);
    if (!askpass) return fail(askpass.error());

    // "-s": SFTP, so the remote path is taken as it is and never passes through a shell.
    std::vector<std::string> arguments{"-r", "-s"};
    for (auto& option : sshOptions()) arguments.push_back(std::move(option));
    arguments.insert(arguments.end(), {"--", from->operand, to->operand});
    const auto run = CVRunTask(kScpPath, arguments, options);
    askpass->reset();
    if (run.status == 0) return {};
    if (run.standardError && !run.standardError->empty()) return fail(machError(run.status, *run.standardError));
    return fail(Error(std::string(kMachErrorDomain), run.status));
}

Result<void> copyItemFromServer(const std::string& server, const std::string& path, const std::string& toPath,
                                const std::optional<std::string>& userName,
                                const std::optional<std::string>& password) {
    return copyItemFromServer(
        {.server = server, .path = path, .userName = userName, .password = password},
        {.server = std::nullopt, .path = toPath, .userName = std::nullopt, .password = std::nullopt});
}

Result<void> copyItemAtPath(const std::string& path, const std::string& server, const std::string& toPath,
                            const std::optional<std::string>& userName, const std::optional<std::string>& password) {
    return copyItemFromServer(
        {.server = std::nullopt, .path = path, .userName = std::nullopt, .password = std::nullopt},
        {.server = server, .path = toPath, .userName = userName, .password = password});
}

}  // namespace corvane
