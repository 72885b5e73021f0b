// The two questions of service discovery, against the stand-in daemon: over the local transport for
// this machine, over the remote one (TLS, verified) for another address.

#include <CorvaneFoundation/Admin/Discovery/CVServiceDiscovery.h>
#include <CorvaneFoundation/Admin/Session/CVLocalAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVServerPluginNames.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/RunLoop.h>

#include "Platform/KRDClientTesting.h"
#include "support/MainLoop.h"
#include "support/PythonPeer.h"
#include "support/StandInDaemon.h"
#include "support/StandInHttps.h"
#include "support/StandInLocal.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::StandInReply;
using test::StandInRequest;

/// What the discovery told its delegate.
class Answers final : public CVServiceDiscoveryProtocol {
public:
    // The requests tested here do not browse, so a sighting is ignored and does not count as an
    // answer.
    void foundServerInLumo(const std::string&, const std::string&, const std::string&, const std::vector<Bytes>&,
                           const Dictionary&) override {}
    void gotServicesInfo(const std::optional<Value>& info, const std::string& server,
                         const std::optional<Value>& error) override {
        // Both kinds of answer raise the same counter, so a test that expects 1 also notices a
        // second answer or one of the wrong kind.
        ++calls;
        servicesInfo = info;
        // The parameter hides the member of the same name, so `this->` is needed for the
        // assignment to reach the member.
        this->server = server;
        this->error = error;
    }
    void gotAutoConfigServices(const Array& services, const std::string& server, const std::string& user,
                               const std::optional<Value>& error) override {
        ++calls;
        this->services = services;
        this->server = server;
        this->user = user;
        this->error = error;
    }

    int calls = 0;
    std::optional<Value> servicesInfo;
    Array services;
    std::string server;
    std::string user;
    std::optional<Value> error;
};

using test::spinUntil;

const Dictionary kServicesInfo{{"Web", Value(true)}, {"Mail", Value(false)}};

/// The info plug-in: services info, and per user the services that `servicesOf` lists ({"error"} for
/// the user "broken").
class DiscoveryRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-discovery-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so `pattern` holds the real folder name only
        // after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setProductRoot(root_);
        // Drops the client's login state, so that a test does not start out logged in by an
        // earlier one; TearDown does the same.
        resetKRDClientForTesting();
        daemon_.addUser("admin", {.password = "s3cret"});
        // The handler looks into servicesOf when a request arrives, not when it is installed, so a
        // test can fill the map after SetUp.
        daemon_.setHandler(std::string(CVServerPluginNameInfo), [this](const StandInRequest& request) {
            if (request.request.at("command") == Value("getServicesInfo"))
                return StandInReply::of({{"servicesInfo", Value(kServicesInfo)}});
            // Whatever is not getServicesInfo is taken as a question about a user, so such a
            // request must carry "user" as a string; at() throws when the key is absent.
            const std::string user = *request.request.at("user").string();
            if (user == "broken") return StandInReply::of({{"error", Value("kServerError")}});
            const auto listed = servicesOf.find(user);
            // An unlisted user gets an empty list and no error. This is the reply that makes the
            // discovery go on to the long name.
            return StandInReply::of({{"sacls", listed == servicesOf.end() ? Value(Array{}) : Value(listed->second)}});
        });
    }

    void TearDown() override {
        // The transport is ended first, while the daemon it refers to and the root folder still
        // exist; the folder goes last.
        local_.reset();
        resetKRDClientForTesting();
        setProductRoot({});
        fs::remove_all(root_);
    }

    /// Serves the local transport and logs this process in to it.
    void serveLocally() {
        local_ = std::make_unique<test::StandInLocal>(daemon_);
        ASSERT_TRUE(local_->start());
        // Either outcome ends the wait, so a refused login does not hang here; it shows later,
        // when the daemon refuses the requests.
        struct LogIn final : CVAdminTransactionDelegateProtocol {
            void gotResponseFromTransaction(CVAdminTransaction&) override { done = true; }
            void gotServerError(const Value&, CVAdminTransaction&) override { done = true; }
            bool done = false;
        };
        auto delegate = std::make_shared<LogIn>();
        const auto session = CVLocalAdminSession::session();
        // The password comes before the user name in this call.
        session->authenticateToServer("127.0.0.1", "s3cret", "admin", delegate);
        ASSERT_TRUE(spinUntil([&] { return delegate->done; }));
    }

    std::shared_ptr<Answers> askAutoConfig(const std::string& shortName, const std::string& longName) {
        auto answers = std::make_shared<Answers>();
        std::weak_ptr<CVServiceDiscovery> discovery =
            CVServiceDiscovery::getAutoConfigServicesFromServer("localhost", shortName, longName, Bytes{1, 2}, answers);
        // Waits for the discovery's end as well as for its answer, so `calls` is final when the
        // caller reads it. An ASSERT cannot stand here because the function returns a value.
        EXPECT_TRUE(spinUntil([&] { return answers->calls > 0 && discovery.expired(); }));
        return answers;
    }

    // The users asked about, in order and with repeats. Requests without a "user" key, such as
    // getServicesInfo, are passed over.
    std::vector<std::string> usersAsked() const {
        std::vector<std::string> users;
        for (const auto& request : daemon_.requests())
            if (const auto user = request.request.find("user"); user != request.request.end())
                users.push_back(*user->second.string());
        return users;
    }

    fs::path root_;
    test::StandInDaemon daemon_;
    // Declared after daemon_, and so destroyed before it even when TearDown has not reset it.
    std::unique_ptr<test::StandInLocal> local_;
    std::map<std::string, Array> servicesOf;
};

