/*
 * Exercises request and reply messaging over a Unix socket, from the reader that cuts a byte
 * stream into messages up to whole listeners and connections. Tests start a listener below a
 * temporary product root and reach it through LocalServiceConnection, or through a raw descriptor
 * when they need malformed, partial or unread data. Callbacks run while the test thread waits, so
 * results cross over in promises, atomics or fields under a mutex, and waits have a time limit.
 * Time-outs are driven by a manual clock, which must be installed before the connection whose
 * stall it measures.
 */
#include "Platform/LocalServiceFrames.h"

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/DispatchQueue.h>
#include <CorvaneFoundation/Platform/LocalService.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>

#include "support/PythonPeer.h"
#include "support/RawLocalPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::peerCloses;
using testing::rawConnect;
using testing::rawFrame;
using testing::rawRequestFrame;

// Listeners and the fixture's path_ both derive from this name, so a raw peer that opens path_
// reaches the same socket as a regular connection.
constexpr std::string_view kService = "com.corvane.test.echo";

// Turns a hang into an exception after 20 seconds, which fails the test instead of blocking the
// run. The call to get() uses the future up, so each future can be awaited once.
template <class T>
T await(std::future<T>& future) {
    if (future.wait_for(20s) != std::future_status::ready) throw std::runtime_error("timed out");
    return future.get();
}

// Gives back a listening socket that the caller must close and accept from, or -1 if binding or
// listening fails. It makes system calls and allocates nothing, which the forked child further
// down relies on.
int rawListen(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds into a zeroed structure, so the path
    // always ends in a zero byte.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// MSG_NOSIGNAL makes a send to a closed peer return an error, where SIGPIPE would end the whole
// test process. A failed assertion leaves only this helper, not the calling test.
void sendAll(int fd, const Bytes& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Gives each test a product root of its own, so that socket files from different tests cannot
// meet.
class LocalServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-local-XXXXXX").string();
        // mkdtemp writes the final name into the string, which is why root_ is assigned only after
        // it.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setProductRoot(root_);
        // The path depends on the product root, so it must be computed after the root has been
        // set.
        path_ = localServicePath(kService);
    }
    void TearDown() override {
        setProductRoot({});
        fs::remove_all(root_);
    }

    /// A listener that answers every request with {"echo" = body, "uid" = the peer's uid}.
    std::unique_ptr<LocalServiceListener> echoListener() {
        auto listener = LocalServiceListener::listen(
            kService, [](const std::shared_ptr<LocalServiceListener::Client>& client, const Dictionary& body,
                         const LocalServiceListener::Reply& reply) {
                // The uid comes from what the listener knows of the connection, not from anything
                // the client put in the body.
                reply({{"echo", Value(body)}, {"uid", Value(static_cast<std::int64_t>(client->peer().uid))}});
            });
        EXPECT_TRUE(listener) << listener.error().description();
        return listener ? std::move(*listener) : nullptr;
    }

    std::shared_ptr<LocalServiceConnection> connect(LocalServiceConnection::Options options = {}) {
        auto connection = LocalServiceConnection::connect(kService, std::move(options));
        EXPECT_TRUE(connection) << connection.error().description();
        return connection ? *connection : nullptr;
    }

    // Turns the callback into a future. The promise is shared because it cannot be copied and has
    // to outlive this function. A second call of the callback would throw from set_value, so each
    // request must be answered or failed once.
    static std::future<Result<Dictionary>> request(LocalServiceConnection& connection, Dictionary body) {
        auto promise = std::make_shared<std::promise<Result<Dictionary>>>();
        auto future = promise->get_future();
        connection.sendRequest(std::move(body), [promise](Result<Dictionary> reply) { promise->set_value(reply); });
        return future;
    }

    fs::path root_;
    std::string path_;
};

