/*
 * Starts helper programs for tests and tells when they are ready or have ended. Long-lived servers
 * go through spawnLogged and SpawnedPeer, which write to a log file and are polled over TCP; short
 * tools go through runTool, which collects their output from a pipe. Descriptors are opened
 * close-on-exec, so children started at the same time do not inherit them by accident.
 */
#include "support/PeerLaunch.h"

#include "Platform/ProcessSpawn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace corvane::testing {
namespace fs = std::filesystem;

sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int connectToLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopbackAddress(port);
    // A failed socket call gives -1, on which connect fails as well, so both cases end in -1.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back; 0 is returned
// on failure. Closing gives the port back without reserving it, so the caller should bind it soon.
int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

pid_t spawnLogged(const std::vector<std::string>& argv, const fs::path& log) {
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_t pid = -1;
    if (input >= 0 && output >= 0) {
        // argv must hold at least the program's name; the rest become its arguments. Output and
        // errors share one descriptor, so the log keeps them in the order written.
        const auto spawned = spawnProcess(argv[0], {argv.begin() + 1, argv.end()},
                                          {.streams = {input, output, output}, .searchPath = true});
        if (spawned) pid = *spawned;
    }
    if (input >= 0) close(input);
    if (output >= 0) close(output);
    return pid;
}

int exitStatusOf(pid_t pid) {
    int status = 0;
    // A signal handled in this process may interrupt the wait, which is then simply repeated.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SpawnedPeer::SpawnedPeer(const std::vector<std::string>& argv, const fs::path& log) : pid_(spawnLogged(argv, log)) {}

SpawnedPeer::~SpawnedPeer() {
    // This check matters: kill with -1 would signal every process the user may signal, and with 0
    // the caller's own group.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Reaps the child, so no zombie is left; this blocks until it has really ended.
    waitpid(pid_, &status, 0);
}

bool SpawnedPeer::waitForPort(int port) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        // waitpid gives 0 while the child runs. Once it gives the id, the child is reaped and the
        // id may be reused, so it is forgotten here and the destructor signals nobody.
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (const int fd = connectToLoopback(port); fd >= 0) {
            close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling for readiness
    }
    // After a timeout the process is still owned, and the destructor ends it.
    return false;
}

int runTool(const std::vector<std::string>& argv, std::string* output) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const auto pid = spawnProcess(argv[0], {argv.begin() + 1, argv.end()},
                                  {.streams = {input, pipeFds[1], pipeFds[1]}, .searchPath = true});
    if (input >= 0) close(input);
    // The parent's write end must be closed before reading, or read would never report the end of
    // the output.
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    // Drained before waiting for the exit: a child that filled the pipe would otherwise block and
    // never end. When the spawn failed the loop is skipped.
    for (ssize_t n; pid && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    if (output) *output = text;
    return pid ? exitStatusOf(*pid) : -1;
}

std::optional<fs::path> pamMatrixModule() {
    for (const char* path :
         {"/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so", "/usr/lib/aarch64-linux-gnu/pam_wrapper/pam_matrix.so",
          "/usr/lib/pam_wrapper/pam_matrix.so"}) {
        // The first path that exists wins.
        if (fs::exists(path)) return fs::path(path);
    }
    return std::nullopt;
}

}  // namespace corvane::testing