TEST_F(DiscoveryRequestTest, ServicesInfoFromThisMachineGoesOverTheLocalTransport) {
    serveLocally();
    auto answers = std::make_shared<Answers>();
    std::weak_ptr<CVServiceDiscovery> discovery = CVServiceDiscovery::getServicesInfoFromServer("localhost", answers);
    ASSERT_TRUE(spinUntil([&] { return answers->calls > 0 && discovery.expired(); }));
    EXPECT_EQ(answers->calls, 1);
    EXPECT_EQ(answers->servicesInfo, Value(kServicesInfo));
    EXPECT_EQ(answers->server, "localhost");
    EXPECT_FALSE(answers->error) << (answers->error && answers->error->string() ? *answers->error->string() : "");
    const auto requests = daemon_.requests();
    // Exactly one, although serveLocally() logged in before: the login does not count among the
    // daemon's requests.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].transport, "local");
    // Compares the whole request, so an extra key would fail too.
    EXPECT_EQ(requests[0].request, (Dictionary{{"command", Value("getServicesInfo")}}));
}

TEST_F(DiscoveryRequestTest, AutoConfigAsksByLongNameOnlyWhenTheShortNameHasNoServices) {
    serveLocally();
    // "ann" is listed by her short name and Bob by his long one; carol and dave are not listed
    // under any name.
    servicesOf = {{"ann", Array{Value("Mail")}}, {"Bob Long", Array{Value("Calendar")}}};
    struct Case {
        const char* shortName;
        const char* longName;
        std::vector<std::string> asked;
        Array services;
        const char* answeredFor;
    };
    // Ann's short name has services, so her long name is not asked. Bob's short name has none, and
    // the answer is given for "Bob Long". Carol has none under either name, and the answer goes
    // back to the short one. Dave has no long name, so there is no second question.
    const Case cases[] = {
        {"ann", "Ann Long", {"ann"}, {Value("Mail")}, "ann"},
        {"bob", "Bob Long", {"bob", "Bob Long"}, {Value("Calendar")}, "Bob Long"},
        {"carol", "Carol Long", {"carol", "Carol Long"}, {}, "carol"},
        {"dave", "", {"dave"}, {}, "dave"},
    };
    // The daemon keeps its requests across the cases, so this marks where the current case begins:
    // 0 for ann, then 1 for bob, 3 for carol and 5 for dave.
    std::size_t before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortName);
        const auto answers = askAutoConfig(c.shortName, c.longName);
        EXPECT_EQ(answers->calls, 1);
        EXPECT_EQ(answers->services, c.services);
        EXPECT_EQ(answers->user, c.answeredFor);
        EXPECT_FALSE(answers->error);
        const auto asked = usersAsked();
        EXPECT_EQ(std::vector<std::string>(asked.begin() + static_cast<std::ptrdiff_t>(before), asked.end()), c.asked);
        before = asked.size();
    }
    const Dictionary first = daemon_.requests().front().request;
    EXPECT_EQ(first.at("command"), Value("getSACLsForUserWithAuthData"));
    // The authentication data that askAutoConfig passes must arrive as the same two bytes.
    EXPECT_EQ(first.at("authData"), Value(Bytes{1, 2}));
}

TEST_F(DiscoveryRequestTest, ServerErrorsReachTheDelegate) {
    serveLocally();
    // With an empty long name there is nothing to fall back to, so the error of the first question
    // is what the delegate gets.
    const auto answers = askAutoConfig("broken", "");
    EXPECT_EQ(answers->calls, 1);
    EXPECT_TRUE(answers->services.empty());
    EXPECT_EQ(answers->error, Value("kServerError"));

    // Not logged in: the local daemon's refusal.
    resetKRDClientForTesting();
    auto info = std::make_shared<Answers>();
    std::weak_ptr<CVServiceDiscovery> discovery = CVServiceDiscovery::getServicesInfoFromServer("127.0.0.1", info);
    ASSERT_TRUE(spinUntil([&] { return info->calls > 0 && discovery.expired(); }));
    EXPECT_FALSE(info->servicesInfo);
    // A refusal for want of a login arrives through the same error argument as a plug-in's own
    // error, with no services info beside it.
    EXPECT_EQ(info->error, Value("kGotAuthenticationFailure"));
}

TEST_F(DiscoveryRequestTest, ServicesInfoFromAnotherServerGoesOverTheRemoteTransport) {
    // Another loopback address stands for another server: the daemon's port is fixed, so root only.
    if (::geteuid() != 0) {
        // Where peers are required a missing privilege counts as a failure, so the test cannot
        // drop out unnoticed; elsewhere it is skipped.
        if (testing::peerMissingIsFailure()) FAIL() << "needs root for the daemon's port 311";
        GTEST_SKIP() << "needs root for the daemon's port 311";
    }
    const auto certificates = test::TestCertificates::make(root_, {"127.0.0.2"});
    test::StandInHttps https(daemon_, {.certificate = certificates.server.certificate,
                                       .privateKey = certificates.server.privateKey,
                                       .address = "127.0.0.2",
                                       .port = 311});
    ASSERT_TRUE(https.listening());
    auto answers = std::make_shared<Answers>();
    // No login comes first here, unlike in the local tests: the question is answered over the
    // remote transport without one.
    std::weak_ptr<CVServiceDiscovery> discovery = CVServiceDiscovery::getServicesInfoFromServer("127.0.0.2", answers);
    ASSERT_TRUE(spinUntil([&] { return answers->calls > 0 && discovery.expired(); }));
    EXPECT_EQ(answers->servicesInfo, Value(kServicesInfo));
    EXPECT_FALSE(answers->error);
    const auto requests = daemon_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].transport, "remote");
    EXPECT_EQ(requests[0].plugin, "corvanemgr_info");
}

}  // namespace
}  // namespace corvane