TEST_F(LocalServiceTest, RoundTripWithPeerCredentialsModesAndCloseOnExec) {
    auto listener = echoListener();
    auto connection = connect();
    ASSERT_TRUE(connection);
    // Both ends live in this process, so the peer's process and user must be our own.
    EXPECT_EQ(connection->peer().pid, ::getpid());
    EXPECT_EQ(connection->peer().uid, ::getuid());

    auto future = request(*connection, {{"command", "ping"}, {"n", 7}});
    const Result<Dictionary> reply = await(future);
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_EQ(Value(*reply), Value(Dictionary{{"echo", Value(Dictionary{{"command", "ping"}, {"n", 7}})},
                                              {"uid", static_cast<std::int64_t>(::getuid())}}));

    struct stat socketStat {};
    struct stat folderStat {};
    ASSERT_EQ(::stat(path_.c_str(), &socketStat), 0);
    ASSERT_EQ(::stat(fs::path(path_).parent_path().c_str(), &folderStat), 0);
    EXPECT_TRUE(S_ISSOCK(socketStat.st_mode));
    // Every user may connect to the socket, while the folder's 0755 keeps others from replacing
    // it. The mask 07777 covers the set-id and sticky bits too, so none of those may be set.
    EXPECT_EQ(socketStat.st_mode & 07777, 0666u);
    EXPECT_EQ(folderStat.st_mode & 07777, 0755u);

    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        // Only sockets and process descriptors are examined. A link that can no longer be read,
        // such as one for a descriptor just closed, gives an empty target and is skipped.
        if (target.rfind("socket:", 0) != 0 && target != "anon_inode:[pidfd]") continue;
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }

    listener.reset();
    // Destroying the listener must remove its socket file. symlink_status looks at the name
    // itself, so a dangling link would also count as left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
}

