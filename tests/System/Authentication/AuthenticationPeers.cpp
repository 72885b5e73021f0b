#include "System/Authentication/AuthenticationPeers.h"

#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Root.h>

#include "support/PythonPeer.h"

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

std::optional<fs::path> pamMatrix() {
    for (const char* path :
         {"/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so", "/usr/lib/aarch64-linux-gnu/pam_wrapper/pam_matrix.so",
          "/usr/lib/pam_wrapper/pam_matrix.so"}) {
        if (fs::exists(path)) return fs::path(path);
    }
    return std::nullopt;
}

std::string md5Hex(const std::string& text) {
    return hexString(md5({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval limit{.tv_sec = 20, .tv_usec = 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const sockaddr_in address = loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

/// Reads one request or reply head (up to the blank line); empty when the peer closed first.
std::string readHead(int fd) {
    std::string head;
    char c = 0;
    while (head.size() < 65536 && read(fd, &c, 1) == 1) {
        head += c;
        if (head.ends_with("\r\n\r\n")) return head;
    }
    return {};
}

void writeAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

std::map<std::string, std::string> headersOf(const std::string& head) {
    std::map<std::string, std::string> headers;
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return headers;
}

}  // namespace

std::unique_ptr<AuthenticationRoot> AuthenticationRoot::make(std::string& whyNot) {
    const auto module = pamMatrix();
    if (!module) {
        whyNot = "pam_matrix is missing (libpam-wrapper)";
        return nullptr;
    }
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
    std::ofstream(passdb) << "daemon:daemon-secret:corvane\nbin:bin-secret:another-service\n";
    std::ofstream(made->root / "etc/pam.d/corvane")
        << "auth required " << module->string() << " passdb=" << passdb.string() << "\naccount required "
        << module->string() << " passdb=" << passdb.string() << "\n";
    made->digestSecrets = made->root / "Library/Corvane/Directory/DigestSecrets";
    std::ofstream(made->digestSecrets) << "daemon:" << realm << ":"
                                       << md5Hex(std::string("daemon:") + realm + ":daemon-secret") << "\nbin:" << realm
                                       << ":" << md5Hex(std::string("bin:") + realm + ":bin-secret") << "\n";
    fs::permissions(made->digestSecrets, fs::perms::owner_read | fs::perms::owner_write);
    setProductRoot(made->root);
    return made;
}

AuthenticationRoot::~AuthenticationRoot() {
    setProductRoot({});
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

SpawnedPeer::SpawnedPeer(const std::vector<std::string>& argv, const fs::path& log) {
    std::vector<char*> arguments;
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // A group of its own: some servers signal their whole group when they stop.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&pid_, arguments[0], &actions, &attributes, arguments.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

SpawnedPeer::~SpawnedPeer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

bool SpawnedPeer::waitForPort(int port) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (const int fd = connectTo(port); fd >= 0) {
            close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling for readiness
    }
    return false;
}

int runTool(const std::vector<std::string>& argv, std::string* output) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    std::vector<char*> arguments;
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    if (output) *output = text;
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    if (head.size() > 12) reply.status = std::atoi(head.substr(9, 3).c_str());
    reply.headers = headersOf(head);
    return reply;
}

LoopbackHttpServer::LoopbackHttpServer(std::function<Reply(const Request&)> handler) : handler_(std::move(handler)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listener_, 8) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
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
        writeAll(connection, text + "Content-Length: 0\r\n\r\n");
        if (version == "HTTP/1.0") return;
    }
}

}  // namespace corvane::testing
