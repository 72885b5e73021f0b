#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include "Platform/Descriptor.h"
#include "Platform/PipeSignalGuard.h"
#include "Platform/ProcessSpawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <utility>

namespace corvane {
namespace {

/// How long a child that has closed its pipes may take to exit by itself before its group is killed.
constexpr int kExitGraceMilliseconds = 250;
constexpr std::size_t kReadChunk = 4096;

struct Pipe {
    Descriptor read;
    Descriptor write;
};

/// The child's end must not sit on 0 to 2, where placing another end would overwrite it.
bool moveAboveStandardDescriptors(Descriptor& end) {
    if (end.get() > 2) return true;
    const int moved = fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return false;
    end = Descriptor(moved);
    return true;
}

[[noreturn]] void raiseSpawnFailure(const std::string& path, int error) {
    throw Exception(std::string(kInternalInconsistencyException),
                    format("couldn't spawn task: path = %@, errno %d", path, error));
}

/// Makes the three pipes, child ends above descriptor 2, every end close-on-exec. Raises on failure.
std::array<Pipe, 3> makePipes(const std::string& path) {
    static constexpr const char* kNames[] = {"stdin", "stdout", "stderr"};
    std::array<Pipe, 3> pipes;
    for (std::size_t i = 0; i < pipes.size(); ++i) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            const int error = errno;
            systemLog(LogPriority::Warning, format("pipe(%@) error: %d", kNames[i], error));
            raiseSpawnFailure(path, error);
        }
        pipes[i].read = Descriptor(fds[0]);
        pipes[i].write = Descriptor(fds[1]);
        Descriptor& childEnd = i == 0 ? pipes[i].read : pipes[i].write;
        if (!moveAboveStandardDescriptors(childEnd)) {
            const int error = errno;
            systemLog(LogPriority::Warning, format("fcntl(%@) error: %d", kNames[i], error));
            raiseSpawnFailure(path, error);
        }
    }
    return pipes;
}

/// Starts the child with the three pipes as its only descriptors (see spawnProcess) and closes the
/// child's ends here. Raises on failure.
pid_t spawnChild(const std::string& path, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment, std::array<Pipe, 3>& pipes) {
    const auto pid = spawnProcess(path, arguments,
                                  {.environment = environment.empty() ? nullptr : &environment,
                                   .streams = {pipes[0].read.get(), pipes[1].write.get(), pipes[2].write.get()}});
    pipes[0].read.close();
    pipes[1].write.close();
    pipes[2].write.close();
    if (!pid || *pid <= 0) {
        systemLog(LogPriority::Error, format("exec error: %ld", -1L));
        raiseSpawnFailure(path, -1);
    }
    return *pid;
}

/// Writes to a pipe whose reader may be gone without letting SIGPIPE reach the process.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size) {
    const PipeSignalGuard guard;
    return ::write(fd, data, size);
}

bool makeNonBlocking(const Descriptor& fd) {
    if (!fd.isOpen()) return true;
    const int flags = fcntl(fd.get(), F_GETFL);
    return flags >= 0 && fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) == 0;
}

void drain(Descriptor& fd, std::string* sink) {
    char buffer[kReadChunk];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
        if (sink) sink->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        fd.close();
    }
}

/// Feeds the input and collects the outputs until all three ends are closed; false on a wait error.
bool pump(Descriptor& input, Descriptor& output, Descriptor& error, std::string_view bytes, std::string* out,
          std::string* err) {
    std::size_t offset = 0;
    while (input.isOpen() || output.isOpen() || error.isOpen()) {
        pollfd fds[3] = {{input.get(), POLLOUT, 0}, {output.get(), POLLIN, 0}, {error.get(), POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (input.isOpen() && fds[0].revents != 0) {
            const ssize_t n = writeWithoutSigpipe(input.get(), bytes.data() + offset, bytes.size() - offset);
            if (n > 0) offset += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || offset >= bytes.size()) input.close();
        }
        if (output.isOpen() && fds[1].revents != 0) drain(output, out);
        if (error.isOpen() && fds[2].revents != 0) drain(error, err);
    }
    return true;
}

/// Gives the child a moment to exit by itself, kills what is left of its group, and reaps it.
int reap(pid_t pid, const Descriptor& pidfd) {
    if (pidfd.isOpen()) {
        pollfd exited{pidfd.get(), POLLIN, 0};
        while (poll(&exited, 1, kExitGraceMilliseconds) < 0 && errno == EINTR) {
        }
    }
    kill(-pid, SIGKILL);
    int status = -1;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

int decodeStatus(int raw) {
    if (raw == -1) return -1;
    if (WIFCONTINUED(raw)) return -1;
    if (WIFSTOPPED(raw)) return WSTOPSIG(raw);
    if (WIFSIGNALED(raw)) return WTERMSIG(raw);
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    return -1;
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> asText(std::string bytes) {
    if (!isValidUtf8(bytes)) return std::nullopt;
    return bytes;
}

}  // namespace

CVRunTaskResult CVRunTask(const std::string& path, const std::vector<std::string>& arguments,
                          const CVRunTaskOptions& options) {
    CVRunTaskResult result;
    if (!isExecutableFile(path)) return result;

    auto pipes = makePipes(path);
    const pid_t pid = spawnChild(path, arguments, options.environment, pipes);
    Descriptor pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));

    Descriptor& input = pipes[0].write;
    Descriptor& output = pipes[1].read;
    Descriptor& error = pipes[2].read;
    const std::string_view bytes = options.standardInput ? std::string_view(*options.standardInput) : "";
    if (bytes.empty()) input.close();

    std::string out, err;
    if (!makeNonBlocking(input) || !makeNonBlocking(output) || !makeNonBlocking(error) ||
        !pump(input, output, error, bytes, options.captureStandardOutput ? &out : nullptr,
              options.captureStandardError ? &err : nullptr)) {
        reap(pid, Descriptor());
        return result;
    }
    result.status = decodeStatus(reap(pid, pidfd));
    if (options.captureStandardOutput) result.standardOutput = asText(std::move(out));
    if (options.captureStandardError) result.standardError = asText(std::move(err));
    return result;
}

}  // namespace corvane