TEST_F(LocalServiceTest, BothEndsKnowThePeersGroupsAndProcessFromTheConnection) {
    // Declared before the listener, so it outlives the handler that refers to it. It can be set
    // once, which is enough for the single request sent here.
    std::promise<LocalServicePeer> seen;
    auto listener =
        LocalServiceListener::listen(kService, [&seen](const std::shared_ptr<LocalServiceListener::Client>& client,
                                                       const Dictionary&, const LocalServiceListener::Reply& reply) {
            seen.set_value(client->peer());
            reply({});
        });
    ASSERT_TRUE(listener);
    auto connection = connect();
    ASSERT_TRUE(connection);
    auto answered = request(*connection, {});
    ASSERT_TRUE(await(answered));
    const LocalServicePeer peer = seen.get_future().get();

    // The first call only returns the number of groups; the second fills the list and may return
    // fewer, hence the second resize.
    std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
    groups.resize(static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
    EXPECT_EQ(peer.groups, groups);
    const auto self = fs::read_symlink("/proc/self/exe").string();
    // Each side's view of the other must lead to the same running executable, since both are this
    // process.
    for (const auto& process : {peer.process, connection->peer().process}) {
        ASSERT_TRUE(process);
        EXPECT_TRUE(process->isRunning());
        auto executable = process->executable();
        ASSERT_TRUE(executable) << executable.error().description();
        EXPECT_EQ(executable->path, self);
        // The digest is held as 32 raw bytes, not as 64 hexadecimal characters.
        EXPECT_EQ(executable->sha256.size(), 32u);
    }
}

TEST_F(LocalServiceTest, EventsArriveInOrderBeforeTheReplyThatFollowsThem) {
    auto listener =
        LocalServiceListener::listen(kService, [](const std::shared_ptr<LocalServiceListener::Client>& client,
                                                  const Dictionary& body, const LocalServiceListener::Reply& reply) {
            // The events are sent before the reply on the same connection, so the client has to
            // see them in that order.
            for (int i = 0; i < 3; ++i) EXPECT_TRUE(client->sendEvent({{"n", i}}));
            reply(body);
        });
    ASSERT_TRUE(listener);
    // The mutex and list are declared before the connection because its callbacks hold references
    // to them and must not outlive them.
    std::mutex mutex;
    std::vector<Value> seen;
    auto connection = connect({.onEvent = [&](const Dictionary& event) {
        std::lock_guard guard(mutex);
        seen.emplace_back(event);
    }});
    auto promise = std::make_shared<std::promise<void>>();
    auto done = promise->get_future();
    connection->sendRequest({{"x", 1}}, [&, promise](const Result<Dictionary>& reply) {
        EXPECT_TRUE(reply);
        std::lock_guard guard(mutex);
        // The reply goes into the same list as the events, which makes their relative order
        // visible in one comparison.
        seen.emplace_back("reply");
        promise->set_value();
    });
    await(done);
    std::lock_guard guard(mutex);
    EXPECT_EQ(Value(Array(seen)),
              Value(Array{Dictionary{{"n", 0}}, Dictionary{{"n", 1}}, Dictionary{{"n", 2}}, "reply"}));
}

TEST_F(LocalServiceTest, ManyConcurrentRequestsAnsweredOutOfOrderAllArrive) {
    // Replies come from the global queue, in whatever order its threads run them.
    auto listener =
        LocalServiceListener::listen(kService, [](const std::shared_ptr<LocalServiceListener::Client>&,
                                                  const Dictionary& body, LocalServiceListener::Reply reply) {
            globalQueue()->async([body, reply = std::move(reply)] { reply(body); });
        });
    ASSERT_TRUE(listener);
    auto connection = connect();
    // Eight threads with 100 requests each make 800 in flight or answered over one shared
    // connection.
    constexpr int kThreads = 8;
    constexpr int kEach = 100;
    std::atomic<int> matched{0};
    std::atomic<int> answered{0};
    std::promise<void> allDone;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Gives each request a number of its own: thread 3 at step 7 sends 307. A reply
                // delivered to the wrong callback would therefore show as a mismatch.
                const std::int64_t n = t * kEach + i;
                connection->sendRequest({{"n", n}}, [&, n](const Result<Dictionary>& reply) {
                    if (reply && reply->find("n") != reply->end() && reply->at("n") == Value(n)) ++matched;
                    // The increment is atomic, so exactly one callback sees 800 and sets the
                    // promise. Failed or mismatched replies are counted here too, so they fail the
                    // final comparison instead of leaving the test waiting.
                    if (++answered == kThreads * kEach) allDone.set_value();
                });
            }
        });
    }
    for (auto& sender : senders) sender.join();
    // Taking the future after the promise may already have been set is allowed; the value is kept.
    auto done = allDone.get_future();
    await(done);
    EXPECT_EQ(matched.load(), kThreads * kEach);
}

