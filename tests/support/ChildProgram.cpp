/*
 * Runs a program with its standard streams on pipes and lets a test talk to it, wait for text and
 * collect its exit status. Two reader threads append what the child writes to a buffer each, under
 * one mutex, and signal one condition variable on new text and on the end of a stream. The waiting
 * methods sleep on that variable instead of polling. The status is stored once the child is
 * reaped, and from then on its process id is no longer used.
 */
#include "support/ChildProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace corvane::test {

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& arguments) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps these ends out of other programs started meanwhile; a stray copy of a
    // write end would keep a reader from seeing the end. The copies that dup2 makes in the child
    // lack the flag and survive execve.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2");
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // Built before the fork because allocating memory is not async-signal-safe. The pointers refer
    // to the strings in words.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec: the test process has threads.
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(program.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input_ = in[1];
    outputReader_ = std::thread([this, fd = out[0]] { collect(fd, output_); });
    errorReader_ = std::thread([this, fd = err[0]] { collect(fd, errors_); });
}

ChildProgram::~ChildProgram() {
    if (!status_) {
        kill();
        // Reaps the killed child, so that no zombie is left.
        wait();
    }
    ::close(input_);
    outputReader_.join();
    errorReader_.join();
}

bool ChildProgram::send(const std::string& line) {
    const std::string text = line + "\n";
    return ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProgram::collect(int fd, Stream& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard guard(mutex_);
        // Any error other than an interrupted read counts as the end, so waiters are always woken.
        if (n <= 0) {
            into.ended = true;
            changed_.notify_all();
            break;
        }
        into.text.append(buffer, static_cast<std::size_t>(n));
        changed_.notify_all();
    }
    ::close(fd);
}

bool ChildProgram::waitFor(const Stream& stream, const std::string& text, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The end of the stream also stops the wait, since no more text can come. The second search,
    // still under the lock, tells a match from an end or a timeout.
    return changed_.wait_for(lock, limit, [&] {
        return stream.text.find(text) != std::string::npos || stream.ended;
    }) && stream.text.find(text) != std::string::npos;
}

bool ChildProgram::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    return waitFor(output_, text, limit);
}

bool ChildProgram::waitForError(const std::string& text, std::chrono::milliseconds limit) {
    return waitFor(errors_, text, limit);
}

std::string ChildProgram::output() const {
    std::lock_guard guard(mutex_);
    return output_.text;
}

std::string ChildProgram::errors() const {
    std::lock_guard guard(mutex_);
    return errors_.text;
}

void ChildProgram::kill() {
    // Once the child is reaped its id may belong to another process, so no signal is sent.
    if (!status_) ::kill(pid_, SIGKILL);
}

std::optional<int> ChildProgram::wait(std::chrono::milliseconds limit) {
    if (status_) return status_;
    // The child's end closes its output; waiting for that needs no polling.
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return output_.ended && errors_.ended; });
        if (!output_.ended || !errors_.ended) return std::nullopt;
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    status_ = status;
    return status_;
}

bool ChildProgram::isRunning() {
    if (status_) return false;
    siginfo_t info{};
    // WNOWAIT leaves an ended child to be reaped by wait(), which still needs its status. An
    // si_pid of 0 means that it has not ended.
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments) {
    ChildProgram child(program, arguments);
    const auto status = child.wait(std::chrono::seconds(60));
    ProgramRun run;
    // Only a normal exit sets the status; after a signal or a timeout the field keeps its default.
    if (status && WIFEXITED(*status)) run.status = WEXITSTATUS(*status);
    run.output = child.output();
    return run;
}

}  // namespace corvane::test
