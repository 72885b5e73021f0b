// The helper program of the helper agent's tests, in two modes:
//
//   serve LABEL [--timeout SECONDS] [--manual-clock]
//       Serves the commands below through CVHelperAgentRun. Standard input takes control lines:
//       "advance SECONDS" moves the manual clock on, "release" lets a "slow" command return,
//       "break-listener shutdown" shuts the listening socket down and "break-listener replace" puts
//       /dev/null in its place; each is acknowledged on standard output.
//   reenter LABEL
//       Runs twice with a label that cannot be served and prints what each run did.
//   call SERVICE DOMAIN COMMAND [--uid N --gid N [--groups G,G]] [--no-auth] [--args XML]
//       Drops to the given user and groups (before any thread starts), calls the command and prints
//       "code N" and, on success, the result as an XML property list.
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/System/Helper/CVHelperAgentRun.h>

#include <CorvaneFoundation/Platform/LocalService.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;

namespace {

// The link is resolved once, on the first call. The string is allocated and never destroyed, so
// the reference stays valid for any thread that still runs while the process exits.
const std::string& selfPath() {
    static const auto* const path = new std::string(std::filesystem::read_symlink("/proc/self/exe").string());
    return *path;
}

// Hashes the whole executable once and keeps the hexadecimal text. When the file cannot be read
// the text is empty, and the "byDigest" requirement is then "sha256 " with nothing after it.
const std::string& selfDigest() {
    static const auto* const digest = [] {
        auto bytes = readFile(selfPath());
        return new std::string(bytes ? hexString(sha256(*bytes)) : std::string());
    }();
    return *digest;
}

/// "slow" waits for a "release" line.
struct Release {
    // Guards count. Both the waiting command and the control thread hold it when they touch the
    // number.
    std::mutex mutex;
    std::condition_variable released;
    // Permits not yet used. A "release" that arrives before its "slow" command is kept here, so
    // that command returns without waiting.
    int count = 0;
};
// Shared by the detached control thread and the command's method, so it is never destroyed:
// neither can meet a dead mutex during exit.
Release& release() {
    static auto* const shared = new Release;
    return *shared;
}

// Three tables decide what a command meets: a right, a requirement and a method. They overlap on
// purpose of coverage: "both" has a right and a requirement, "unlisted" has a method but neither
// of them, "noMethod" has a right but no method, and "badRequirement" and "otherPath" have a
// requirement but no method. A new command has to be entered in each table that should apply to
// it.
class TestDelegate final : public CVHelperAgentDelegate {
public:
    TestDelegate(std::string label, std::optional<double> timeout) : label_(std::move(label)), timeout_(timeout) {}

    std::string label() override { return label_; }
    std::optional<double> timeoutInterval() override { return timeout_; }

    std::optional<Dictionary> authorizationRightsForCommands() override {
        Dictionary rights;
        for (const char* command : {"echo", "both", "empty", "nil", "throw", "unencodable", "noMethod", "slow", "big"})
            rights.emplace(command, "com.tarvik.test.echo");
        // These two rights differ from the one that call() asks for, which is
        // com.tarvik.test.echo.
        rights.emplace("grouped", "com.tarvik.test.grouped");
        rights.emplace("unknownRight", "com.tarvik.test.nowhere");
        return rights;
    }

    std::optional<Dictionary> requirementsForCommands() override {
        // The path is quoted inside the requirement text. It names this very executable, so a
        // caller started from the same file in "call" mode matches it.
        const std::string byPath = "path \"" + selfPath() + "\"";
        return Dictionary{{"byPath", byPath},
                          {"byDigest", "sha256 " + selfDigest()},
                          {"either", "path \"/bin/true\" or " + byPath},
                          {"otherPath", "path \"/bin/true\""},
                          {"badRequirement", "sha256 xyz"},
                          {"both", byPath}};
    }