TEST_F(LocalServiceTest, ListenerEndsAConnectionWhoseFrameCannotBeRead) {
    std::atomic<int> requests{0};
    std::atomic<int> closed{0};
    auto listener = LocalServiceListener::listen(
        kService,
        [&](const std::shared_ptr<LocalServiceListener::Client>&, const Dictionary&,
            const LocalServiceListener::Reply& reply) {
            ++requests;
            reply({});
        },
        [&](const std::shared_ptr<LocalServiceListener::Client>&, const std::optional<Error>&) { ++closed; });
    ASSERT_TRUE(listener);

    // The cases go from a bad length, through bytes that are no property list, to well-formed
    // values that are no valid request. rawFrame takes the length separately, so the announced
    // size need not agree with the bytes that follow.
    const struct {
        const char* name;
        Bytes frame;
    } cases[] = {
        {"garbage body", rawFrame(5, Bytes{'h', 'e', 'l', 'l', 'o'})},
        {"oversized length", rawFrame(kLocalServiceMaximumFrame + 1, Bytes(64, 0))},
        {"zero length", rawFrame(0, {})},
        {"not a dictionary", rawFrame(Value(Array{1, 2}))},
        {"request without id", rawFrame(Value(Dictionary{{"kind", "request"}, {"body", Dictionary{}}}))},
        {"body not a dictionary", rawFrame(Value(Dictionary{{"kind", "request"}, {"id", 1}, {"body", 3}}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a fresh connection, because the listener ends the one that carried the
        // bad frame.
        const int fd = rawConnect(path_);
        ASSERT_GE(fd, 0);
        sendAll(fd, c.frame);
        EXPECT_TRUE(peerCloses(fd));
        ::close(fd);
    }
    // None of the frames may reach the request handler, not even those that parse as dictionaries.
    EXPECT_EQ(requests.load(), 0);

    // The listener still serves well-formed peers.
    auto connection = connect();
    auto future = request(*connection, {{"ok", true}});
    EXPECT_TRUE(await(future));
}

TEST_F(LocalServiceTest, ClientEndsWhenTheListenerSendsAnUnreadableFrame) {
    // No real listener runs here to create the folder, so the raw socket needs it made first.
    fs::create_directories(fs::path(path_).parent_path());
    const int listenFd = rawListen(path_);
    ASSERT_GE(listenFd, 0);
    std::promise<void> interrupted;
    // The connection succeeds before accept4 is called, because the kernel queues it in the
    // socket's backlog.
    auto connection = connect({.onInterruption = [&](const Error&) { interrupted.set_value(); }});
    ASSERT_TRUE(connection);
    auto future = request(*connection, {{"a", 1}});
    const int served = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(served, 0);
    // The announced length is the largest a 32-bit field can hold, beyond what a frame may have.
    // The client must give up on the length alone, since only 16 bytes follow.
    sendAll(served, rawFrame(0xffffffffu, Bytes(16, 1)));
    const Result<Dictionary> reply = await(future);
    ASSERT_FALSE(reply);
    // The pending request fails with the interruption code, so callers see a broken stream in the
    // same way as a listener that went away.
    EXPECT_EQ(reply.error().domain(), kCocoaErrorDomain);
    EXPECT_EQ(reply.error().code(), kLocalServiceInterruptedCode);
    auto wasInterrupted = interrupted.get_future();
    await(wasInterrupted);
    EXPECT_FALSE(connection->isConnected());
    ::close(served);
    ::close(listenFd);
}

TEST_F(LocalServiceTest, ListenerThatGoesAwayMidRequestInterruptsWhatIsInFlight) {
    std::promise<void> received;
    // Keeping the reply object leaves the request open; if it were destroyed, the request would
    // count as answered.
    std::vector<LocalServiceListener::Reply> unanswered;
    auto listener = LocalServiceListener::listen(kService, [&](const std::shared_ptr<LocalServiceListener::Client>&,
                                                               const Dictionary&, LocalServiceListener::Reply reply) {
        unanswered.push_back(std::move(reply));
        received.set_value();
    });
    ASSERT_TRUE(listener);
    std::atomic<int> interruptions{0};
    auto connection = connect({.onInterruption = [&](const Error&) { ++interruptions; }});
    auto future = request(*connection, {{"slow", true}});
    auto arrived = received.get_future();
    // Waits until the handler holds the request, so that the listener really disappears with a
    // request in flight.
    await(arrived);
    listener->reset();
    const Result<Dictionary> reply = await(future);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().domain(), kCocoaErrorDomain);
    EXPECT_EQ(reply.error().code(), kLocalServiceInterruptedCode);
    unanswered.front()({{"late", true}});  // the connection is gone: harmless

    // A request after the end fails the same way, and so does connecting again.
    auto after = request(*connection, {});
    EXPECT_EQ(await(after).error().code(), kLocalServiceInterruptedCode);
    // The later request fails through its own callback and does not raise a second interruption.
    EXPECT_EQ(interruptions.load(), 1);
    EXPECT_FALSE(LocalServiceConnection::connect(kService, {}));
}

TEST_F(LocalServiceTest, StaleSocketIsReplacedButALiveListenerIsNot) {
    fs::create_directories(fs::path(path_).parent_path());
    ::close(rawListen(path_));  // bound, then abandoned
    // The abandoned socket file still exists but nothing listens on it, so the new listener has to
    // take over the path.
    auto first = echoListener();
    ASSERT_TRUE(first);
    auto second = LocalServiceListener::listen(kService, [](auto&&...) {});
    // This time something does listen, so the path must be left alone and the attempt reported as
    // an address in use.
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code(), EADDRINUSE);
    auto connection = connect();
    auto future = request(*connection, {});
    // Proves that the refused attempt did not remove or replace the first listener's socket.
    EXPECT_TRUE(await(future));
}

TEST_F(LocalServiceTest, ListenerOfAnotherUserIsRefusedBeforeAnythingIsSent) {
    // Changing to another user and giving away the folder both need root, so other users skip or
    // fail here as peerMissingIsFailure decides.
    if (::getuid() != 0) {
        if (testing::peerMissingIsFailure()) FAIL() << "needs root to make a listener of another user";
        GTEST_SKIP() << "needs root to make a listener of another user";
    }
    constexpr uid_t kNobody = 65534;
    const fs::path folder = fs::path(path_).parent_path();
    fs::create_directories(folder);
    // mkdtemp makes a folder that only its owner can enter. The execute bits let the child pass
    // through it after it has changed user, and owning the inner folder lets it create the socket
    // there.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);

    // The first pipe tells the parent that the child is listening; the second keeps the child
    // alive until the parent closes its end.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls here: the parent has threads. The raw calls change this thread alone,
        // which is the whole child.
        ::close(ready[0]);
        ::close(release[1]);
        // The group has to change first, because the process loses the right to change it once it
        // is no longer root.
        if (::syscall(SYS_setgid, kNobody) != 0 || ::syscall(SYS_setuid, kNobody) != 0) ::_exit(1);
        const int fd = rawListen(path_);
        const char sign = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &sign, 1);
        char ignored;
        (void)!::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char sign = 0;
    // If the child exits early, the read returns 0 instead of blocking, because the parent has
    // already closed its own copy of the write end.
    ASSERT_EQ(::read(ready[0], &sign, 1), 1);
    ASSERT_EQ(sign, 'y');

    // Default options require a privileged listener, so one running as uid 65534 is refused with
    // EPERM even though the socket accepts connections.
    auto refused = LocalServiceConnection::connect(kService, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), EPERM);
    // Shows that the refusal came from the option alone: the same listener is accepted without it
    // and reports the other user's uid.
    auto allowed = LocalServiceConnection::connect(kService, {.requirePrivilegedListener = false});
    ASSERT_TRUE(allowed);
    EXPECT_EQ((*allowed)->peer().uid, kNobody);
    allowed->reset();

    ::close(release[1]);
    ::close(ready[0]);
    int status = 0;
    // Closing the release pipe ends the child's read with end of file, after which it exits with
    // 0. Waiting here also keeps it from remaining as a zombie.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

