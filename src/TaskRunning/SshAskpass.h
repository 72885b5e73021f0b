#pragma once

#include <CorvaneFoundation/Platform/Error.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace corvane {

/// The askpass tool's password, on its way through a FIFO in a private folder.
///
/// ssh runs the library's tool "sshhelper" (named by SSH_ASKPASS) for its password prompt; the tool
/// reads the FIFO named by XYZZY and prints what it read. A writer thread hands the password over to
/// the first reader and removes the FIFO at once, so that a second prompt finds none and fails at once
/// instead of waiting for a password that will not come.
///
/// Destroying the object ends the writer, whether or not a reader came, and removes the folder. One
/// owner; not thread-safe.
class SshAskpass final {
public:
    /// Adds SSH_ASKPASS, SSH_ASKPASS_REQUIRE, DISPLAY and XYZZY to `environment`, makes the FIFO (mode
    /// 0600, in a folder of mode 0700 under the temporary folder) and starts the writer. Errors, in the
    /// Mach error domain: -50 no tool in the library's bundle, -51 the FIFO cannot be made, -52 the writer
    /// cannot be started, -53 a password that ssh would cut (longer than 1023 bytes, or holding a line
    /// break or a zero byte). `environment` is left as it was on failure.
    [[nodiscard]] static Result<std::unique_ptr<SshAskpass>> configure(std::map<std::string, std::string>& environment,
                                                                       std::string password);
    ~SshAskpass();
    SshAskpass(const SshAskpass&) = delete;
    SshAskpass& operator=(const SshAskpass&) = delete;

    const std::filesystem::path& fifoPath() const { return fifo_; }
    /// Whether a reader has opened the FIFO and been handed the password.
    bool handedOver() const { return handedOver_; }

    /// The longest password that ssh takes from an askpass program whole.
    static constexpr std::size_t kMaxPasswordBytes = 1023;

private:
    SshAskpass(std::filesystem::path folder, std::string password);
    void writePassword();

    std::filesystem::path folder_;
    std::filesystem::path fifo_;
    std::string password_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> handedOver_{false};
    std::thread writer_;
};

}  // namespace corvane
