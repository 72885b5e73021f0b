#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// File operations in which one end may be on another server, over ssh and scp with the same log-in,
/// askpass hand-over and host-key checks as CVRunRemoteTask. Each call blocks until ssh or scp has
/// ended; all are thread-safe.

/// `pathTemplate` with its trailing "X" characters replaced by random letters and digits. Names only:
/// nothing is created, so the name is no safe place to write to.
CORVANE_EXPORT std::string temporaryPathWithTemplate(std::string_view pathTemplate);

/// The answer of a remote existence test, and what the remote side said about it.
struct CVRemoteExistence {
    bool exists = false;
    /// Present when the remote side wrote to standard error (Mach error domain, the status as its code,
    /// the trimmed text as its description), whatever the answer.
    std::optional<Error> error;
};

/// Whether `path` is a regular file on `server` ("/bin/test -f" with the path as given).
CORVANE_EXPORT CVRemoteExistence fileExistsOnServer(const std::string& server, const std::string& path,
                                                    const std::optional<std::string>& userName,
                                                    const std::optional<std::string>& password);

/// One end of a copy: a local path when `server` is null, else a path on that server with its log-in.
struct CVRemoteLocation {
    std::optional<std::string> server;
    std::string path;
    std::optional<std::string> userName;
    std::optional<std::string> password;
};

/// Copies `source` to `destination`, recursively; at most one of them may be remote, and naming two
/// servers raises Exception "NSInvalidArgumentException". Two local ends: a local copy that refuses to
/// replace an existing destination. Otherwise /usr/bin/scp over SFTP, which takes the remote path
/// literally, with the remote end's password. Errors (Mach error domain): -40 and -41 a remote source
/// without user name or password, -42 and -43 the same for the destination, the askpass errors of
/// CVRunRemoteTask, and scp's status with its standard-error text as the description.
[[nodiscard]] CORVANE_EXPORT Result<void> copyItemFromServer(const CVRemoteLocation& source,
                                                             const CVRemoteLocation& destination);

/// The copy from `path` on `server` to the local `toPath`.
[[nodiscard]] CORVANE_EXPORT Result<void> copyItemFromServer(const std::string& server, const std::string& path,
                                                             const std::string& toPath,
                                                             const std::optional<std::string>& userName,
                                                             const std::optional<std::string>& password);

/// The copy from the local `path` to `toPath` on `server`.
[[nodiscard]] CORVANE_EXPORT Result<void> copyItemAtPath(const std::string& path, const std::string& server,
                                                         const std::string& toPath,
                                                         const std::optional<std::string>& userName,
                                                         const std::optional<std::string>& password);

}  // namespace corvane
