#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/PeerIdentity.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// What a peer's executable must be: one or more clauses joined by "or", each naming the file by its
/// absolute path or by the SHA-256 of its content:
///
///     path "/usr/libexec/corvane/tool" or sha256 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
///
/// A path is quoted ("\"" and "\\" escaped with a backslash); a digest is 64 hexadecimal digits.
/// A plain value; thread-safe.
class CORVANE_EXPORT CodeRequirement {
public:
    /// Parses `text`; anything else than the grammar above fails with EINVAL.
    [[nodiscard]] static Result<CodeRequirement> compile(std::string_view text);

    /// True when `executable` meets one clause. A file removed since it was started never meets a
    /// path.
    bool isSatisfiedBy(const PeerExecutable& executable) const;

    /// Checks the running process of `process` (through its pidfd); a process that has ended, or whose
    /// executable cannot be read, fails.
    [[nodiscard]] Result<void> check(const PeerProcess& process) const;

private:
    struct Clause {
        bool byPath = false;
        std::string path;
        Bytes digest;
    };
    explicit CodeRequirement(std::vector<Clause> clauses) : clauses_(std::move(clauses)) {}
    std::vector<Clause> clauses_;
};

}  // namespace corvane