/// Bytes of this process in memory.
std::size_t residentBytes() {
    // The first two fields are the total and the resident size, both counted in pages, so the
    // second is multiplied by the page size. An unreadable file gives 0.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(LocalServiceFrameReaderTest, MessagesComeOutWhicheverWayTheBytesArrive) {
    const std::vector<Bytes> frames{rawRequestFrame(1, {{"a", 1}}), rawRequestFrame(2),
                                    rawFrame(Value(Dictionary{{"kind", "event"}, {"body", Dictionary{}}}))};
    const Bytes stream = joined({frames[0], frames[1], frames[2]});
    const std::size_t firstEnds = frames[0].size();
    // Steps of one byte and of five split lengths and bodies at many points, while the last step
    // delivers all three frames at once.
    for (const std::size_t step : {std::size_t{1}, std::size_t{5}, stream.size()}) {
        LocalServiceFrameReader reader;
        // Events carry no id and are noted as 0, so the expected list is 1, 2, 0.
        std::vector<std::int64_t> ids;
        for (std::size_t at = 0; at < stream.size(); at += step) {
            const std::size_t taken = std::min(step, stream.size() - at);
            reader.append(std::span(stream).subspan(at, taken));
            while (auto envelope = reader.next()) ids.push_back(envelope->kind == "event" ? 0 : envelope->id);
            // Within the first frame the reader must report an unfinished frame after each piece
            // except the one that ends exactly on the boundary. Later pieces are left out, since
            // only the first boundary is computed.
            if (at + taken <= firstEnds) {
                EXPECT_EQ(reader.inFrame(), at + taken < firstEnds) << step;
            }
        }
        EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 0})) << step;
        EXPECT_FALSE(reader.inFrame());
        EXPECT_FALSE(reader.failure());
    }
}

