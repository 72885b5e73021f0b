#include "support/PythonPeer.h"
#include "support/ChildProgram.h"
#include "support/RawLocalPeer.h"

#include <CorvaneFoundation/Platform/Authorization.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/LocalService.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/System/Helper/CVHelperAgent.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::ChildProgram;
using test::runProgram;
using testing::peerCloses;
using testing::rawConnect;
using testing::rawFrame;
using testing::rawRequestFrame;

const std::string kProgram = std::string(CORVANE_BINARY_DIR) + "/bin/corvane-test-helper-agent";
constexpr const char* kLabel = "com.tarvik.test.helper";
constexpr const char* kSystem = "CVHelperAgentDomainSystem";

std::string xml(const Value& value) {
    auto bytes = writePropertyList(value, PropertyListFormat::Xml);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

/// A scratch product root with the rights table, shared with the children through CORVANE_ROOT.
class HelperAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            if (testing::peerMissingIsFailure()) FAIL() << "the helper's callers change users, which needs root";
            GTEST_SKIP() << "the helper's callers change users, which needs root";
        }
        std::string pattern = (fs::temp_directory_path() / "corvane-helper-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        root_ = pattern;
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        setProductRoot(root_);
        ::setenv("CORVANE_ROOT", root_.c_str(), 1);
        // A helper ends by exiting while its connection threads stand, some of them finished and not
        // yet joined; under the thread sanitizer that is not a fault of the helper's.
        const char* inherited = std::getenv("TSAN_OPTIONS");
        if (!inherited || !std::strstr(inherited, "report_thread_leaks")) {
            const std::string options = std::string(inherited ? inherited : "") + " report_thread_leaks=0";
            ::setenv("TSAN_OPTIONS", options.c_str(), 1);
        }
        const fs::path table = authorizationRightsTablePath();
        fs::create_directories(table.parent_path());
        const Dictionary rights{{"com.tarvik.test.echo", Dictionary{{"groups", Array{4242}}}},
                                {"com.tarvik.test.grouped", Dictionary{{"groups", Array{4242}}}}};
        std::ofstream(table) << xml(Value(rights));
    }
    void TearDown() override {
        helper_.reset();
        if (root_.empty()) return;
        ::unsetenv("CORVANE_ROOT");
        setProductRoot({});
        fs::remove_all(root_);
    }

    /// Starts the helper and waits until it serves.
    void startHelper(std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"serve", kLabel};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        helper_ = std::make_unique<ChildProgram>(kProgram, arguments);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (LocalServiceConnection::connect(kLabel, {})) return;
            ASSERT_TRUE(helper_->isRunning()) << helper_->errors();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "the helper does not serve";
    }

    struct Call {
        std::int64_t code = -1;
        std::string result;
    };
    /// Calls through a client process: the helper program's "call" mode with `options`.
    Call callAs(std::vector<std::string> options) {
        std::vector<std::string> arguments{"call", kLabel, kSystem};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const auto run = runProgram(kProgram, arguments);
        Call call;
        EXPECT_EQ(run.status, 0) << run.output;
        if (run.output.rfind("code ", 0) != 0) return call;
        const auto line = run.output.find('\n');
        call.code = std::stoll(run.output.substr(5, line - 5));
        call.result = run.output.substr(line + 1);
        return call;
    }

    fs::path root_;
    std::unique_ptr<ChildProgram> helper_;
};

