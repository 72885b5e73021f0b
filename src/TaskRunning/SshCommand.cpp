#include "TaskRunning/SshCommand.h"

#include <CorvaneFoundation/Platform/Format.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace corvane {
namespace {

bool isControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

/// ssh reads a leading "-" as an option, "@" as a user, and white space or control bytes could not be
/// meant. scp also splits at ":" and "/", which the caller's texts must therefore not hold where scp looks.
Result<void> checkWord(std::string_view word, std::string_view what, std::string_view forbidden) {
    const bool bad = word.empty() || word.front() == '-' || std::any_of(word.begin(), word.end(), [&](char c) {
                         return isControl(c) || c == ' ' || forbidden.find(c) != std::string_view::npos;
                     });
    if (!bad) return {};
    return fail(errorFromErrno(EINVAL, format("The %@ \"%@\" cannot be used with ssh", what, word)));
}

Result<void> checkUserName(std::string_view userName) {
    return checkWord(userName, "user name", "@:/");
}

Result<void> checkServer(std::string_view server) {
    return checkWord(server, "server address", "@/[]");
}

}  // namespace

std::string remoteTaskEscapedArgument(std::string_view argument) {
    std::string quoted = "'";
    for (const char c : argument) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string remoteCommandLine(std::string_view command, const std::vector<std::string>& arguments) {
    std::string line(command);
    for (const auto& argument : arguments) line += ' ' + remoteTaskEscapedArgument(argument);
    return line;
}

std::vector<std::string> sshOptions() {
    return {"-o", "LogLevel=QUIET",
            "-o", "PreferredAuthentications=keyboard-interactive,password",
            "-o", "NumberOfPasswordPrompts=1",
            "-o", "StrictHostKeyChecking=yes",
            "-o", "BatchMode=no"};
}

Result<std::vector<std::string>> sshArguments(std::string_view server, std::string_view userName,
                                              std::string_view commandLine) {
    if (auto checked = checkUserName(userName); !checked) return fail(checked.error());
    if (auto checked = checkServer(server); !checked) return fail(checked.error());
    std::vector<std::string> arguments = sshOptions();
    // "-l" names the user whatever it holds; "--" ends ssh's options, so that nothing after the server
    // is read as one.
    arguments.insert(arguments.end(),
                     {"-l", std::string(userName), "--", std::string(server), std::string(commandLine)});
    return arguments;
}

Result<std::string> scpRemoteOperand(std::string_view server, std::string_view userName, std::string_view path) {
    if (auto checked = checkUserName(userName); !checked) return fail(checked.error());
    if (auto checked = checkServer(server); !checked) return fail(checked.error());
    if (path.empty()) return fail(errorFromErrno(EINVAL, "An empty remote path cannot be copied"));
    const bool ipv6 = server.find(':') != std::string_view::npos;
    return format(ipv6 ? "%@@[%@]:%@" : "%@@%@:%@", userName, server, path);
}

Result<std::string> scpLocalOperand(std::string_view path) {
    if (path.empty()) return fail(errorFromErrno(EINVAL, "An empty local path cannot be copied"));
    std::error_code error;
    const auto absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error) return fail(errorFromErrno(error.value(), format("Cannot resolve %@", path)));
    return absolute.string();
}

std::optional<std::string> trimmedStandardError(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    constexpr std::string_view kWhite = " \t\n\r\f\v";
    const auto first = text->find_first_not_of(kWhite);
    if (first == std::string::npos) return std::nullopt;
    const auto last = text->find_last_not_of(kWhite);
    return text->substr(first, last - first + 1);
}

}  // namespace corvane