    // A command without a branch here gets an empty CommandMethod, whatever the other two tables
    // say about it.
    CommandMethod methodForCommand(const std::string& command) override {
        // Hands the arguments back unchanged. Without arguments it answers a dictionary with
        // "echoed" set to true, so the two cases can be told apart.
        const auto echo = [](const std::optional<Value>& arguments) -> std::optional<Value> {
            return arguments ? *arguments : Value(Dictionary{{"echoed", true}});
        };
        if (command == "echo" || command == "grouped" || command == "byPath" || command == "byDigest" ||
            command == "either" || command == "both" || command == "unlisted" || command == "unknownRight")
            return echo;
        if (command == "empty") return [](const std::optional<Value>&) { return Value(Dictionary{}); };
        // No result at all, unlike "empty", which returns a dictionary without entries, and
        // "unencodable", which returns a default-constructed Value.
        if (command == "nil") return [](const std::optional<Value>&) { return std::optional<Value>(); };
        if (command == "throw")
            return [](const std::optional<Value>&) -> std::optional<Value> { throw std::runtime_error("on purpose"); };
        if (command == "unencodable") return [](const std::optional<Value>&) { return Value(); };
        // 1 << 20 is 1048576, so the result is one mebibyte of bytes that each hold 7.
        if (command == "big") return [](const std::optional<Value>&) { return Value(Bytes(1 << 20, 7)); };
        if (command == "slow") {
            return [](const std::optional<Value>&) -> std::optional<Value> {
                Release& shared = release();
                std::unique_lock lock(shared.mutex);
                // Printed with the lock held and flushed at once, so a reader of the output knows
                // that the command is running before it sends "release".
                std::cout << "slow started" << std::endl;
                // The wait gives up the mutex while it sleeps, which lets the control thread raise
                // the count. The predicate covers both an early release and a spurious wakeup.
                shared.released.wait(lock, [&] { return shared.count > 0; });
                // Each call uses up one permit: with two "slow" commands waiting, one "release"
                // line takes the count from 0 to 1, one command sets it back to 0 and the other
                // sleeps on.
                --shared.count;
                return Value(Dictionary{{"slow", true}});
            };
        }
        return {};
    }

private:
    std::string label_;
    std::optional<double> timeout_;
};

/// The descriptor of the socket that listens at `path`, or -1.
int listeningSocket(const std::string& path) {
    // The listing also shows descriptors that are no sockets, such as the one that reads this
    // directory. For those getsockname fails and the loop moves on.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_un address{};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t flagLength = sizeof listening;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sun_family != AF_UNIX)
            continue;
        // A connection accepted from the listener reports the same local path, so the path alone
        // is not enough; SO_ACCEPTCONN is set only on the socket that listens.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) != 0 || !listening) continue;
        if (path == address.sun_path) return fd;
    }
    return -1;
}

void breakListener(const std::string& label, const std::string& how) {
    const int fd = listeningSocket(localServicePath(label));
    if (fd < 0) return;
    // The descriptor stays open and keeps its number; only the socket behind it stops taking
    // connections.
    if (how == "shutdown") ::shutdown(fd, SHUT_RDWR);
    if (how == "replace") {
        // dup3 swaps the file behind the descriptor in one step, so the number is never free for
        // another thread to take. It also sets close-on-exec on the new descriptor, which a
        // duplicate would not have by itself.
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup3(null, fd, O_CLOEXEC);
        ::close(null);
        // Wake the listener's wait, which still holds the socket, with a connection.
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", localServicePath(label).c_str());
        (void)::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(client);
    }
}

// The clock is borrowed from serve() and is null without --manual-clock; "advance" then changes
// nothing but is still acknowledged.
void readControlLines(ManualClock* clock, const std::string& label) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "advance" && clock) {
            double seconds = 0;
            words >> seconds;
            // Fractions are accepted: "advance 1.5" reads 1.5 seconds and converts them to the
            // clock's own unit.
            clock->advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
        } else if (verb == "break-listener") {
            std::string how;
            words >> how;
            breakListener(label, how);
        } else if (verb == "release") {
            std::lock_guard guard(release().mutex);
            ++release().count;
            release().released.notify_all();
        }
        // Written after the command has taken effect, so a test that waits for "ok release" knows
        // that the permit is counted. Unknown verbs are acknowledged too.
        std::cout << "ok " << verb << std::endl;
    }
}

