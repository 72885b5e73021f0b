#pragma once

#include <CorvaneFoundation/Platform/Root.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace corvane {

/// A scratch product root whose "dev/log" is a datagram socket that the test reads: the system log
/// daemon, as the library sees it. The root is the product root while the object lives.
class SyslogScratch {
public:
    SyslogScratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-log-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        root_ = pattern;
        std::filesystem::create_directories(root_ / "dev");
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (root_ / "dev" / "log").string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "bind: " << std::strerror(errno);
        setProductRoot(root_);
    }
    ~SyslogScratch() {
        setProductRoot({});
        ::close(fd_);
        std::filesystem::remove_all(root_);
    }
    SyslogScratch(const SyslogScratch&) = delete;
    SyslogScratch& operator=(const SyslogScratch&) = delete;

    const std::filesystem::path& root() const { return root_; }

    /// The next datagram, waiting at most a few seconds for it; null when none came.
    std::optional<std::string> receive(int timeoutMilliseconds = 5000) const {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMilliseconds) != 1) return std::nullopt;
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, static_cast<std::size_t>(n)));
    }

    /// True when nothing is waiting. A datagram is queued before its send returns, so this is exact for
    /// whatever the caller has sent so far.
    bool empty() const { return !receive(0); }

private:
    std::filesystem::path root_;
    int fd_ = -1;
};

/// Points standard error at a file while it lives, and reads back what was written.
class StderrCapture {
public:
    StderrCapture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-stderr-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        path_ = pattern;
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() {
        restore();
        std::filesystem::remove(path_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    void restore() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    std::string text() const {
        std::ifstream in(path_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
    int saved_ = -1;
};

}  // namespace corvane
