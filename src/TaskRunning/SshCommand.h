#pragma once

#include <CorvaneFoundation/Platform/Error.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The error domain of the ssh runner's own failures, as the platform names it.
inline constexpr std::string_view kMachErrorDomain = "NSMachErrorDomain";

inline constexpr const char* kSshPath = "/usr/bin/ssh";
inline constexpr const char* kScpPath = "/usr/bin/scp";

/// `argument` as one word of a POSIX shell's command line: single-quoted, each single quote written as
/// '\''. Every byte then reaches the remote command as given, newlines and braces included; an empty
/// argument stays an argument.
std::string remoteTaskEscapedArgument(std::string_view argument);

/// The command alone when there are no arguments, else the command (unquoted, it is shell text), a
/// space and the quoted arguments joined by spaces.
std::string remoteCommandLine(std::string_view command, const std::vector<std::string>& arguments);

/// The options that ssh and scp share: quiet, keyboard-interactive first, one password prompt, host keys
/// verified against the system's and the user's known-hosts files.
std::vector<std::string> sshOptions();

/// The arguments of /usr/bin/ssh that run `commandLine` as `userName` on `server`. A user name or server
/// that ssh could read as an option or as a second destination is refused with EINVAL.
[[nodiscard]] Result<std::vector<std::string>> sshArguments(std::string_view server, std::string_view userName,
                                                            std::string_view commandLine);

/// One operand of scp: "user@server:path" for a remote end (an IPv6 server in brackets), else the local
/// path made absolute, so that a colon or a leading "-" in it never makes it remote or an option.
[[nodiscard]] Result<std::string> scpRemoteOperand(std::string_view server, std::string_view userName,
                                                   std::string_view path);
[[nodiscard]] Result<std::string> scpLocalOperand(std::string_view path);

/// White space and newlines trimmed from both ends; empty gives null.
std::optional<std::string> trimmedStandardError(const std::optional<std::string>& text);

}  // namespace corvane