TEST_F(HelperAgentTest, ClientProcessesAsRootAndOtherUsersGetTheCodeOfEachRule) {
    startHelper();
    const std::vector<std::string> root{};
    const std::vector<std::string> member{"--uid", "4242", "--gid", "4242"};
    const std::vector<std::string> stranger{"--uid", "4243", "--gid", "4243"};
    const std::vector<std::string> supplementary{"--uid", "4244", "--gid", "4244", "--groups", "4242"};
    const std::string echoed = xml(Value(Dictionary{{"echoed", true}}));
    const struct {
        std::vector<std::string> who;
        std::vector<std::string> call;
        std::int64_t code;
        std::string result;
    } cases[] = {
        {root, {"echo"}, 0, echoed},
        {root, {"echo", "--args", xml(Value(Array{1, "two"}))}, 0, xml(Value(Array{1, "two"}))},
        {root, {"empty"}, 0, xml(Value(Dictionary{}))},
        {root, {"nil"}, CVHelperAgentErrorCommandFailed, ""},
        {root, {"throw"}, CVHelperAgentErrorCommandFailed, ""},
        {root, {"unencodable"}, CVHelperAgentErrorCommandFailed, ""},
        {root, {"noMethod"}, CVHelperAgentErrorCommandFailed, ""},
        {root, {"unlisted"}, CVHelperAgentErrorNotAuthorized, ""},
        {root, {"echo", "--no-auth"}, CVHelperAgentErrorBadRequest, ""},
        {root, {"unknownRight"}, 0, echoed},
        {member, {"echo"}, 0, echoed},
        {member, {"unknownRight"}, CVHelperAgentErrorNotAuthorized, ""},
        {stranger, {"echo"}, CVHelperAgentErrorNotAuthorized, ""},
        {stranger, {"echo", "--no-auth"}, CVHelperAgentErrorBadRequest, ""},
        {supplementary, {"grouped"}, 0, echoed},
        {stranger, {"byPath", "--no-auth"}, 0, echoed},
        {stranger, {"byDigest"}, 0, echoed},
        {stranger, {"either"}, 0, echoed},
        {root, {"otherPath"}, CVHelperAgentErrorNotAuthorized, ""},
        {root, {"badRequirement"}, CVHelperAgentErrorNotAuthorized, ""},
        {stranger, {"both"}, CVHelperAgentErrorNotAuthorized, ""},
        {member, {"both"}, 0, echoed},
    };
    for (const auto& c : cases) {
        std::vector<std::string> options = c.call;
        options.insert(options.end(), c.who.begin(), c.who.end());
        const Call call = callAs(options);
        const std::string what = ::testing::PrintToString(options);
        EXPECT_EQ(call.code, c.code) << what << "\n" << helper_->errors();
        EXPECT_EQ(call.result, c.result) << what;
    }
    EXPECT_TRUE(helper_->waitForError("exception raised while running throw: on purpose"));
}

TEST_F(HelperAgentTest, ThisTestsExecutableMeetsNoRequirementAndAnyWellFormedFormServesRoot) {
    startHelper();
    auto byPath = CVHelperAgentPerformCommand(kLabel, CVHelperAgentDomainSystem, nullptr, "byPath", std::nullopt);
    ASSERT_FALSE(byPath);
    EXPECT_EQ(byPath.error().domain(), CVHelperAgentErrorDomain);
    EXPECT_EQ(byPath.error().code(), CVHelperAgentErrorNotAuthorized);
    // A user-domain call to a helper of root is taken. An invented external form is well formed, and
    // the caller is root, who holds every right.
    const Bytes invented{'C', 'V', 'A', 'U', 'T', 'H', '0', '1', 1,  2,  3,  4,  5,  6,  7,  8,
                         9,   10,  11,  12,  13,  14,  15,  16,  17, 18, 19, 20, 21, 22, 23, 24};
    auto authorization = Authorization::fromExternalForm(invented);
    ASSERT_TRUE(authorization);
    auto echoed = CVHelperAgentPerformCommand(kLabel, CVHelperAgentDomainUser, &*authorization, "echo", Value(7));
    ASSERT_TRUE(echoed) << echoed.error().description();
    EXPECT_EQ(**echoed, Value(7));
}

TEST_F(HelperAgentTest, ClientErrorsFoundBeforeSendingAndWithoutAService) {
    auto domain = CVHelperAgentPerformCommand(kLabel, "CVHelperAgentDomainElsewhere", nullptr, "echo", std::nullopt);
    ASSERT_FALSE(domain);
    EXPECT_EQ(domain.error().code(), CVHelperAgentErrorBadRequest);
    auto arguments = CVHelperAgentPerformCommand(kLabel, kSystem, nullptr, "echo", Value());
    ASSERT_FALSE(arguments);
    EXPECT_EQ(arguments.error().code(), CVHelperAgentErrorBadRequest);
    auto command = CVHelperAgentPerformCommand(kLabel, kSystem, nullptr, "\xff", std::nullopt);
    ASSERT_FALSE(command);
    EXPECT_EQ(command.error().code(), CVHelperAgentErrorBadRequest);
    auto absent = CVHelperAgentPerformCommand(kLabel, kSystem, nullptr, "echo", std::nullopt);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().code(), CVHelperAgentErrorConnection);
    EXPECT_FALSE(absent.error().localizedDescription().empty());
}

