/*
 * Sends log lines to a replaceable sink, or to standard error when none is set; systemLog writes
 * to syslog and also passes the line to a sink if there is one. A ConsoleRedirection swaps the
 * sink for its lifetime and puts the previous one back, so nested ones must end in reverse order.
 * ConsoleCapture uses this to collect lines in memory.
 */
#include <CorvaneFoundation/Platform/Console.h>

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvane {
namespace {

std::mutex& sinkMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

ConsoleSink& currentSink() {
    static auto* sink = new ConsoleSink;
    return *sink;
}

void writeToStandardError(std::string_view line) {
    std::string text = format("%@[%d] ", program_invocation_short_name, static_cast<int>(getpid()));
    text.append(line);
    if (text.empty() || text.back() != '\n') text += '\n';
    std::string_view rest = text;
    while (!rest.empty()) {
        // A write may take part of the text, so the loop goes on with the rest; an interrupted
        // call is repeated, and other failures drop the remainder.
        const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

void consoleLog(std::string_view line) {
    ConsoleSink sink;
    {
        // Copied so that the sink runs without the mutex and may itself log.
        std::lock_guard guard(sinkMutex());
        sink = currentSink();
    }
    if (sink)
        sink(line);
    else
        writeToStandardError(line);
}

void systemLog(LogPriority priority, std::string_view line) {
    const std::string text(line);
    // The fixed format keeps a percent sign in the line from being read as a conversion.
    syslog(static_cast<int>(priority), "%s", text.c_str());
    ConsoleSink sink;
    {
        std::lock_guard guard(sinkMutex());
        sink = currentSink();
    }
    if (sink) sink(line);
}

ConsoleRedirection::ConsoleRedirection(ConsoleSink sink) {
    std::lock_guard guard(sinkMutex());
    previous_ = std::exchange(currentSink(), std::move(sink));
}

ConsoleRedirection::~ConsoleRedirection() {
    std::lock_guard guard(sinkMutex());
    currentSink() = std::move(previous_);
}

ConsoleCapture::ConsoleCapture()
    : redirection_([this](std::string_view line) {
          std::lock_guard guard(mutex_);
          lines_.emplace_back(line);
      }) {}

std::vector<std::string> ConsoleCapture::lines() const {
    std::lock_guard guard(mutex_);
    return lines_;
}

bool ConsoleCapture::contains(std::string_view text) const {
    std::lock_guard guard(mutex_);
    for (const auto& line : lines_)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace corvane
