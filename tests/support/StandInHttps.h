#pragma once

// The stand-in daemon's remote front end: HTTPS (or plain HTTP), by default on 127.0.0.1 with an
// ephemeral port, speaking the remote admin protocol and the remote subscriptions of docs/admin-protocols.md.

#include "StandInDaemon.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace corvane::test {

struct StandInHttpsOptions {
    /// TLS with this certificate and key (PEM); plain HTTP without them.
    std::optional<std::filesystem::path> certificate{};
    std::optional<std::filesystem::path> privateKey{};
    /// The address to listen on, and the port (0: an ephemeral one).
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
    /// How long an events request waits for an event before it answers with none.
    std::chrono::milliseconds eventsTimeout = std::chrono::seconds(30);
};

/// Listens from construction to destruction; answers from `daemon`, which must outlive it.
class StandInHttps {
public:
    StandInHttps(StandInDaemon& daemon, StandInHttpsOptions options = {});
    ~StandInHttps();
    StandInHttps(const StandInHttps&) = delete;
    StandInHttps& operator=(const StandInHttps&) = delete;

    /// False when the server could not start (say, a certificate that cannot be read).
    bool listening() const;
    std::uint16_t port() const;
    /// The events requests waiting for an event now.
    int waitingPolls() const;
    /// The 401 challenges sent so far.
    int challengesSent() const;
    /// The subscriptions that the daemon holds now.
    std::size_t subscriptionCount() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::test
