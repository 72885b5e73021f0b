#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace corvane::testing {

/// A real sshd with keyboard-interactive log-in through PAM (pam_unix), in namespaces of its own.
struct SshPeer {
    std::filesystem::path scratch;  ///< visible from both ends: the same file system
    std::string server = "127.0.0.1";
    /// A user with a password of spaces and quotes, checked by pam_unix; and one with a password of 701
    /// bytes, beyond the 511 that pam_unix takes, checked by pam_matrix.
    std::string userName = "tester";
    std::string password = "s3cret 'pass' \"word\" $x";
    std::string longUserName = "longpass";
    std::string longPassword = std::string(700, 'p') + "!";
    std::filesystem::path home() const { return scratch / "home"; }
    std::filesystem::path longHome() const { return scratch / "longhome"; }
};

/// Runs `body` against an sshd. The calling test is run again in a process of its own inside new mount,
/// network and process namespaces, where private passwd, shadow, group, PAM and ssh files are
/// bind-mounted over those in /etc and sshd listens on 127.0.0.1:22; `body` runs there, with TMPDIR
/// naming a folder of its own. Where
/// namespaces cannot be had (an ordinary user's refuse the setgroups that sshd calls) the test is skipped, and
/// with CI=true it fails.
void withSshPeer(const std::function<void(const SshPeer&)>& body);

}  // namespace corvane::testing