TEST(LocalServiceFrameReaderTest, AStreamThatIsNoneOfMessagesFailsForGood) {
    const struct {
        const char* name;
        Bytes stream;
    } cases[] = {
        {"zero length", rawFrame(0, {})},
        {"oversized length", rawFrame(kLocalServiceMaximumFrame + 1, {})},
        {"garbage body", rawFrame(5, Bytes{'h', 'e', 'l', 'l', 'o'})},
        {"not a dictionary", rawFrame(Value(Array{1}))},
        {"reply without id", rawFrame(Value(Dictionary{{"kind", "reply"}, {"body", Dictionary{}}}))},
        {"unknown kind", rawFrame(Value(Dictionary{{"kind", "other"}, {"id", 1}, {"body", Dictionary{}}}))},
    };
    for (const auto& c : cases) {
        LocalServiceFrameReader reader;
        reader.append(c.stream);
        EXPECT_FALSE(reader.next()) << c.name;
        EXPECT_TRUE(reader.failure()) << c.name;
        // After a bad frame there is no telling where the next one starts, so even a well-formed
        // frame must be refused from then on.
        reader.append(rawRequestFrame(1));
        EXPECT_FALSE(reader.next()) << c.name;
        // A failed reader does not count as being inside a frame, which keeps failure apart from a
        // frame that is merely unfinished.
        EXPECT_FALSE(reader.inFrame()) << c.name;
    }
}

/// A listener whose handler keeps the replies for the test to give, and records who was dropped why.
class HeldRepliesTest : public LocalServiceTest {
protected:
    void SetUp() override {
        // The base class must run first, because listening needs the temporary product root.
        LocalServiceTest::SetUp();
        auto listener = LocalServiceListener::listen(
            kService,
            [this](const std::shared_ptr<LocalServiceListener::Client>&, const Dictionary& body,
                   LocalServiceListener::Reply reply) {
                std::lock_guard guard(mutex_);
                // Tested before the new reply is stored, so it turns true only when a request
                // arrives while the full allowance is already held.
                if (held_.size() >= kLocalServiceMaximumOutstandingRequests) overrun_ = true;
                // A request with "now" in its body is echoed at once, which lets a test have
                // ordinary replies next to held ones.
                if (body.count("now")) {
                    reply(body);
                } else {
                    held_.push_back(std::move(reply));
                }
                // Counted after the reply was given or stored, so a test that sees the new count
                // knows this step is done.
                ++requests_;
                changed_.notify_all();
            },
            [this](const std::shared_ptr<LocalServiceListener::Client>&, const std::optional<Error>& reason) {
                std::lock_guard guard(mutex_);
                // A connection that ended without an error is noted as "closed"; otherwise the
                // text of the error is kept.
                reasons_.push_back(reason ? reason->localizedDescription() : std::string("closed"));
                changed_.notify_all();
            });
        ASSERT_TRUE(listener);
        listener_ = std::move(*listener);
    }
    void TearDown() override {
        // The listener goes first, since its handler uses the fields of this fixture. Dropping the
        // held replies earlier would free allowance and could let new requests in while the list
        // is being cleared without the lock.
        listener_.reset();
        held_.clear();
        LocalServiceTest::TearDown();
    }

