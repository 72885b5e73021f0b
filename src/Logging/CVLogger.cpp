/*
 * Sends log messages to the system log, standard error and log files through one client. Once a
 * logger is made, its State is used only on its serial queue: logging, reads and some setters wait
 * for the queue, while other changes are queued and return at once. They run in order, so a read
 * that follows a change on the same thread sees its effect. The shared logger is made on first
 * use, on a separate queue.
 */
#include <CorvaneFoundation/Logging/CVLogger.h>

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/SerialQueue.h>
#include <CorvaneFoundation/Platform/SystemLogClient.h>

#include <chrono>
#include <map>
#include <utility>

namespace corvane {
namespace {

constexpr int kStandardError = 2;

constexpr std::string_view kEchoFormatWithSourceCode =
    "$((Time)(J.4)) $(Sender)[$(PID):$(ThreadID)] {$(SourceCodeFilename):$(SourceCodeLineNumber)} "
    "<$((Level)(str))> $Message";
constexpr std::string_view kEchoFormat = "$((Time)(J.4)) $(Sender)[$(PID):$(ThreadID)] <$((Level)(str))> $(Message)";

/// One log file.
struct Destination {
    std::string path;
    std::unique_ptr<SystemLogFile> file;
    int maximumLevel = 7;
    int additionalDuplicateCount = 0;  ///< how many more times the path was added than removed
};

// Log files share one format and differ only in their level filter.
SystemLogOutput fileOutput(int maximumLevel) {
    return {.format = std::string(kSystemLogBsdFormat), .filterMask = systemLogMask(maximumLevel)};
}

// An absent value erases the key, which matters because the keys outlive a single message: a value
// from the previous call would otherwise be sent again.
void setOrRemove(SystemLogKeys& keys, std::string_view key, std::optional<std::string> value) {
    if (value)
        keys.insert_or_assign(std::string(key), std::move(*value));
    else if (auto at = keys.find(key); at != keys.end())
        keys.erase(at);
}

std::optional<std::string> valueOf(const SystemLogKeys& keys, std::string_view key) {
    auto at = keys.find(key);
    return at == keys.end() ? std::nullopt : std::optional<std::string>(at->second);
}

}  // namespace

/// Everything that the logger's queue serialises.
class CVLogger::State final {
public:
    // Sent with every message. Sender and facility stay until changed, while logAtLevel rewrites
    // the source, time, thread and queue keys on each call.
    SystemLogKeys templateMessage;
    // Not null once make has succeeded, since a failed open makes make fail and later failures
    // keep the old client.
    std::unique_ptr<SystemLogClient> client;
    bool systemLoggingEnabled = true;
    int systemMaximumLevel = 5;
    bool stderrLoggingEnabled = false;
    int stderrMaximumLevel = 7;
    // The transparent comparator lets lookups take a string_view without building a string.
    std::map<std::string, Destination, std::less<>> destinationsByPath;

    /// Opens a new client for the current settings, with every log file as an output. When no client
    /// can be made, the old one stays.
    Result<void> resetClientHandle() {
        auto opened = SystemLogClient::open({.forwardToSystemLog = systemLoggingEnabled});
        if (!opened) return fail(opened.error());
        client = std::move(*opened);
        // With system logging off the filter is 0, while the outputs added below keep filters of
        // their own.
        client->setFilter(systemLoggingEnabled ? systemLogMask(systemMaximumLevel) : 0);
        // Only files are attached again here. Standard error comes back with the next message,
        // because logAtLevel adds it each time.
        for (const auto& [path, destination] : destinationsByPath)
            client->addOutput(destination.file->descriptor(), fileOutput(destination.maximumLevel));
        return {};
    }

    // Adding a known path only raises its count and keeps the level it already has. Two adds
    // therefore need two removals: the first takes the count from 1 to 0, the second detaches the
    // file.
    void addDestination(const std::string& path, int maximumLevel) {
        if (auto known = destinationsByPath.find(path); known != destinationsByPath.end()) {
            ++known->second.additionalDuplicateCount;
            return;
        }
        auto file = SystemLogFile::open(path, 0640);
        if (!file) {
            const Value* reason = nullptr;
            if (auto at = file.error().userInfo().find(std::string(kLocalizedFailureReasonKey));
                at != file.error().userInfo().end())
                reason = &at->second;
            // The failure is reported through the client itself. The path is not recorded, so
            // later removals and level changes for it do nothing.
            client->send(3, format("Cannot open logfile %@: %s", path, reason ? *reason : Value("")), templateMessage);
            return;
        }
        // The descriptor has to be read before the next line moves the file into the map.
        client->addOutput((*file)->descriptor(), fileOutput(maximumLevel));
        destinationsByPath.emplace(path, Destination{path, std::move(*file), maximumLevel});
    }