/// A fake service in this process answers with replies a helper would never send.
TEST_F(HelperAgentTest, RepliesThatCannotBeReadAreBadRepliesAndCodesPassThrough) {
    Dictionary answer;
    std::mutex mutex;
    auto listener =
        LocalServiceListener::listen(kLabel, [&](const std::shared_ptr<LocalServiceListener::Client>&,
                                                 const Dictionary&, const LocalServiceListener::Reply& reply) {
            std::lock_guard guard(mutex);
            reply(answer);
        });
    ASSERT_TRUE(listener);
    const struct {
        Dictionary reply;
        std::int64_t code;
    } cases[] = {
        {{}, CVHelperAgentErrorBadReply},
        {{{"CVHelperAgentXPCReplyReturnCodeInteger", "0"}}, CVHelperAgentErrorBadReply},
        {{{"CVHelperAgentXPCReplyReturnCodeInteger", 0}, {"CVHelperAgentXPCReplyData", Bytes{1, 2, 3}}},
         CVHelperAgentErrorBadReply},
        {{{"CVHelperAgentXPCReplyReturnCodeInteger", 42123}}, 42123},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard guard(mutex);
            answer = c.reply;
        }
        auto result = CVHelperAgentPerformCommand(kLabel, kSystem, nullptr, "echo", std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code(), c.code) << xml(Value(c.reply));
    }
}

TEST_F(HelperAgentTest, AClientKilledMidCallLeavesTheHelperServingOthers) {
    startHelper();
    ChildProgram client(kProgram, {"call", kLabel, kSystem, "slow"});
    ASSERT_TRUE(helper_->waitForOutput("slow started"));
    client.kill();
    ASSERT_TRUE(client.wait());
    helper_->send("release");
    EXPECT_EQ(callAs({"echo", "--uid", "4242", "--gid", "4242"}).code, 0);
    EXPECT_TRUE(helper_->isRunning());
}

TEST_F(HelperAgentTest, AHelperKilledMidCallEndsTheCallWithAConnectionError) {
    startHelper();
    std::promise<std::optional<Error>> ended;
    const auto authorization = Authorization::create({});
    CVHelperAgentPerformCommandAsync(
        kLabel, kSystem, &*authorization, "slow", std::nullopt,
        [&](std::optional<Value>, std::optional<Error> error) { ended.set_value(error); }, 30);
    ASSERT_TRUE(helper_->waitForOutput("slow started"));
    helper_->kill();
    const auto error = ended.get_future().get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), CVHelperAgentErrorConnection);
}

TEST_F(HelperAgentTest, AnUnansweredCallTimesOutOnTheClock) {
    startHelper();
    auto clock = std::make_shared<ManualClock>();
    ScopedClock installed(clock);
    const auto authorization = Authorization::create({});
    auto call = std::async(std::launch::async, [&] {
        return CVHelperAgentPerformCommand(kLabel, kSystem, &*authorization, "slow", std::nullopt);
    });
    ASSERT_TRUE(helper_->waitForOutput("slow started"));
    clock->advance(std::chrono::seconds(29));
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock->advance(std::chrono::seconds(2));
    auto result = call.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), CVHelperAgentErrorTimeout);
    helper_->send("release");
}

