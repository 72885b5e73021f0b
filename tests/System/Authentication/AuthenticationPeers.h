#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "support/PeerLaunch.h"
#include "support/PythonPeer.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <vector>

namespace corvane::testing {

/// Skips the test with `whyNot`, or fails it under CI=true.
#define CORVANE_PEER_MISSING(whyNot)                      \
    do {                                                  \
        if (::corvane::testing::peerMissingIsFailure()) { \
            FAIL() << (whyNot);                           \
        }                                                 \
        GTEST_SKIP() << (whyNot);                         \
    } while (false)

/// A scratch product root for the authenticators: PAM files for the service "corvane" over pam_matrix,
/// where "daemon" has the password "daemon-secret" and "bin" ("bin-secret") belongs to another
/// service (so its account is refused), and digest secrets for both in `realm`. Both users exist in
/// every system's user database. Sets itself as the product root while it lives.
class AuthenticationRoot {
public:
    static constexpr const char* realm = "corvane-test";
    /// Null, with the reason in `whyNot`, when pam_matrix is missing.
    static std::unique_ptr<AuthenticationRoot> make(std::string& whyNot);
    ~AuthenticationRoot();
    AuthenticationRoot(const AuthenticationRoot&) = delete;
    AuthenticationRoot& operator=(const AuthenticationRoot&) = delete;

    std::filesystem::path root;
    std::filesystem::path digestSecrets;

private:
    AuthenticationRoot() = default;
};

/// One HTTP/1.0 exchange with 127.0.0.1:`port`.
struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  ///< names lower-cased
};
HttpReply httpGet(int port, const std::string& path, const std::optional<std::string>& authorization = {});

/// While it lives, allocations are not searched for leaks. Cyrus' DIGEST-MD5 client fetches OpenSSL
/// ciphers for the security layers it may negotiate and never frees them; SASL exchanges run under
/// one, so that the leak checker reports only what is ours.
class IgnoringSaslCipherLeaks {
public:
    explicit IgnoringSaslCipherLeaks(bool mayNegotiateCipher) : active_(mayNegotiateCipher) {
#if defined(__SANITIZE_ADDRESS__)
        if (active_) __lsan_disable();
#endif
    }
    ~IgnoringSaslCipherLeaks() {
#if defined(__SANITIZE_ADDRESS__)
        if (active_) __lsan_enable();
#endif
    }
    IgnoringSaslCipherLeaks(const IgnoringSaslCipherLeaks&) = delete;
    IgnoringSaslCipherLeaks& operator=(const IgnoringSaslCipherLeaks&) = delete;

private:
    bool active_;
};

/// A loopback HTTP server that hands each request's Authorization header to `handler`, which answers
/// the status and any extra header lines. One connection at a time, on its own thread.
class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::optional<std::string> authorization;
    };
    struct Reply {
        int status = 401;
        std::vector<std::string> headers;  ///< "Name: value"
    };
    explicit LoopbackHttpServer(std::function<Reply(const Request&)> handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
    int port() const { return port_; }

private:
    void serve();
    void answer(int connection);

    std::function<Reply(const Request&)> handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

/// A test that runs under an AuthenticationRoot, skipped (failed under CI=true) without one.
class WithAuthenticationRoot : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        authenticationRoot = AuthenticationRoot::make(whyNot);
        if (!authenticationRoot) {
            CORVANE_PEER_MISSING(whyNot);
        }
    }
    std::unique_ptr<AuthenticationRoot> authenticationRoot;
};

}  // namespace corvane::testing
