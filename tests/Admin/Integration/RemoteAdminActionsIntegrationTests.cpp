// Admin actions over the real remote transport, against the stand-in daemon over TLS on loopback.

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/Admin/Actions/CVMergedAdminAction.h>
#include <CorvaneFoundation/Admin/Actions/CVStatusCheckingAdminAction.h>
#include <CorvaneFoundation/CVActions/CVActionChildFailure.h>
#include <CorvaneFoundation/CVActions/CVActionPool.h>
#include <CorvaneFoundation/Categories/CVObject.h>
#include <CorvaneFoundation/Categories/PropertyListBridge.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include "Admin/Integration/AdminIntegrationSupport.h"

#include <algorithm>
#include <atomic>
#include <map>

namespace corvane::integration {
namespace {

using namespace std::chrono_literals;
using test::StandInReply;
using test::StandInRequest;

const Dictionary kGetState{{"command", "getState"}};

std::string commandOf(const StandInRequest& request) {
    const auto command = request.request.find("command");
    return command != request.request.end() && command->second.string() ? *command->second.string() : "";
}

/// A model record that a request may carry: the plain serialisation cannot hold it.
class CVIntegrationNote final : public CVObjectOf<CVIntegrationNote> {
public:
    static constexpr const char* kClassName = "CVIntegrationNote";
    static void declareProperties(CVObjectClassBuilder<CVIntegrationNote>& b) {
        b.property("text", &CVIntegrationNote::text);
    }
    std::optional<std::string> text;
};

/// An object of a class that is registered for decoding but that no reply may carry; it counts how
/// often it has been decoded.
class IntegrationProbe final : public CodedObject {
public:
    std::string className() const override { return "CVIntegrationProbe"; }
    void encode(KeyedArchiver& archiver) const override { archiver.encode("n", 1); }