TEST_F(HelperAgentTest, GarbageHugeStalledAndDeafPeersNeitherCrashNorHoldUpOthers) {
    startHelper({"--manual-clock"});
    const std::string path = localServicePath(kLabel);
    const int garbage = rawConnect(path);
    ASSERT_GE(garbage, 0);
    const char junk[] = "\x00\x00\x00\x08not-a-plist";
    ASSERT_GT(::send(garbage, junk, sizeof junk - 1, MSG_NOSIGNAL), 0);
    EXPECT_TRUE(peerCloses(garbage));
    EXPECT_TRUE(helper_->waitForError("unexpected peer event: A frame does not hold a dictionary"));
    const int huge = rawConnect(path);
    const std::uint32_t tooLong = htonl(0xFFFFFFFFu);
    ASSERT_EQ(::send(huge, &tooLong, 4, MSG_NOSIGNAL), 4);
    EXPECT_TRUE(peerCloses(huge));
    EXPECT_TRUE(helper_->waitForError("unexpected peer event: A frame announces 4294967295 bytes, more than 16 MiB"))
        << helper_->errors();

    // A deaf peer asks for a megabyte forty times and reads none of it: the helper's one queue goes on.
    const auto authorization = Authorization::create({});
    const AuthorizationExternalForm form = authorization->externalForm();
    const int deaf = rawConnect(path);
    ASSERT_GE(deaf, 0);
    for (int i = 0; i < 40; ++i) {
        const Bytes frame = rawRequestFrame(
            i, {{"CVHelperAgentXPCRequestCommandString", "big"},
                {"CVHelperAgentXPCRequestAuthorizationExternalFormData", Bytes(form.begin(), form.end())}});
        if (::send(deaf, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) break;
    }
    EXPECT_TRUE(helper_->waitForError("unexpected peer event: The peer does not read what it is sent"));
    EXPECT_EQ(callAs({"echo"}).code, 0);

    // Stalled peers: one announces the largest frame and sends a little of it, one sends nothing.
    const int stalledFrame = rawConnect(path);
    const std::uint32_t largest = htonl(kLocalServiceMaximumFrame);
    ASSERT_EQ(::send(stalledFrame, &largest, 4, MSG_NOSIGNAL), 4);
    ASSERT_EQ(::send(stalledFrame, "bplist00", 8, MSG_NOSIGNAL), 8);
    const int silent = rawConnect(path);
    ASSERT_GE(silent, 0);
    // A well-framed message that is no request gets no answer and is logged.
    auto connection = LocalServiceConnection::connect(kLabel, {});
    ASSERT_TRUE(connection);
    (*connection)->sendRequest({{"CVHelperAgentXPCRequestCommandString", 42}}, [](Result<Dictionary>) {});
    EXPECT_TRUE(helper_->waitForError("error deserializing request: 42000"));

    EXPECT_EQ(callAs({"echo"}).code, 0);
    EXPECT_EQ(callAs({"echo", "--uid", "4242", "--gid", "4242"}).code, 0);
    // The peer that left its frame unfinished is let go on the helper's clock.
    helper_->send("advance 31");
    EXPECT_TRUE(peerCloses(stalledFrame));
    EXPECT_TRUE(helper_->waitForError("unexpected peer event: The peer left a frame unfinished"));
    EXPECT_TRUE(helper_->isRunning());
    for (const int fd : {garbage, huge, deaf, stalledFrame, silent}) ::close(fd);
}

TEST_F(HelperAgentTest, AListenerThatFailsEndsTheHelperWithStatusOne) {
    const struct {
        const char* how;
        const char* logged;
    } cases[] = {
        {"shutdown", "unexpected connection event: The listening socket was shut down"},
        {"replace", "unexpected connection error: accept: Socket operation on non-socket"},
    };
    for (const auto& c : cases) {
        startHelper();
        helper_->send(std::string("break-listener ") + c.how);
        const auto status = helper_->wait();
        ASSERT_TRUE(status) << c.how;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << c.how;
        EXPECT_NE(helper_->errors().find(c.logged), std::string::npos) << helper_->errors();
        helper_.reset();
    }
}

TEST_F(HelperAgentTest, IdleHelpersExitAfterTheirIdleTimeOnTheClock) {
    const struct {
        std::vector<std::string> options;
        int before, after;  // seconds advanced: still serving, then exited
    } cases[] = {{{"--timeout", "5"}, 14, 2}, {{"--timeout", "40"}, 39, 2}, {{}, 119, 2}};
    for (const auto& c : cases) {
        std::vector<std::string> options{"--manual-clock"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        startHelper(options);
        ASSERT_EQ(callAs({"echo"}).code, 0);
        helper_->send("advance " + std::to_string(c.before));
        ASSERT_TRUE(helper_->waitForOutput("ok advance"));
        ASSERT_EQ(callAs({"echo"}).code, 0) << "exited early";
        helper_->send("advance " + std::to_string(c.before + c.after));
        const auto status = helper_->wait();
        ASSERT_TRUE(status) << helper_->output() << helper_->errors();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        EXPECT_NE(helper_->errors().find("idle timer triggered, exiting"), std::string::npos);
        helper_.reset();
    }
}

TEST_F(HelperAgentTest, EndlessIdleTimesAndTimeOutsWaitInsteadOfEndingAtOnce) {
    startHelper({"--timeout", "inf"});
    std::promise<std::optional<Error>> ended;
    const auto authorization = Authorization::create({});
    CVHelperAgentPerformCommandAsync(
        kLabel, kSystem, &*authorization, "echo", std::nullopt,
        [&](std::optional<Value>, std::optional<Error> error) { ended.set_value(error); },
        std::numeric_limits<double>::infinity());
    const auto error = ended.get_future().get();
    EXPECT_FALSE(error) << error->description();
    EXPECT_TRUE(helper_->isRunning());
}

TEST_F(HelperAgentTest, AHelperWithoutALabelOrASocketDoesNotServe) {
    ChildProgram unlabelled(kProgram, {"serve", ""});
    const auto status = unlabelled.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    EXPECT_NE(unlabelled.errors().find("error determining service label"), std::string::npos);

    ChildProgram twice(kProgram, {"reenter", "not/a/label"});
    ASSERT_TRUE(twice.wait());
    EXPECT_NE(twice.output().find("run returned 42001"), std::string::npos) << twice.output();
    EXPECT_NE(twice.output().find("CVHelperAgentRun is not re-entrant"), std::string::npos) << twice.output();
}

}  // namespace
}  // namespace corvane
