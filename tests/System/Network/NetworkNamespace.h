#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::testing {

/// Runs the current test again in a child process with a network and a mount namespace of its own (the
/// mount namespace private, so nothing mounted there reaches the machine) and a scratch product root.
/// Answers true inside that child, where the test goes on; in the parent it answers false once the
/// child has passed, failed the test, or been skipped because namespaces need root (with CI=true a
/// failure). Use: `if (!inPrivateNetworkNamespace()) return;` at the top of the test.
bool inPrivateNetworkNamespace();

/// Runs `program` with `arguments` and answers whether it exited with 0; its output goes to the test's.
bool run(const std::string& program, const std::vector<std::string>& arguments);

/// A second network namespace, held by a child process that waits until this object ends.
class PeerNamespace {
public:
    PeerNamespace();
    ~PeerNamespace();
    PeerNamespace(const PeerNamespace&) = delete;
    PeerNamespace& operator=(const PeerNamespace&) = delete;

    pid_t pid() const { return pid_; }
    /// Runs `ip` with `arguments` inside the peer.
    bool ip(const std::vector<std::string>& arguments) const;

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

/// Binds `file`, with `contents`, over `target` in this (private) mount namespace.
void bindFileOver(const std::filesystem::path& target, const std::string& contents);

}  // namespace corvane::testing