    void removeDestination(const std::string& path) {
        auto known = destinationsByPath.find(path);
        if (known == destinationsByPath.end()) return;
        if (known->second.additionalDuplicateCount > 0) {
            --known->second.additionalDuplicateCount;
            return;
        }
        // Detaching comes before erasing, because the descriptor is reached through the entry that
        // erase destroys.
        client->removeOutput(known->second.file->descriptor());
        destinationsByPath.erase(known);
    }
};

// Debug details and the echo to standard error are both on only when standard error is a terminal.
CVLogger::Options CVLogger::defaultOptions() {
    const bool terminal = standardErrorIsTerminal();
    return {.debugInfoEnabled = terminal, .stderrLoggingEnabled = terminal};
}

Result<std::shared_ptr<CVLogger>> CVLogger::make(const Options& options) {
    auto state = std::make_unique<State>();
    state->systemLoggingEnabled = options.systemLoggingEnabled;
    state->systemMaximumLevel = options.systemMaximumLevel;
    state->stderrLoggingEnabled = options.stderrLoggingEnabled;
    state->stderrMaximumLevel = options.stderrMaximumLevel;
    // The settings must be stored before this call, which reads them to open and filter the
    // client. No queue is needed yet, as no other thread can reach the state.
    if (auto opened = state->resetClientHandle(); !opened) return fail(opened.error());
    setOrRemove(state->templateMessage, "Sender", options.sender);
    setOrRemove(state->templateMessage, "Facility", options.facility);
    return std::shared_ptr<CVLogger>(
        new CVLogger(SerialQueue::make("CVLogger"), std::move(state), options.debugInfoEnabled));
}

CVLogger::CVLogger(std::shared_ptr<SerialQueue> queue, std::unique_ptr<State> state, bool debugInfoEnabled)
    : q_(std::move(queue)), state_(std::move(state)), debugInfoEnabled_(debugInfoEnabled) {}

CVLogger::~CVLogger() = default;

// The queued block holds a shared reference, so the logger lives until the change has run. This
// requires a logger owned by a shared_ptr, as make returns. The caller gets no result, so a change
// must deal with its own failures.
void CVLogger::later(std::function<void(State&)> change) {
    q_->async([self = shared_from_this(), change = std::move(change)] { change(*self->state_); });
}

// Waits for the queue, so changes queued earlier are applied before the answer is taken. T must be
// default constructible, and the callback may capture references to the caller's locals.
template <class T>
T CVLogger::read(const std::function<T(const State&)>& read) const {
    T answer{};
    q_->sync([&] { answer = read(*state_); });
    return answer;
}

void CVLogger::logAtLevel(int level, std::string_view message, std::optional<std::string_view> filename,
                          std::optional<std::string_view> lineNumber) {
    // Taken on the caller's thread: they describe the caller, not the queue.
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(currentClock().now().time_since_epoch());
    std::optional<std::string> threadID = systemLogThreadID();
    std::optional<std::string> queueLabel = SerialQueue::currentLabel();
    // Read once, so that a single message uses the same setting for its source, queue and format
    // choices.
    const bool debugInfo = debugInfoEnabled();

    // Waiting here keeps the string views and locals captured by reference valid, and the message
    // has been handed to the client by the time the call returns.
    q_->sync([&] {
        State& state = *state_;
        SystemLogKeys& keys = state.templateMessage;
        // File name and line number appear only as a pair and only with debug info on; if either
        // is missing, both keys are erased.
        const bool withSourceCode = debugInfo && filename && lineNumber;
        setOrRemove(keys, "SourceCodeFilename", withSourceCode ? std::optional<std::string>(*filename) : std::nullopt);
        setOrRemove(keys, "SourceCodeLineNumber",
                    withSourceCode ? std::optional<std::string>(*lineNumber) : std::nullopt);
        setOrRemove(keys, "MachAbsoluteTime", std::to_string(ticks.count()));
        setOrRemove(keys, "ThreadID", std::move(threadID));
        setOrRemove(keys, "DispatchQueue", debugInfo ? std::move(queueLabel) : std::nullopt);
        // The format depends on whether this message carries a source position, so the output is
        // set for each message. This is also where standard error is first attached after being
        // enabled.
        if (state.stderrLoggingEnabled)
            state.client->addOutput(kStandardError,
                                    {.format = std::string(withSourceCode ? kEchoFormatWithSourceCode : kEchoFormat),
                                     .filterMask = systemLogMask(state.stderrMaximumLevel)});
        state.client->send(level, message, keys);
    });
}

std::optional<std::string> CVLogger::sender() const {
    return read<std::optional<std::string>>([](const State& s) { return valueOf(s.templateMessage, "Sender"); });
}

void CVLogger::setSender(std::optional<std::string> sender) {
    q_->sync([&] { setOrRemove(state_->templateMessage, "Sender", std::move(sender)); });
}

std::optional<std::string> CVLogger::facility() const {
    return read<std::optional<std::string>>([](const State& s) { return valueOf(s.templateMessage, "Facility"); });
}

void CVLogger::setFacility(std::optional<std::string> facility) {
    q_->sync([&] { setOrRemove(state_->templateMessage, "Facility", std::move(facility)); });
}

bool CVLogger::systemLoggingEnabled() const {
    return read<bool>([](const State& s) { return s.systemLoggingEnabled; });
}

void CVLogger::setSystemLoggingEnabled(bool enabled) {
    later([enabled](State& s) {
        if (s.systemLoggingEnabled == enabled) return;
        // The flag changes first because resetClientHandle reads it. A new client is needed since
        // forwarding is chosen when the client is opened.
        s.systemLoggingEnabled = enabled;
        if (auto reopened = s.resetClientHandle(); !reopened) {
            consoleLogFormat("Cannot reopen the system log client: %@", reopened.error().localizedDescription());
            // The old client is still in use after a failed reopen, so at least its filter is
            // brought in line with the new setting.
            s.client->setFilter(enabled ? systemLogMask(s.systemMaximumLevel) : 0);
        }
    });
}

int CVLogger::systemMaximumLevel() const {
    return read<int>([](const State& s) { return s.systemMaximumLevel; });
}

void CVLogger::setSystemMaximumLevel(int level) {
    q_->sync([&] {
        // The level is stored even while system logging is off, and takes effect when the client
        // is next reopened with it on.
        state_->systemMaximumLevel = level;
        if (state_->systemLoggingEnabled) state_->client->setFilter(systemLogMask(level));
    });
}

bool CVLogger::stderrLoggingEnabled() const {
    return read<bool>([](const State& s) { return s.stderrLoggingEnabled; });
}

void CVLogger::setStderrLoggingEnabled(bool enabled) {
    later([enabled](State& s) {
        // Only switching off acts on the client at once; switching on just sets the flag that
        // logAtLevel checks.
        if (s.stderrLoggingEnabled && !enabled) s.client->removeOutput(kStandardError);
        s.stderrLoggingEnabled = enabled;
    });
}

int CVLogger::stderrMaximumLevel() const {
    return read<int>([](const State& s) { return s.stderrMaximumLevel; });
}

void CVLogger::setStderrMaximumLevel(int level) {
    q_->sync([&] {
        state_->stderrMaximumLevel = level;
        state_->client->setOutputFilter(kStandardError, systemLogMask(level));
    });
}

void CVLogger::addDestinationWithPath(std::string path, int maximumLevel) {
    later([path = std::move(path), maximumLevel](State& s) { s.addDestination(path, maximumLevel); });
}

void CVLogger::removeDestinationWithPath(std::string path) {
    later([path = std::move(path)](State& s) { s.removeDestination(path); });
}

// An unknown path is ignored. A level set right after adding a path on the same thread still finds
// it, since both changes pass through the queue in order.
void CVLogger::setMaximumLevel(int level, std::string path) {
    later([level, path = std::move(path)](State& s) {
        auto known = s.destinationsByPath.find(path);
        if (known == s.destinationsByPath.end()) return;
        known->second.maximumLevel = level;
        s.client->setOutputFilter(known->second.file->descriptor(), systemLogMask(level));
    });
}

// Returns 0 for an unknown path, which a caller cannot tell from a destination whose level is 0.
int CVLogger::maximumLevelForDestinationWithPath(std::string_view path) const {
    return read<int>([path](const State& s) {
        auto known = s.destinationsByPath.find(path);
        return known == s.destinationsByPath.end() ? 0 : known->second.maximumLevel;
    });
}

// Paths come sorted, as the map orders them, and each appears once however often it was added.
std::vector<std::string> CVLogger::destinationPaths() const {
    return read<std::vector<std::string>>([](const State& s) {
        std::vector<std::string> paths;
        paths.reserve(s.destinationsByPath.size());
        for (const auto& [path, destination] : s.destinationsByPath) paths.push_back(path);
        return paths;
    });
}

namespace {

/// The shared logger, made and replaced on a queue of its own.
struct SharedLogger {
    std::shared_ptr<SerialQueue> queue = SerialQueue::make("CVLogger.shared");
    std::shared_ptr<CVLogger> logger;
};

SharedLogger& sharedState() {
    static auto* shared = new SharedLogger;  // leaked on purpose: loggers may log until the process ends
    return *shared;
}

}  // namespace

std::shared_ptr<CVLogger> CVLogger::sharedLogger() {
    SharedLogger& shared = sharedState();
    std::shared_ptr<CVLogger> logger;
    // Making the logger on the queue ensures that threads racing for the first use get the same
    // one. If making fails the result is null, and the next call tries again.
    shared.queue->sync([&] {
        if (!shared.logger) {
            auto made = make();
            if (made)
                shared.logger = std::move(*made);
            else
                consoleLogFormat("Cannot make the shared logger: %@", made.error().localizedDescription());
        }
        logger = shared.logger;
    });
    return logger;
}

void CVLogger::setSharedLogger(std::shared_ptr<CVLogger> logger) {
    SharedLogger& shared = sharedState();
    // Declared outside the block so that the replaced logger is released on the caller's thread
    // after the queue is free, not while it is held. Passing null clears the shared logger, and
    // the next sharedLogger call makes a new one.
    std::shared_ptr<CVLogger> previous;
    shared.queue->sync([&] {
        if (shared.logger == logger) return;
        previous = std::exchange(shared.logger, std::move(logger));
    });
}

}  // namespace corvane