    // The predicate runs with mutex_ held, so it can read the fields directly and must not lock
    // the mutex itself. The result is false if it has not come true within 20 seconds.
    template <class Predicate>
    bool waitFor(Predicate done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return done(); });
    }

    // Guards the held replies, reasons, request count and overrun flag, which the listener's
    // callbacks change.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<LocalServiceListener::Reply> held_;
    std::vector<std::string> reasons_;
    std::size_t requests_ = 0;
    bool overrun_ = false;
    std::unique_ptr<LocalServiceListener> listener_;
};

TEST_F(HeldRepliesTest, APeersUnansweredRequestsAreBoundedAndAnAbandonedReplyCountsAsAnswered) {
    const int fd = rawConnect(path_);
    ASSERT_GE(fd, 0);
    // Sends 36 requests more than one peer may have open, so that many have to wait until earlier
    // ones are settled.
    constexpr std::size_t kSent = kLocalServiceMaximumOutstandingRequests + 36;
    Bytes all;
    for (std::size_t i = 0; i < kSent; ++i) all = joined({all, rawRequestFrame(static_cast<std::int64_t>(i))});
    sendAll(fd, all);
    ASSERT_TRUE(waitFor([&] { return held_.size() == kLocalServiceMaximumOutstandingRequests; }));
    std::vector<LocalServiceListener::Reply> first;
    {
        std::lock_guard guard(mutex_);
        // Moves the replies out under the lock and gives them afterwards without it, because each
        // freed place can bring another request into the handler, which needs the same mutex.
        first.swap(held_);
    }
    // Half are answered, half dropped unanswered; both free the peer's allowance.
    for (std::size_t i = 0; i < first.size(); i += 2) first[i]({{"answered", true}});
    // Destroys the odd-numbered replies that were never called. If these did not free their
    // places, the 36 waiting requests could stall.
    first.clear();
    // Every request arrives in the end, and the flag checked next shows that the limit was never
    // passed on the way.
    ASSERT_TRUE(waitFor([&] { return requests_ == kSent; }));
    EXPECT_FALSE(overrun_);
    ::close(fd);
}

TEST_F(HeldRepliesTest, APeerThatStopsReadingIsDroppedWithoutHoldingUpItsRepliers) {
    const Bytes megabyte(1 << 20, 7);
    const int fd = rawConnect(path_);
    ASSERT_GE(fd, 0);
    // The peer is dropped part way, and what it sends after that is refused.
    for (int i = 0; i < 20; ++i) {
        // Each request of about one megabyte is echoed, and this peer reads none of it, so unread
        // replies pile up on the listener's side.
        const Bytes frame = rawRequestFrame(i, {{"now", true}, {"data", megabyte}});
        // A failed or short send is expected once the peer has been dropped, so it ends the loop
        // without failing the test.
        if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) break;
    }
    // Every reply returned at once (or the handler would not have been called again): the peer is
    // dropped once what it leaves unread passes a largest frame.
    ASSERT_TRUE(waitFor([&] { return !reasons_.empty(); }));
    EXPECT_EQ(reasons_.front(), "The peer does not read what it is sent");

    // A peer that leaves less unread, but for the whole stall time-out, is dropped too.
    auto clock = std::make_shared<ManualClock>();
    ScopedClock installed(clock);
    // The number of requests the first peer got through is not fixed, so the next wait counts from
    // here.
    const std::size_t before = requests_;
    const int slow = rawConnect(path_);
    ASSERT_GE(slow, 0);
    // The echo is a reply of about 4 MiB (4 << 20 is 4,194,304 bytes of data) that stays unread.
    sendAll(slow, rawRequestFrame(1, {{"now", true}, {"data", Bytes(4 << 20, 1)}}));
    // The count rises only after the reply was handed over, so the clock does not move before
    // there is something to stall on.
    ASSERT_TRUE(waitFor([&] { return requests_ == before + 1; }));
    // The two steps add up to one second more than the time-out, and the first alone stays one
    // second short of it.
    clock->advance(kLocalServiceStallTimeout - 1s);
    clock->advance(2s);
    ASSERT_TRUE(waitFor([&] { return reasons_.size() == 2; }));
    EXPECT_EQ(reasons_.back(), "The peer does not read its replies");
    ::close(fd);
    ::close(slow);
}