int serve(const std::vector<std::string>& args) {
    std::optional<double> timeout;
    bool manual = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // An option that lacks its value at the end of the line is ignored, and text that is no
        // number makes stod throw.
        if (args[i] == "--timeout" && i + 1 < args.size()) timeout = std::stod(args[++i]);
        if (args[i] == "--manual-clock") manual = true;
    }
    std::shared_ptr<ManualClock> clock;
    // Declared in the function's scope so that the manual clock stays installed for the whole run.
    // It is in place before the agent starts.
    std::optional<ScopedClock> installed;
    if (manual) {
        clock = std::make_shared<ManualClock>();
        installed.emplace(clock);
    }
    const std::string label = args.empty() ? "" : args[0];
    // Detached because the thread sits in getline until standard input closes; joining it would
    // hold back the agent's exit status.
    std::thread(readControlLines, clock.get(), label).detach();
    return CVHelperAgentRun(std::make_shared<TestDelegate>(label, timeout));
}

// "4,27" gives the groups 4 and 27, and an empty text gives an empty list. An empty item, as in
// "4,,27", makes stoul throw.
std::vector<gid_t> groupList(const std::string& text) {
    std::vector<gid_t> groups;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) groups.push_back(static_cast<gid_t>(std::stoul(item)));
    return groups;
}

// The exit status tells only whether the call could be made: 2 for bad usage or unreadable XML, 3
// when the identity cannot be changed, 4 when no authorization can be made. A command that fails
// still exits with 0, and its code is on standard output.
int call(const std::vector<std::string>& args) {
    if (args.size() < 3) return 2;
    std::optional<uid_t> uid;
    std::optional<gid_t> gid;
    std::vector<gid_t> groups;
    bool authorize = true;
    std::optional<Value> arguments;
    for (std::size_t i = 3; i < args.size(); ++i) {
        const bool more = i + 1 < args.size();
        if (args[i] == "--uid" && more) uid = static_cast<uid_t>(std::stoul(args[++i]));
        if (args[i] == "--gid" && more) gid = static_cast<gid_t>(std::stoul(args[++i]));
        // Takes effect only together with --gid; with --gid alone the list is empty and the
        // supplementary groups are dropped.
        if (args[i] == "--groups" && more) groups = groupList(args[++i]);
        if (args[i] == "--no-auth") authorize = false;
        if (args[i] == "--args" && more) {
            const std::string& xml = args[++i];
            auto value = readPropertyList(std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()));
            if (!value) return 2;
            arguments = *value;
        }
    }
    // Still one thread: the library has started none yet.
    if (gid && (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(*gid, *gid, *gid) != 0)) return 3;
    // Has to follow the group calls, since a process that has given up root may no longer change
    // its groups. Setting the real, effective and saved ids together leaves no way back to the old
    // user.
    if (uid && ::setresuid(*uid, *uid, *uid) != 0) return 3;
    std::optional<Authorization> authorization;
    // Made after the drop, so it is created under the given user rather than the one that started
    // the program.
    if (authorize) {
        auto made = Authorization::create({"com.tarvik.test.echo"});
        if (!made) return 4;
        authorization = *made;
    }
    auto result =
        CVHelperAgentPerformCommand(args[0], args[1], authorization ? &*authorization : nullptr, args[2], arguments);
    std::cout << "code " << (result ? 0 : result.error().code()) << "\n";
    // A success without a result prints the code line alone.
    if (result && *result) {
        auto xml = writePropertyList(**result, PropertyListFormat::Xml);
        if (xml) std::cout.write(reinterpret_cast<const char*>(xml->data()), static_cast<std::streamsize>(xml->size()));
    }
    std::cout.flush();
    return 0;
}

/// Runs twice with a label that cannot be served: the first returns, the second throws.
int reenter(const std::vector<std::string>& args) {
    const std::string label = args.empty() ? "" : args[0];
    std::cout << "run returned " << CVHelperAgentRun(std::make_shared<TestDelegate>(label, std::nullopt)) << std::endl;
    try {
        (void)CVHelperAgentRun(std::make_shared<TestDelegate>(label, std::nullopt));
    } catch (const std::exception& e) {
        // The line appears only when the second run throws, so its absence shows that the run
        // returned.
        std::cout << e.what() << std::endl;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return 2;
    const std::string mode = args.front();
    // The modes count from after the mode word: in "call S D C", S becomes args[0] and C becomes
    // args[2].
    args.erase(args.begin());
    if (mode == "serve") return serve(args);
    if (mode == "call") return call(args);
    if (mode == "reenter") return reenter(args);
    return 2;
}
