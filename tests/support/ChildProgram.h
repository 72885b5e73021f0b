#pragma once
// A program started as a child process for a test: its standard input is a pipe, and what it writes
// to standard output and standard error is collected line by line.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::test {

class ChildProgram {
public:
    /// Starts `program` with `arguments` and the test process's environment.
    ChildProgram(const std::string& program, const std::vector<std::string>& arguments);
    /// Kills the child, if it still runs, and reaps it.
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t pid() const { return pid_; }
    /// Writes `line` and a newline to the child's standard input.
    bool send(const std::string& line);
    /// Waits until a line of standard output (or of standard error) holds `text`; false after `limit`.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool waitForError(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20));
    /// Everything written so far.
    std::string output() const;
    std::string errors() const;
    /// Sends SIGKILL.
    void kill();
    /// Waits for the child to end; its wait status, or none after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
    /// True while the child has not ended (it is not reaped by asking).
    bool isRunning();

private:
    struct Stream {
        std::string text;
        bool ended = false;
    };
    void collect(int fd, Stream& into);
    bool waitFor(const Stream& stream, const std::string& text, std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int input_ = -1;
    std::optional<int> status_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Stream output_, errors_;
    std::thread outputReader_, errorReader_;
};

/// Runs `program` to its end and answers its exit status (-1 when it did not exit normally) and
/// standard output.
struct ProgramRun {
    int status = -1;
    std::string output;
};
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace corvane::test