TEST_F(HeldRepliesTest, APartialFrameThatStallsIsClosedOnTheClockAndAllocatesOnlyWhatArrived) {
    auto clock = std::make_shared<ManualClock>();
    ScopedClock installed(clock);
    const std::size_t before = residentBytes();
    // Each peer announces a largest frame, sends eight bytes of it, and then nothing.
    const std::uint32_t largest = htonl(kLocalServiceMaximumFrame);
    Bytes announced(4);
    std::memcpy(announced.data(), &largest, 4);
    const Bytes partial = joined({announced, Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'}});
    std::vector<int> stalled;
    constexpr std::size_t kPeers = 24;
    for (std::size_t i = 0; i < kPeers; ++i) {
        stalled.push_back(rawConnect(path_));
        ASSERT_GE(stalled.back(), 0);
        // The complete request ahead of the partial frame makes the listener's progress visible:
        // once it is counted, that connection is being read.
        sendAll(stalled.back(), joined({rawRequestFrame(1, {{"now", true}}), partial}));
    }
    ASSERT_TRUE(waitFor([&] { return requests_ == kPeers; }));
    // Reserving the announced size at once would take 24 times the largest frame. Growth must stay
    // below 128 MiB for all peers together.
    EXPECT_LT(residentBytes(), before + 128 * (std::size_t{1} << 20));

    clock->advance(kLocalServiceStallTimeout - 1s);
    std::uint8_t byte = 0;
    for (const int fd : stalled) {
        // The reply to the whole request came; the connection is still open.
        ASSERT_GT(::recv(fd, &byte, 1, 0), 0);
    }
    // Brings the total to one second past the time-out, so every stalled peer must now be closed.
    clock->advance(2s);
    for (const int fd : stalled) {
        EXPECT_TRUE(peerCloses(fd));
        ::close(fd);
    }
    // Closing the socket and reporting the reason are separate events, so the reasons are awaited
    // before one is read.
    ASSERT_TRUE(waitFor([&] { return reasons_.size() == kPeers; }));
    EXPECT_EQ(reasons_.front(), "The peer left a frame unfinished");
}

TEST_F(HeldRepliesTest, ConnectionsOfOneUserAreCappedAndASlotFreesWhenOneCloses) {
    std::vector<int> open;
    for (std::size_t i = 0; i < kLocalServiceMaximumConnectionsPerUser; ++i) {
        open.push_back(rawConnect(path_));
        ASSERT_GE(open.back(), 0);
    }
    // The raw connect still succeeds, because the kernel completes it; the refusal shows only when
    // the listener closes the connection.
    const int refused = rawConnect(path_);
    ASSERT_GE(refused, 0);
    EXPECT_TRUE(peerCloses(refused));
    ::close(refused);

    // A connection opened before the limit was reached keeps working after another one was turned
    // away.
    sendAll(open.front(), rawRequestFrame(1, {{"now", true}}));
    ASSERT_TRUE(waitFor([&] { return requests_ == 1; }));
    ::close(open.front());
    // Waits until the listener has noticed the close, because a new connection made earlier could
    // still meet the full count.
    ASSERT_TRUE(waitFor([&] { return reasons_.size() == 1; }));
    EXPECT_EQ(reasons_.front(), "closed");
    auto connection = connect();
    ASSERT_TRUE(connection);
    auto future = request(*connection, {{"now", true}});
    EXPECT_TRUE(await(future));
    // Starts at 1, since the first descriptor was closed above and its number may by now belong to
    // something else.
    for (std::size_t i = 1; i < open.size(); ++i) ::close(open[i]);
}

}  // namespace
}  // namespace corvane
