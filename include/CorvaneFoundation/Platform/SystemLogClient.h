#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace corvane {

/// The keys sent with a message, such as "Sender", "Facility" or "ThreadID", in key order.
using SystemLogKeys = std::map<std::string, std::string, std::less<>>;

/// Line formats of an output, in the system log's format syntax: "$(Key)" or "$Key" is a key's value,
/// "$((Time)(lcl))" the local time "May  3 14:02:07", "$((Time)(J.4))" the local time with four
/// fraction digits "2024-05-03 14:02:07.1234", "$((Level)(str))" the level's name ("Error"). Besides the
/// message's keys there are "Message", "Level", "Time", "PID", "Host" and "Sender" (the program's name
/// unless the message names one). A key without a value shows nothing.
inline constexpr std::string_view kSystemLogBsdFormat =
    "$((Time)(lcl)) $(Host) $(Sender)[$(PID)] <$((Level)(str))>: $Message";

/// The mask that passes every level from 0 (emergency) up to `maximumLevel` (7 is debug).
CORVANE_EXPORT int systemLogMask(int maximumLevel);

/// One line of `format` for a message; with `safe`, control characters in every value are escaped
/// (`\n`, `\t`, `\r`, `\\`, else `\x1b`), so that a value can never start a line of its own.
CORVANE_EXPORT std::string renderSystemLogLine(std::string_view format, int level, std::string_view message,
                                               const SystemLogKeys& keys, bool safe = true);

/// How an output writes the messages that pass its filter.
struct SystemLogOutput {
    std::string format{kSystemLogBsdFormat};
    int filterMask = systemLogMask(7);
    bool safeEncoding = true;
};

/// A client of the system log. Every message goes, as one line in one write, to each output whose
/// filter passes its level, and (when forwarding and the client's own filter passes it) to the system
/// log daemon: a datagram in the syslog protocol, "<PRI>May  3 14:02:07 sender[pid]: message", sent to
/// the socket "/dev/log" under the product root. The client never calls openlog or syslog, so the
/// program's own settings for them stay as they are; the facility comes from the "Facility" key ("daemon",
/// "local3", ..., else "user"). A daemon that is not there loses the message, silently, like syslog.
///
/// Owns its socket (close-on-exec), never the outputs' descriptors. Not thread-safe: one thread, or one
/// serial queue, at a time.
class CORVANE_EXPORT SystemLogClient {
public:
    struct Options {
        bool forwardToSystemLog = true;  ///< false keeps every message away from the daemon
    };

    /// A client with a filter that passes every level and no outputs.
    [[nodiscard]] static Result<std::unique_ptr<SystemLogClient>> open(const Options& options);
    [[nodiscard]] static Result<std::unique_ptr<SystemLogClient>> open() { return open(Options{}); }
    virtual ~SystemLogClient();

    /// The filter of the messages to the daemon.
    virtual void setFilter(int mask) = 0;
    virtual int filter() const = 0;

    /// Adds `descriptor` as an output, or changes how it writes when it is one already.
    virtual void addOutput(int descriptor, SystemLogOutput output) = 0;
    virtual void removeOutput(int descriptor) = 0;
    virtual void setOutputFilter(int descriptor, int mask) = 0;

    /// Sends `message` at `level` (0 to 7; others are clamped) with `keys`.
    virtual void send(int level, std::string_view message, const SystemLogKeys& keys) = 0;
};

/// A log file, open for appending; closes its descriptor when destroyed. Never descriptor 0, 1 or 2, so
/// that it cannot be mistaken for a standard stream.
class CORVANE_EXPORT SystemLogFile {
public:
    /// Opens or creates the file at `path` and gives it `mode`, also when it existed. A failure carries
    /// the system's text alone as its failure reason (kLocalizedFailureReasonKey).
    [[nodiscard]] static Result<std::unique_ptr<SystemLogFile>> open(const std::filesystem::path& path,
                                                                     mode_t mode = 0640);
    ~SystemLogFile();
    SystemLogFile(const SystemLogFile&) = delete;
    SystemLogFile& operator=(const SystemLogFile&) = delete;

    int descriptor() const { return fd_; }

private:
    explicit SystemLogFile(int fd) : fd_(fd) {}
    int fd_;
};

/// What the calling thread is called in log lines: "main" on the process's initial thread, else its
/// kernel thread id in lower-case hexadecimal; null while the process has a single thread.
CORVANE_EXPORT std::optional<std::string> systemLogThreadID();

/// True when standard error is a terminal.
CORVANE_EXPORT bool standardErrorIsTerminal();

}  // namespace corvane
