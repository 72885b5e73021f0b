#pragma once

// A loopback HTTPS server whose replies a test writes, for clients that authenticate themselves.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

/// Listens on 127.0.0.1 (an ephemeral port) from construction to destruction, with `certificate` and
/// `privateKey` (PEM), and hands each request to `handler`, on the server's threads.
class LoopbackHttps {
public:
    struct Request {
        std::string path;  ///< with its query
        std::optional<std::string> authorization;
    };
    struct Reply {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers{};
        std::string body{};
    };
    LoopbackHttps(const std::filesystem::path& certificate, const std::filesystem::path& privateKey,
                  std::function<Reply(const Request&)> handler);
    ~LoopbackHttps();
    LoopbackHttps(const LoopbackHttps&) = delete;
    LoopbackHttps& operator=(const LoopbackHttps&) = delete;

    /// 0 when the server could not start.
    int port() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::testing
