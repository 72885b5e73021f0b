/*
 * Formats log messages and sends each to any number of file descriptors and, if asked, to the
 * syslog daemon. A client's send() clamps the level, takes the time once, renders a line for each
 * output whose mask has the level's bit, and then hands the raw message to the daemon connection,
 * which builds its own datagram. Delivery is best effort: failures to write or send are not
 * reported to the caller. Output descriptors stay the caller's to close, while the daemon socket
 * and the log file opened here are closed by their owning objects.
 */
#include <CorvaneFoundation/Platform/SystemLogClient.h>

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Root.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view kSocketPath = "/dev/log";

constexpr std::array<std::string_view, 8> kLevelNames = {"Emergency", "Alert",  "Critical", "Error",
                                                         "Warning",   "Notice", "Info",     "Debug"};

constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct FacilityName {
    std::string_view name;
    int code;
};

/// The syslog facilities by name, with their numbers as the protocol has them.
constexpr std::array<FacilityName, 20> kFacilities = {{
    {"kern", 0},    {"user", 1},    {"mail", 2},    {"daemon", 3},    {"auth", 4},    {"syslog", 5},  {"lpr", 6},
    {"news", 7},    {"uucp", 8},    {"cron", 9},    {"authpriv", 10}, {"ftp", 11},    {"local0", 16}, {"local1", 17},
    {"local2", 18}, {"local3", 19}, {"local4", 20}, {"local5", 21},   {"local6", 22}, {"local7", 23},
}};

// A missing or unknown facility counts as 1, "user". Names are compared exactly, including case.
int facilityCode(const SystemLogKeys& keys) {
    auto at = keys.find("Facility");
    if (at == keys.end()) return 1;
    for (const FacilityName& facility : kFacilities)
        if (facility.name == at->second) return facility.code;
    return 1;
}

int clampLevel(int level) {
    return std::clamp(level, 0, 7);
}

// Escapes one inserted value when `safe` is set, so that a message with line breaks still takes
// one line. Backslashes are doubled, which keeps a real newline (\n) distinct from a typed
// backslash and n (\\n).
void appendEscaped(std::string& out, std::string_view text, bool safe) {
    if (!safe) {
        out.append(text);
        return;
    }
    for (const char c : text) {
        // Where char is signed, bytes above 0x7f would be negative and pass the test for < 0x20.
        // As unsigned values they are copied unchanged, which keeps UTF-8 text whole.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f)
                    out += format("\\x%02x", static_cast<unsigned>(byte));
                else
                    out += c;
        }
    }
}

std::tm localTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local;
}

