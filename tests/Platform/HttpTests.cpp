/*
 * Runs performHttpRequest against a small HTTP server on the loopback interface and checks
 * responses, redirects, refused headers, timeouts and transport errors. The server's own thread
 * takes one connection at a time, reads the request and chooses the reply by path. An ordinary
 * reply carries the request back as its body, so a test can inspect what was really sent. The
 * connection count tells whether, and how often, the client reached the server.
 */
#include <CorvaneFoundation/Platform/Http.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;

/// A loopback HTTP server that answers each connection by its request path: "/redirect" with a 302,
/// "/silent" never, anything else with 200 and the request it read as the body.
class LoopbackServer final {
public:
    // The port is left at zero, so the system picks a free one and getsockname reads it back. The
    // thread starts last, when the listener and port are already set.
    LoopbackServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The shutdown makes the blocked accept fail, which ends serve. Joining before the close keeps
    // the thread from using a closed descriptor, and leaves silent_ without a writer when it is
    // walked here.
    ~LoopbackServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        for (int fd : silent_) ::close(fd);
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    int connections() const { return connections_; }

private:
    void serve() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            // Counted before the request is read, so a client that connects and sends nothing
            // still shows up.
            ++connections_;
            const std::string request = readRequest(fd);
            // The spaces on both sides match the whole path in a request line such as "GET /silent
            // HTTP/1.1", not a longer path that contains it.
            if (request.find(" /silent ") != std::string::npos) {
                silent_.push_back(fd);  // held open and never answered
                continue;
            }
            std::string reply;
            if (request.find(" /redirect ") != std::string::npos)
                reply = "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n\r\nmoved";
            else
                reply = "HTTP/1.1 200 OK\r\nX-Test: yes\r\nContent-Length: " + std::to_string(request.size()) +
                        "\r\n\r\n" + request;
            (void)!::write(fd, reply.data(), reply.size());
            ::close(fd);
        }
    }
    // Reads until the blank line after the headers and then until the body is complete, since one
    // read may return just a part. With headerEnd at 100 and a body of 2 bytes it stops at 100 + 4
    // + 2 = 106. At end of input or on an error it returns what has arrived.
    static std::string readRequest(int fd) {
        std::string request;
        char buffer[4096];
        std::size_t bodyLength = 0;
        std::size_t headerEnd = std::string::npos;
        while (headerEnd == std::string::npos || request.size() < headerEnd + 4 + bodyLength) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
            if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
                // The name "Content-Length: " is 16 characters long, so the number starts there. A
                // match past headerEnd would belong to the body and is ignored; without the header
                // the body length stays 0.
                if (auto at = request.find("Content-Length: "); at != std::string::npos && at < headerEnd)
                    bodyLength = std::stoul(request.substr(at + 16));
            }
        }
        return request;
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    // Atomic because the server thread counts while the test thread reads.
    std::atomic<int> connections_{0};
    std::vector<int> silent_;
};

TEST(Http, PerformsARequestWithHeadersAndBody) {
    LoopbackServer server;
    auto response = performHttpRequest({.method = "PUT",
                                        .url = server.url("/echo"),
                                        .headers = {{"Cache-Control", "no-cache"}},
                                        .body = Bytes{'h', 'i'}});
    ASSERT_TRUE(response) << response.error().description();
    EXPECT_EQ(response->status, 200);
    // The server sends "X-Test", so this lookup shows that header names are compared without
    // regard to case.
    EXPECT_EQ(response->header("x-TEST"), "yes");
    EXPECT_FALSE(response->header("Missing"));
    const std::string echoed(response->body.begin(), response->body.end());
    // The first 11 characters cover the method, the path and the start of the protocol version.
    EXPECT_EQ(echoed.substr(0, 11), "PUT /echo H");
    EXPECT_NE(echoed.find("Cache-Control: no-cache\r\n"), std::string::npos);
    EXPECT_TRUE(echoed.ends_with("\r\n\r\nhi"));
}

TEST(Http, RedirectsAreNotFollowed) {
    LoopbackServer server;
    auto response = performHttpRequest({.url = server.url("/redirect")});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 302);
    EXPECT_EQ(response->header("Location"), "/elsewhere");
    EXPECT_EQ(std::string(response->body.begin(), response->body.end()), "moved");
    // The server closes a connection after answering it, so following the redirect would have
    // needed a second one.
    EXPECT_EQ(server.connections(), 1);
}

TEST(Http, LineBreaksInHeadersAreRefusedBeforeSending) {
    LoopbackServer server;
    // In order: a line break in a value, a line break in a name, an empty name and a space in a
    // name.
    const HttpHeaders refused[] = {{{"X-A", "1\r\nX-Injected: 2"}}, {{"X-A\n", "1"}}, {{"", "1"}}, {{"X A", "1"}}};
    for (const HttpHeaders& headers : refused) {
        auto response = performHttpRequest({.url = server.url("/echo"), .headers = headers});
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().domain(), kHttpErrorDomain);
    }
    EXPECT_FALSE(performHttpRequest({.method = "GET /x HTTP/1.1\r\n", .url = server.url("/echo")}));
    // No connection was made, so the refusals came before the network was used.
    EXPECT_EQ(server.connections(), 0);
}

TEST(Http, ASilentServerTimesOut) {
    LoopbackServer server;
    const auto start = std::chrono::steady_clock::now();
    auto response = performHttpRequest({.url = server.url("/silent"), .timeout = 300ms});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().code(), 28);  // curl's "operation timed out"
    EXPECT_FALSE(response.error().localizedDescription().empty());
    // The limit is far above the 300ms timeout so that a busy machine does not fail the test.
    EXPECT_LT(took, 5s);
}

TEST(Http, TransportFailuresCarryCurlsCodeAndText) {
    // A loopback port without a listener refuses at once, which gives the connection error rather
    // than the timeout.
    auto refused = performHttpRequest({.url = "http://127.0.0.1:1/", .timeout = 2s});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), 7);  // could not connect
    // The file exists on common Unix systems, so the error comes from the scheme and not from a
    // missing file.
    auto unsupported = performHttpRequest({.url = "file:///etc/passwd"});
    ASSERT_FALSE(unsupported);
    EXPECT_EQ(unsupported.error().code(), 1);  // unsupported protocol
}

}  // namespace
}  // namespace corvane
