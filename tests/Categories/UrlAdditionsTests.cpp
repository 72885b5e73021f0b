/*
 * Checks fetching a URL's body against a small HTTP peer on the loopback interface. The
 * constructor listens before it starts the thread, so a client can connect at once; the thread
 * then takes one connection, reads the request and writes the fixed response. Reading the request
 * and destroying the peer both join that thread first, so request_ is not read while it is being
 * written. A test must therefore fetch before it asks for the request.
 */
#include <CorvaneFoundation/Categories/UrlAdditions.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace corvane {
namespace {

/// A loopback HTTP peer that answers one request with a fixed response and keeps the request's text.
class OneShotServer {
public:
    explicit OneShotServer(std::string response) : response_(std::move(response)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so the system picks a free one; getsockname then writes it into
        // this structure.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* generic = reinterpret_cast<sockaddr*>(&address);
        if (::bind(listener_, generic, length) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, generic, &length) != 0)
            ADD_FAILURE() << "cannot listen on loopback";
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~OneShotServer() {
        // The thread has to end before its listener is closed, and destroying a std::thread that
        // is still joinable would terminate the program.
        finish();
        ::close(listener_);
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    /// The request's text, once the peer has answered (or is stopped).
    const std::string& request() {
        finish();
        return request_;
    }

private:
    void finish() {
        // Makes a second call harmless, as when the destructor runs after request().
        if (!thread_.joinable()) return;
        ::shutdown(listener_, SHUT_RDWR);
        // The shutdown before this wakes an accept that is still waiting; otherwise a peer nobody
        // contacted would block here forever.
        thread_.join();
    }

    void serve() {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        char buffer[4096];
        // One read may bring only part of the request, so the search for the blank line that ends
        // the headers covers all text gathered so far.
        while (request_.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0) break;
            request_.append(buffer, static_cast<std::size_t>(n));
        }
        (void)!::write(connection, response_.data(), response_.size());
        ::close(connection);
    }

    std::string response_;
    std::string request_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(UrlAdditions, FetchesTheBodyWithoutCaching) {
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    const auto body = resourceDataWithoutCaching(Url{server.url("/status")});
    EXPECT_EQ(body, (Bytes{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_NE(server.request().find("GET /status "), std::string::npos);
    EXPECT_NE(server.request().find("Cache-Control: no-cache\r\n"), std::string::npos);
}

TEST(UrlAdditions, FailuresGiveNothing) {
    {
        OneShotServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnope");
        EXPECT_EQ(resourceDataWithoutCaching(Url{server.url("/missing")}), std::nullopt);
    }
    int port = 0;
    {
        // Opened only to learn a port number. It is gone at the end of the block, so the fetch
        // below finds no listener.
        OneShotServer closed("");
        port = std::stoi(closed.url("").substr(17));
    }
    EXPECT_EQ(resourceDataWithoutCaching(Url{"http://127.0.0.1:" + std::to_string(port) + "/"}), std::nullopt);
    EXPECT_EQ(resourceDataWithoutCaching(Url{"not a url"}), std::nullopt);
}

}  // namespace
}  // namespace corvane
