/*
 * Builds the surroundings for authentication tests: a temporary product root with PAM and digest
 * files, and a small blocking HTTP client and server on loopback sockets. make() writes its files
 * before it calls setProductRoot, and the destructor resets that root before it deletes the
 * directory. Client and server share readHead, writeAll and headersOf, so both ends treat a
 * message as a head that stops at the blank line, with no body. The server answers connections in
 * turn on its own thread until the destructor shuts the listener down.
 */
#include "System/Authentication/AuthenticationPeers.h"

#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Root.h>

#include "support/PeerLaunch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace corvane::testing {
namespace fs = std::filesystem;

namespace {

std::string md5Hex(const std::string& text) {
    return hexString(md5({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

// The receive limit makes a read from a silent peer fail after 20 seconds, so readHead gives up
// with an empty head and the test does not hang. A negative descriptor is handed back for the
// caller to check.
int connectTo(int port) {
    const int fd = connectToLoopback(port);
    const timeval limit{.tv_sec = 20, .tv_usec = 0};
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

/// Reads one request or reply head (up to the blank line); empty when the peer closed first.
std::string readHead(int fd) {
    std::string head;
    char c = 0;
    // Reading one byte at a time leaves whatever follows the blank line in the socket, where the
    // next call finds it on a connection that stays open. A head that reaches 65536 bytes without
    // a blank line comes back empty, like a closed peer.
    while (head.size() < 65536 && read(fd, &c, 1) == 1) {
        head += c;
        if (head.ends_with("\r\n\r\n")) return head;
    }
    return {};
}

void writeAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error, where SIGPIPE could end the
        // test process. send may take just part of the text, hence the loop.
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

std::map<std::string, std::string> headersOf(const std::string& head) {
    std::map<std::string, std::string> headers;
    std::istringstream lines(head);
    std::string line;
    // Drops the request or status line, which is not a header.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // Lower-cased names let callers look up "authorization" however the peer spelled it. When
        // a name repeats, the last value wins.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return headers;
}

}  // namespace

std::unique_ptr<AuthenticationRoot> AuthenticationRoot::make(std::string& whyNot) {
    const auto module = pamMatrixModule();
    if (!module) {
        whyNot = "pam_matrix is missing (libpam-wrapper)";
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it. mkdtemp below writes the
    // chosen name into the pattern's own buffer, which therefore names the real directory
    // afterwards.
    std::unique_ptr<AuthenticationRoot> made(new AuthenticationRoot);
    std::string pattern = (fs::temp_directory_path() / "corvane-auth-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        whyNot = "mkdtemp failed";
        return nullptr;
    }
    made->root = pattern;
    fs::create_directories(made->root / "etc/pam.d");
    fs::create_directories(made->root / "Library/Corvane/Directory");
    const fs::path passdb = made->root / "passdb";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(passdb) << "daemon:daemon-secret:corvane\nbin:bin-secret:another-service\n";
    std::ofstream(made->root / "etc/pam.d/corvane")
        << "auth required " << module->string() << " passdb=" << passdb.string() << "\naccount required "
        << module->string() << " passdb=" << passdb.string() << "\n";
    made->digestSecrets = made->root / "Library/Corvane/Directory/DigestSecrets";
    // Each line is user:realm:hash, with the hash taken over user:realm:password. A secret
    // therefore fits one realm and must be rewritten if the realm constant changes.
    std::ofstream(made->digestSecrets) << "daemon:" << realm << ":"
                                       << md5Hex(std::string("daemon:") + realm + ":daemon-secret") << "\nbin:" << realm
                                       << ":" << md5Hex(std::string("bin:") + realm + ":bin-secret") << "\n";
    // readHtdigestSecret refuses a file that its group may read, so the mode is set here whatever
    // the umask left.
    fs::permissions(made->digestSecrets, fs::perms::owner_read | fs::perms::owner_write);
    setProductRoot(made->root);
    return made;
}

AuthenticationRoot::~AuthenticationRoot() {
    setProductRoot({});
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

HttpReply httpGet(int port, const std::string& path, const std::optional<std::string>& authorization) {
    HttpReply reply;
    const int fd = connectTo(port);
    if (fd < 0) return reply;
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n";
    if (authorization) request += "Authorization: " + *authorization + "\r\n";
    writeAll(fd, request + "\r\n");
    const std::string head = readHead(fd);
    close(fd);
    // "HTTP/1.1 " takes nine characters, so the status digits stand at 9 to 11: "HTTP/1.1 401 No"
    // gives 401. An empty head leaves the status at 0.
    if (head.size() > 12) reply.status = std::atoi(head.substr(9, 3).c_str());
    reply.headers = headersOf(head);
    return reply;
}

LoopbackHttpServer::LoopbackHttpServer(std::function<Reply(const Request&)> handler) : handler_(std::move(handler)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system pick a free port, which getsockname then reads back. If a step of the
    // chain fails, port_ stays 0.
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listener_, 8) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // The order matters: the flag stops the loop after the current connection, shutdown wakes a
    // blocked accept4, and the descriptor is closed after the join, when the thread can no longer
    // use it.
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
}

void LoopbackHttpServer::serve() {
    while (!stopping_) {
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        answer(connection);
        close(connection);
    }
}

void LoopbackHttpServer::answer(int connection) {
    // One connection may carry several requests, as exchanges of more than one step need. The loop
    // ends when the client closes or falls silent, or after one reply to an HTTP/1.0 request.
    for (std::string head; !(head = readHead(connection)).empty();) {
        std::istringstream line(head.substr(0, head.find("\r\n")));
        Request request;
        std::string version;
        line >> request.method >> request.path >> version;
        const auto headers = headersOf(head);
        if (auto found = headers.find("authorization"); found != headers.end()) request.authorization = found->second;
        const Reply reply = handler_(request);
        std::string text = "HTTP/1.1 " + std::to_string(reply.status) + (reply.status == 200 ? " OK" : " No") + "\r\n";
        for (const std::string& header : reply.headers) text += header + "\r\n";
        // The zero length tells a client that keeps the connection open that the reply ends here.
        writeAll(connection, text + "Content-Length: 0\r\n\r\n");
        if (version == "HTTP/1.0") return;
    }
}

}  // namespace corvane::testing
