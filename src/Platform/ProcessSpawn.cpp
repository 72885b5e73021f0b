/*
 * Starts a program through posix_spawn with a controlled set of descriptors, signals and
 * environment. The streams are first moved clear of 0 to 2, then the argument and environment
 * lists are built, and the file actions and attributes are filled in before the one spawn call.
 * The strings and the copied streams live on the stack of spawnProcess and must outlast that call,
 * since the lists and actions refer to them by pointer and by number.
 */
#include "Platform/ProcessSpawn.h"

#include <CorvaneFoundation/Platform/Format.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace corvane {
namespace {

/// The streams, each one on 0 to 2 copied above 2, so that placing one cannot overwrite another.
class StreamCopies final {
public:
    // With streams {1, 0, -1} our output becomes the child's input and our input its output.
    // Placing 1 on 0 directly would destroy the 0 that is needed next; the copies, say 5 and 6,
    // can be placed in any order.
    explicit StreamCopies(const std::array<int, 3>& streams) : streams_(streams) {
        for (std::size_t i = 0; i < streams.size(); ++i) {
            // A negative entry means that the stream is inherited, and one above 2 is out of the
            // way already. Neither is owned here, so the destructor leaves both open.
            if (streams[i] < 0 || streams[i] > 2) continue;
            streams_[i] = ::fcntl(streams[i], F_DUPFD_CLOEXEC, 3);
            owned_[i] = streams_[i] >= 0;
            if (!owned_[i]) valid_ = false;
        }
    }
    ~StreamCopies() {
        for (std::size_t i = 0; i < streams_.size(); ++i)
            if (owned_[i]) ::close(streams_[i]);
    }
    StreamCopies(const StreamCopies&) = delete;
    StreamCopies& operator=(const StreamCopies&) = delete;

    /// False when a stream could not be copied.
    bool valid() const { return valid_; }
    int operator[](std::size_t i) const { return streams_[i]; }

private:
    std::array<int, 3> streams_;
    std::array<bool, 3> owned_{};
    bool valid_ = true;
};

/// `strings` as the null-terminated list of pointers that exec takes; they point into `strings`.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    // The pointers lead into the strings' own buffers, so the vector must not grow or change while
    // the list is in use.
    pointers.reserve(strings.size() + 1);
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Result<pid_t> spawnProcess(const std::string& path, const std::vector<std::string>& arguments,
                           const SpawnOptions& options) {
    const StreamCopies streams(options.streams);
    if (!streams.valid()) return fail(errorFromErrno(errno, format("Cannot pass a standard stream to %@", path)));

    std::vector<std::string> argumentTexts;
    argumentTexts.reserve(arguments.size() + 1);
    // By convention the first argument is the program's own name.
    argumentTexts.push_back(path);
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = pointersTo(argumentTexts);
    // Declared outside the condition, because envp points into these strings until the spawn call.
    std::vector<std::string> entries;
    std::vector<char*> envp;
    if (options.environment) {
        entries.reserve(options.environment->size());
        for (const auto& [key, value] : *options.environment) entries.push_back(format("%@=%@", key, value));
        envp = pointersTo(entries);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The sources are all above 2 here, so each dup2 has two different numbers and leaves the
    // target without close-on-exec.
    for (int fd = 0; fd < 3; ++fd)
        if (streams[static_cast<std::size_t>(fd)] >= 0)
            posix_spawn_file_actions_adddup2(&actions, streams[static_cast<std::size_t>(fd)], fd);
    // Actions run in the order they were added: this one must follow the dup2 calls, whose sources
    // it closes.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, so they are reset by name. SIGKILL and SIGSTOP
    // cannot have their action changed and are left out.
    for (int signal = 1; signal < 32; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) sigaddset(&defaults, signal);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    // The signal sets above take effect only through their flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const auto spawn = options.searchPath ? posix_spawnp : posix_spawn;
    const int result =
        spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), options.environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number and does not report it through errno.
    if (result != 0) return fail(errorFromErrno(result, format("Cannot start %@", path)));
    return pid;
}

}  // namespace corvane