/// "May  3 14:02:07", in English whatever the locale, as syslog writes it.
std::string bsdTime(std::chrono::system_clock::time_point when) {
    const std::tm t = localTime(when);
    return format("%@ %2d %02d:%02d:%02d", kMonthNames[static_cast<std::size_t>(t.tm_mon)], t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
}

/// "2024-05-03 14:02:07.1234".
std::string fractionTime(std::chrono::system_clock::time_point when) {
    const std::tm t = localTime(when);
    const auto sinceSecond = when.time_since_epoch() % std::chrono::seconds(1);
    // Four decimals are cut off, not rounded: 123456 microseconds / 100 gives 1234, printed as
    // ".1234".
    const auto tenThousandths = std::chrono::duration_cast<std::chrono::microseconds>(sinceSecond).count() / 100;
    return format("%04d-%02d-%02d %02d:%02d:%02d.%04d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec, static_cast<int>(tenThousandths));
}

std::string hostName() {
    char name[256] = {};
    // The last byte of the zeroed buffer is never offered to the call, so the name is terminated
    // even if it was cut short.
    if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
    std::string_view host = name;
    // Only the part before the first dot is kept: "web1.lan" becomes "web1". A name without a dot
    // stays whole, as substr() accepts npos for its length.
    return std::string(host.substr(0, host.find('.')));
}

std::string senderOf(const SystemLogKeys& keys) {
    auto at = keys.find("Sender");
    return at != keys.end() ? at->second : std::string(program_invocation_short_name);
}

/// The value a format names: `name` with the sub-format `form` ("lcl", "J.4", "str") or none.
std::optional<std::string> formatValue(std::string_view name, std::string_view form, int level,
                                       std::string_view message, const SystemLogKeys& keys,
                                       std::chrono::system_clock::time_point when) {
    // The built-in names are tested before the caller's keys, so a key called "Message" or "PID"
    // cannot replace them in a line. `level` must already be within 0 to 7, because it indexes the
    // table of names.
    if (name == "Message") return std::string(message);
    if (name == "Level")
        return form == "str" ? std::string(kLevelNames[static_cast<std::size_t>(level)]) : std::to_string(level);
    if (name == "Time") return form == "J.4" ? fractionTime(when) : bsdTime(when);
    if (name == "PID") return std::to_string(::getpid());
    if (name == "Host") return hostName();
    if (name == "Sender") return senderOf(keys);
    if (auto at = keys.find(name); at != keys.end()) return at->second;
    return std::nullopt;
}

bool isNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

/// Splits the reference that starts at `text[0] == '$'`: its name, its sub-format and its length; a
/// length of 0 when it is no reference.
struct Reference {
    std::string_view name;
    std::string_view form;
    std::size_t length = 0;
};

// Understands three forms: $Name, $(Name) and $((Name)(form)). In "$((Time)(J.4))" the name ends
// at index 7 and the form at 12, so the length is 14, closing parentheses included. The views
// point into `text`.
Reference parseReference(std::string_view text) {
    if (text.starts_with("$((")) {
        const std::size_t nameEnd = text.find(")(", 3);
        const std::size_t formEnd = nameEnd == std::string_view::npos ? nameEnd : text.find("))", nameEnd + 2);
        if (formEnd != std::string_view::npos)
            return {text.substr(3, nameEnd - 3), text.substr(nameEnd + 2, formEnd - nameEnd - 2), formEnd + 2};
        return {};
    }
    if (text.starts_with("$(")) {
        const std::size_t end = text.find(')', 2);
        if (end != std::string_view::npos) return {text.substr(2, end - 2), {}, end + 1};
        return {};
    }
    std::size_t end = 1;
    while (end < text.size() && isNameCharacter(text[end])) ++end;
    // A dollar sign with no name character after it is no reference.
    if (end == 1) return {};
    return {text.substr(1, end - 1), {}, end};
}

// Copies the format's own text as it is and replaces its references; only the inserted values go
// through escaping. A reference whose name has no value adds nothing to the line.
std::string renderAt(std::string_view format, int level, std::string_view message, const SystemLogKeys& keys, bool safe,
                     std::chrono::system_clock::time_point when) {
    level = clampLevel(level);
    std::string line;
    while (!format.empty()) {
        const std::size_t dollar = format.find('$');
        line.append(format.substr(0, dollar));
        if (dollar == std::string_view::npos) break;
        format.remove_prefix(dollar);
        const Reference reference = parseReference(format);
        // What is no reference stays in the line as text: only the dollar sign is consumed, and
        // the scan goes on right after it. Every pass thus shortens the format, which ends the
        // loop.
        if (reference.length == 0) {
            line += '$';
            format.remove_prefix(1);
            continue;
        }
        if (auto value = formatValue(reference.name, reference.form, level, message, keys, when))
            appendEscaped(line, *value, safe);
        format.remove_prefix(reference.length);
    }
    return line;
}

// A write may take only part of the text, so the rest is offered again until it is gone. A result
// of 0 also ends the loop, which would otherwise spin.
void writeWhole(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // an output that cannot take the line loses it; the others still get theirs
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

/// Speaks the syslog protocol to the daemon's datagram socket.
class DaemonConnection final {
public:
    explicit DaemonConnection(int fd) : fd_(fd) {}
    ~DaemonConnection() { ::close(fd_); }
    DaemonConnection(const DaemonConnection&) = delete;
    DaemonConnection& operator=(const DaemonConnection&) = delete;

    void send(int level, std::string_view message, const SystemLogKeys& keys,
              std::chrono::system_clock::time_point when) {
        // The number in angle brackets is facility * 8 + level: "local0" (16) at level 3 gives
        // <131>, and the default facility 1 at level 6 gives <14>.
        std::string datagram = format("<%d>%@ ", facilityCode(keys) * 8 + level, bsdTime(when));
        // Sender and message are escaped here whatever the outputs' settings say.
        appendEscaped(datagram, senderOf(keys), true);
        datagram += format("[%d]: ", static_cast<int>(::getpid()));
        appendEscaped(datagram, message, true);
        // A daemon that restarted has a new socket at the same path: reconnect once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The socket is connected on first use. When no daemon can be reached the message is
            // dropped, and the next send tries to connect again.
            if (!connected_ && !connect()) return;
            if (::send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL) >= 0) return;
            if (errno == EINTR) continue;
            // Makes the second attempt connect afresh. A datagram socket may be connected again,
            // so the same descriptor serves the new peer.
            connected_ = false;
        }
    }

private:
    bool connect() {
        const std::string path = underRoot(kSocketPath).string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must leave room for its terminating zero, which the copy below includes.
        if (path.size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        return connected_;
    }

    int fd_;
    bool connected_ = false;
};

/// A failure to open a log file, with the system's text alone as its failure reason.
Error logFileError(int errnum, const std::filesystem::path& path) {
    char buffer[256];
    Error error = errorFromErrno(errnum, format("Cannot open %@", path.string()));
    // This strerror_r returns the text, which need not lie in `buffer`, so the returned pointer is
    // the one to use.
    error.setUserInfoValue(std::string(kLocalizedFailureReasonKey), Value(strerror_r(errnum, buffer, sizeof buffer)));
    error.setUserInfoValue(std::string(kFilePathErrorKey), Value(path.string()));
    return error;
}

class Client final : public SystemLogClient {
public:
    // `daemon` is null when messages are not forwarded to the system log.
    explicit Client(std::unique_ptr<DaemonConnection> daemon) : daemon_(std::move(daemon)) {}

    // This mask governs the daemon alone; each output is judged by its own filterMask.
    void setFilter(int mask) override { filter_ = mask; }
    int filter() const override { return filter_; }

    // Adding a descriptor that is already present replaces its settings. Removing one, or setting
    // the filter of one that is absent, does nothing.
    void addOutput(int descriptor, SystemLogOutput output) override { outputs_[descriptor] = std::move(output); }
    void removeOutput(int descriptor) override { outputs_.erase(descriptor); }
    void setOutputFilter(int descriptor, int mask) override {
        if (auto at = outputs_.find(descriptor); at != outputs_.end()) at->second.filterMask = mask;
    }

    void send(int level, std::string_view message, const SystemLogKeys& keys) override {
        level = clampLevel(level);
        const int bit = 1 << level;
        // Read once, so every output and the daemon show the same time for this message.
        const auto when = currentClock().wallNow();
        for (const auto& [descriptor, output] : outputs_) {
            if ((output.filterMask & bit) == 0) continue;
            std::string line = renderAt(output.format, level, message, keys, output.safeEncoding, when);
            // The line break is added after rendering, so it is never escaped, and it goes out
            // together with the line.
            line += '\n';
            writeWhole(descriptor, line);
        }
        if (daemon_ && (filter_ & bit) != 0) daemon_->send(level, message, keys, when);
    }

private:
    std::unique_ptr<DaemonConnection> daemon_;
    int filter_ = systemLogMask(7);
    std::map<int, SystemLogOutput> outputs_;
};

}  // namespace

int systemLogMask(int maximumLevel) {
    if (maximumLevel < 0) return 0;
    // Sets the bits from 0 up to the level: a maximum of 3 gives (1 << 4) - 1 = 15, and 7 or more
    // gives 255. A negative maximum lets nothing through.
    return (1 << (std::min(maximumLevel, 7) + 1)) - 1;
}

std::string renderSystemLogLine(std::string_view format, int level, std::string_view message, const SystemLogKeys& keys,
                                bool safe) {
    return renderAt(format, level, message, keys, safe, currentClock().wallNow());
}

SystemLogClient::~SystemLogClient() = default;

Result<std::unique_ptr<SystemLogClient>> SystemLogClient::open(const Options& options) {
    std::unique_ptr<DaemonConnection> daemon;
    if (options.forwardToSystemLog) {
        // Only the socket is made here, so an absent daemon does not make open() fail.
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(errorFromErrno(errno, "Cannot make a socket for the system log"));
        daemon = std::make_unique<DaemonConnection>(fd);
    }
    return std::make_unique<Client>(std::move(daemon));
}

Result<std::unique_ptr<SystemLogFile>> SystemLogFile::open(const std::filesystem::path& path, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return fail(logFileError(errno, path));
    // With a standard stream closed, open() can return 0, 1 or 2, and whatever is printed to that
    // stream would land in the log. The file is moved to a descriptor of 3 or more.
    if (fd <= STDERR_FILENO) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        // Saved at once, because close() may change errno before the error is built.
        const int error = errno;
        ::close(fd);
        if (moved < 0) return fail(logFileError(error, path));
        fd = moved;
    }
    // open() applies the umask to the mode and ignores it for a file that already exists; this
    // sets the exact mode in both cases.
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(logFileError(error, path));
    }
    return std::unique_ptr<SystemLogFile>(new SystemLogFile(fd));
}

SystemLogFile::~SystemLogFile() {
    ::close(fd_);
}

// Names the calling thread for a log line: its kernel id in hexadecimal (4660 gives "1234"),
// "main" for the first thread, or nothing while that is the only one.
std::optional<std::string> systemLogThreadID() {
    const pid_t thread = ::gettid();
    if (thread != ::getpid()) return format("%x", static_cast<unsigned>(thread));
    // procfs counts a folder's links as two plus its entries: one for each thread here.
    struct stat tasks {};
    // One thread makes 2 + 1 = 3 links. If the folder cannot be read, the thread is named "main"
    // as though there were others.
    if (::stat("/proc/self/task", &tasks) == 0 && tasks.st_nlink <= 3) return std::nullopt;
    return "main";
}

bool standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace corvane
