#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class SerialQueue;

/// A logger for the product's daemons and tools. Every message goes to the system log (through our own
/// client, so the program's openlog settings stay untouched), optionally echoed to standard error with
/// source-code details, and to any number of log files (mode 0640), each with its own maximum level.
/// Every line is written whole, with control characters escaped.
///
/// Levels are the system log's: 0 emergency, 1 alert, 2 critical, 3 error, 4 warning, 5 notice, 6 info,
/// 7 debug; a maximum level passes every level up to it. Thread-safe: settings, log files and messages
/// are serialised on the logger's own serial queue. Logging waits until its message is written, so the
/// messages of one thread keep their order; the setters marked "later" return before they take effect.
class CORVANE_EXPORT CVLogger : public std::enable_shared_from_this<CVLogger> {
public:
    struct Options {
        std::optional<std::string> sender;    ///< "Sender"; the program's name when null
        std::optional<std::string> facility;  ///< "Facility": "daemon", "local3", ...; "user" when null
        bool debugInfoEnabled = false;        ///< source file, line and queue label with each message
        bool systemLoggingEnabled = true;
        int systemMaximumLevel = 5;
        bool stderrLoggingEnabled = false;
        int stderrMaximumLevel = 7;
    };

    /// The defaults: debug info and the echo on exactly when standard error is a terminal.
    static Options defaultOptions();

    /// A logger with `options`; an error when its client of the system log cannot be made.
    [[nodiscard]] static Result<std::shared_ptr<CVLogger>> make(const Options& options);
    [[nodiscard]] static Result<std::shared_ptr<CVLogger>> make() { return make(defaultOptions()); }
    ~CVLogger();
    CVLogger(const CVLogger&) = delete;
    CVLogger& operator=(const CVLogger&) = delete;

    /// The process-wide logger, made with the defaults on first use; null only if that failed.
    static std::shared_ptr<CVLogger> sharedLogger();
    static void setSharedLogger(std::shared_ptr<CVLogger> logger);

    /// Logs `message` at `level` (clamped to 0 to 7). `filename` and `lineNumber` show in the echo when
    /// debug info is on and both are given.
    void logAtLevel(int level, std::string_view message, std::optional<std::string_view> filename = {},
                    std::optional<std::string_view> lineNumber = {});

    std::optional<std::string> sender() const;
    void setSender(std::optional<std::string> sender);
    std::optional<std::string> facility() const;
    void setFacility(std::optional<std::string> facility);

    bool debugInfoEnabled() const { return debugInfoEnabled_.load(); }
    void setDebugInfoEnabled(bool enabled) { debugInfoEnabled_.store(enabled); }

    bool systemLoggingEnabled() const;
    /// Later: reopens the client when the setting changes; log files stay outputs.
    void setSystemLoggingEnabled(bool enabled);
    int systemMaximumLevel() const;
    void setSystemMaximumLevel(int level);

    bool stderrLoggingEnabled() const;
    /// Later. Switching the echo off takes it away at once; switching it on works from the next message.
    void setStderrLoggingEnabled(bool enabled);
    int stderrMaximumLevel() const;
    void setStderrMaximumLevel(int level);

    /// Later: appends to the file at `path` (created with mode 0640, given 0640 when it existed). Adding
    /// a known path again only counts (its level stays); each add needs a remove before the file closes.
    /// A file that cannot be opened is reported to the system log at level 3.
    void addDestinationWithPath(std::string path, int maximumLevel = 7);
    /// Later: undoes one add; unknown paths are ignored.
    void removeDestinationWithPath(std::string path);
    /// Later: for a known path.
    void setMaximumLevel(int level, std::string path);
    /// The file's maximum level, or 0 for an unknown path.
    int maximumLevelForDestinationWithPath(std::string_view path) const;
    std::vector<std::string> destinationPaths() const;

    class State;

private:
    CVLogger(std::shared_ptr<SerialQueue> queue, std::unique_ptr<State> state, bool debugInfoEnabled);
    /// Runs `change` on the queue without waiting for it.
    void later(std::function<void(State&)> change);
    /// Runs `read` on the queue and waits for its answer.
    template <class T>
    T read(const std::function<T(const State&)>& read) const;

    const std::shared_ptr<SerialQueue> q_;
    const std::unique_ptr<State> state_;  ///< touched only on q_
    std::atomic<bool> debugInfoEnabled_;
};

}  // namespace corvane