    static std::atomic<int>& decoded() {
        static std::atomic<int> count = 0;
        return count;
    }
    static void registerOnce() {
        static const bool registered = [] {
            ClassRegistry::registerClass("CVIntegrationProbe", [](KeyedUnarchiver&) {
                ++decoded();
                return std::make_shared<IntegrationProbe>();
            });
            return true;
        }();
        (void)registered;
    }
};

/// Runs the main-loop work that is due now, without waiting for more.
void drainMainLoop() {
    while (RunLoop::main().runOnce(kDefaultRunLoopMode, currentClock().now()) != RunLoop::RunResult::timedOut) {
    }
}

using AdminActionsOverTls = AdminOverTls;

TEST_F(AdminActionsOverTls, APoolSendsOneBatchForASessionAndMapsAMembersError) {
    Server& server = serve();
    server.daemon.setHandler("corvanemgr_web", [](const StandInRequest&) {
        return StandInReply::of({{"state", "RUNNING"}});
    });
    server.daemon.setHandler("corvanemgr_dns", [](const StandInRequest&) {
        return StandInReply::of({{"error", "UNEXPECTED_COMMAND"}});
    });
    auto first = sessionTo(server), second = sessionTo(server);
    auto web = CVAdminAction::actionWithRequest(kGetState, "corvanemgr_web", first);
    auto dns = CVAdminAction::actionWithRequest(kGetState, "corvanemgr_dns", first);
    auto alone = CVAdminAction::actionWithRequest(kGetState, "corvanemgr_web", second);
    auto pool = CVActionPool::poolWithActions({web, dns, alone});
    ASSERT_TRUE(runToEnd(*pool));

    std::map<std::string, int> plugins;
    std::vector<std::string> batched;
    for (const StandInRequest& request : server.daemon.requests()) {
        ++plugins[request.plugin];
        if (request.plugin != "corvanemgr_info") continue;
        EXPECT_EQ(commandOf(request), "batchRequest");
        for (const Value& entry : *request.request.at("requestsArray").array()) {
            EXPECT_EQ(*entry.find("request"), Value(kGetState));
            batched.push_back(*entry.find("name")->string());
        }
    }
    EXPECT_EQ(plugins, (std::map<std::string, int>{{"corvanemgr_info", 1}, {"corvanemgr_web", 1}}));
    std::sort(batched.begin(), batched.end());
    EXPECT_EQ(batched, (std::vector<std::string>{"corvanemgr_dns", "corvanemgr_web"}));

    for (const auto& member : {web, alone}) {
        EXPECT_FALSE(member->error()) << member->error()->description();
        EXPECT_EQ(member->results(), (Dictionary{{"state", "RUNNING"}}));
    }
    ASSERT_TRUE(dns->error());
    EXPECT_EQ(dns->error()->code(), 501);
    EXPECT_EQ(dns->error()->localizedDescription(), "The server does not support the command getState");
    EXPECT_EQ(dns->results(), (Dictionary{{"error", "UNEXPECTED_COMMAND"}}));
    ASSERT_TRUE(pool->error());
    EXPECT_EQ(failedActionsInError(*pool->error()), std::vector<std::shared_ptr<CVAction>>{dns});
}

TEST_F(AdminActionsOverTls, APolledJobMirrorsRisingProgressEveryFiveSeconds) {
    auto clock = std::make_shared<ManualClock>();
    ScopedClock scoped(clock);
    Server& server = serve();
    auto done = std::make_shared<std::atomic<int>>(0);
    server.daemon.setHandler("corvanemgr_job", [done](const StandInRequest& request) {
        if (commandOf(request) == "startJob") return StandInReply::of({{"status", 0}, {"started", true}});
        const int percent = std::min(100, done->fetch_add(40) + 40);
        return StandInReply::of(
            {{"percentComplete", percent}, {"progressStatus", format("%@ percent copied", percent)}});
    });
    auto session = sessionTo(server);
    auto job =
        std::make_shared<CVStatusCheckingAdminAction>(Dictionary{{"command", "startJob"}}, "corvanemgr_job", session);
    job->setStatusCheckRequest(Dictionary{{"command", "getJobStatus"}});
    std::vector<std::string> statuses;  // as mirrored when each status reply has been read
    job->setStatusCheckHandler(
        [&statuses, raw = job.get()](CVAdminAction&) { statuses.push_back(raw->progressStatus().value_or("")); });
    job->start();
    // Under the manual clock only the main loop's work ends a turn: each wait also ends with the job.
    ASSERT_TRUE(spinUntil([&] { return job->results().has_value() || job->isFinished(); }));
    EXPECT_EQ(job->results(), (Dictionary{{"status", 0}, {"started", true}}));

    std::size_t sent = 1;
    for (const int percent : {40, 80, 100}) {
        clock->advance(4900ms);
        drainMainLoop();
        EXPECT_EQ(job->actions().size(), sent) << "polled early, before " << percent;
        clock->advance(100ms);
        ASSERT_TRUE(spinUntil([&] { return job->percentComplete() == percent || job->isFinished(); }));
        EXPECT_EQ(job->percentComplete(), percent);
        EXPECT_EQ(job->actions().size(), ++sent);
    }
    ASSERT_TRUE(spinUntil([&] { return job->isFinished() && !job->isRunning(); }));
    EXPECT_FALSE(job->error());
    EXPECT_EQ(statuses, (std::vector<std::string>{"40 percent copied", "80 percent copied", "100 percent copied"}));
    std::vector<std::string> commands;
    for (const StandInRequest& request : server.daemon.requests()) commands.push_back(commandOf(request));
    EXPECT_EQ(commands, (std::vector<std::string>{"startJob", "getJobStatus", "getJobStatus", "getJobStatus"}));
}

TEST_F(AdminActionsOverTls, AMergedRequestToThreeServersUnitesTheirReplies) {
    const Dictionary web{{"name", "web"}, {"state", "RUNNING"}};
    const struct {
        const char* address;
        Dictionary response;
    } servers[] = {
        {"127.0.0.1", {{"services", Array{web}}, {"version", "10.1"}}},
        {"127.0.0.2",
         {{"services",
           Array{Dictionary{{"name", "web"}, {"state", "STOPPED"}}, Dictionary{{"name", "dns"}, {"state", "RUNNING"}}}},
          {"version", "10.1"}}},
        {"127.0.0.3", {{"services", Array{web}}}},  // lacks "version"
    };
    std::vector<std::shared_ptr<CVAdminSession>> sessions;
    for (const auto& s : servers) {
        Server& server = serve(s.address);
        server.daemon.setHandler("corvanemgr_web", [response = s.response](const StandInRequest&) {
            return StandInReply::of({{"response", response}});
        });
        sessions.push_back(sessionTo(server));
    }
    ConsoleCapture console;
    auto merged = std::make_shared<CVMergedAdminAction>(kGetState, "corvanemgr_web", sessions);
    ASSERT_TRUE(runToEnd(*merged));

    EXPECT_FALSE(merged->error()) << merged->error()->description();
    const Dictionary expected{
        {"response",
         Dictionary{{"services", Array{web, Dictionary{{"name", "dns"}, {"state", "RUNNING"}}}}, {"version", "10.1"}}},
        {"CVAdminSessions", Array{"127.0.0.1", "127.0.0.2", "127.0.0.3"}}};
    EXPECT_EQ(Value(merged->results().value_or(Dictionary{})), Value(expected));
    EXPECT_TRUE(console.contains("Response from 127.0.0.3 is missing objects for keys: version"));
    EXPECT_FALSE(console.contains("Response from 127.0.0.1"));
    for (const auto& server : servers_) EXPECT_EQ(server->daemon.requests().size(), 1u) << server->address;
}

TEST_F(AdminActionsOverTls, ARequestHoldingAModelObjectTravelsInTheBridgeForm) {
    (void)CVIntegrationNote::describedClass();  // registers its decoding, for the check below
    Server& server = serve();
    server.daemon.setHandler("corvanemgr_web", [](const StandInRequest&) { return StandInReply::of({}); });
    auto note = std::make_shared<CVIntegrationNote>();
    note->text = "kept";
    ConsoleCapture console;
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        auto session = sessionTo(server);
        session->setUseBinaryRequests(binary);
        auto action = CVAdminAction::actionWithRequest(Dictionary{{"command", "setNote"}, {"note", Value(note)}},
                                                       "corvanemgr_web", session);
        ASSERT_TRUE(runToEnd(*action));
        EXPECT_FALSE(action->error());

        const StandInRequest received = server.daemon.requests().back();
        EXPECT_EQ(received.contentType, binary ? "binary/plist" : "text/plist");
        EXPECT_EQ(commandOf(received), "setNote");
        EXPECT_TRUE(received.request.count(std::string(kArchivedKeysKey)));
        const Value& archived = received.request.at("note");
        ASSERT_TRUE(archived.data());
        Result<Value> decoded = KeyedUnarchiver::unarchive(*archived.data(), {"CVIntegrationNote"});
        ASSERT_TRUE(decoded) << decoded.error().description();
        ASSERT_TRUE(decoded->objectAs<CVIntegrationNote>());
        EXPECT_EQ(decoded->objectAs<CVIntegrationNote>()->text, "kept");
    }
    EXPECT_FALSE(console.contains("Failed to serialize transaction payload"));
}

TEST_F(AdminActionsOverTls, AReplyArchiveOfAClassThatIsNotAllowedIsLeftOutUndecoded) {
    IntegrationProbe::registerOnce();
    const Value probe(std::make_shared<IntegrationProbe>());
    const Dictionary bridged =
        propertyListDictionary({{"probe", probe}, {"list", Array{probe, "plain"}}, {"state", 1}});
    ASSERT_TRUE(bridged.at("probe").data());
    ASSERT_EQ(bridged.at("list").array()->size(), 3u);  // the archive, "plain" and the list of archives
    Server& server = serve();
    server.daemon.setHandler("corvanemgr_web", [bridged](const StandInRequest&) { return StandInReply::of(bridged); });

    const int before = IntegrationProbe::decoded();
    auto session = sessionTo(server);
    auto action = CVAdminAction::actionWithRequest(kGetState, "corvanemgr_web", session);
    ASSERT_TRUE(runToEnd(*action));
    EXPECT_FALSE(action->error()) << action->error()->description();
    EXPECT_EQ(Value(action->results().value_or(Dictionary{})),
              Value(Dictionary{{"list", Array{"plain"}}, {"state", 1}}));
    EXPECT_EQ(IntegrationProbe::decoded(), before);
    // Where its class is allowed the same archive does decode, so the count above can tell.
    ASSERT_TRUE(KeyedUnarchiver::unarchive(*bridged.at("probe").data(), {"CVIntegrationProbe"}));
    EXPECT_EQ(IntegrationProbe::decoded(), before + 1);
}

TEST_F(AdminActionsOverTls, ALogInWhoseCredentialIsTooLongSendsNothing) {
    const struct {
        std::size_t joined;  // the length of "user:password"
        bool sent;
    } cases[] = {{765, true}, {766, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joined);
        Server& server = serve();
        const std::string password(c.joined - std::string("admin:").size(), 'p');
        server.daemon.addUser("admin", {.password = password});
        auto session = sessionTo(server);
        auto delegate = std::make_shared<test::RecordingDelegate>();
        session->authenticateToServer(server.address, password, "admin", delegate);
        ASSERT_TRUE(spinUntil([&] { return delegate->done; }));
        const auto requests = server.daemon.requests();
        if (c.sent) {
            EXPECT_FALSE(delegate->error) << delegate->error->description();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests.front().user, "admin");
        } else {
            EXPECT_EQ(delegate->error, Value("kGotAuthenticationFailure"));
            EXPECT_TRUE(requests.empty());
        }
    }
}

}  // namespace
}  // namespace corvane::integration
