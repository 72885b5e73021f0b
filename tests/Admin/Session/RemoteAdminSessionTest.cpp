#include "RemoteAdminFixture.h"

#include <CorvaneFoundation/Platform/NotificationCenter.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/SerialQueue.h>

#include "support/PythonPeer.h"

#include <mutex>

namespace corvane::test {
namespace {

const Dictionary kGetState{{"command", "getState"}, {"name", "a b&c/d(e)+f"}};

Value errorOf(const RecordingDelegate& delegate) {
    return delegate.error.value_or(Value("(none)"));
}

TEST_F(RemoteAdminTest, LogsInThenSendsXmlThenBinaryBodiesWithTheSessionHeader) {
    serve(certificates_.server);
    daemon_.setSessionID("session-1");
    auto session = makeSession();

    auto login = std::make_shared<RecordingDelegate>();
    session->authenticateToServer("127.0.0.1", "secret", "admin", login);
    ASSERT_TRUE(spinUntil([&] { return login->done; }));
    EXPECT_FALSE(login->error) << errorOf(*login).description();
    EXPECT_EQ(session->sessionID(), "session-1");

    EXPECT_TRUE(send(session, kGetState)->reply);  // XML, and the reply offers binary bodies
    daemon_.setSupportsBinaryPlist(true);
    EXPECT_TRUE(send(session, kGetState)->reply);
    const auto last = send(session, kGetState);
    ASSERT_TRUE(last->reply);
    EXPECT_EQ(last->reply->at("answered"), Value(true));
    EXPECT_TRUE(session->useBinaryRequests());

    const auto requests = daemon_.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].plugin, "dummy");
    EXPECT_EQ(requests[0].user, "admin");
    EXPECT_TRUE(requests[0].rawBody.empty());
    const std::vector<std::string> kinds = {requests[1].contentType, requests[2].contentType, requests[3].contentType};
    EXPECT_EQ(kinds, (std::vector<std::string>{"text/plist", "text/plist", "binary/plist"}));
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(requests[i].sessionID, "session-1");
        EXPECT_EQ(requests[i].request, kGetState);
    }

    // An independent peer reads both forms of the body.
    CORVANE_REQUIRE_PYTHON();
    const char* kDecode = R"(
import sys, plistlib, urllib.parse
raw = open(sys.argv[1], 'rb').read()
if raw.startswith(b'input='):
    raw = urllib.parse.unquote_to_bytes(raw[6:].decode('ascii'))
value = plistlib.loads(raw)
open(sys.argv[2], 'wb').write(plistlib.dumps(value, fmt=plistlib.FMT_XML))
)";
    for (const std::size_t i : {std::size_t{1}, std::size_t{3}}) {
        const corvane::testing::PythonRun run = corvane::testing::runPython(kDecode, requests[i].rawBody);
        ASSERT_EQ(run.status, 0) << run.messages;
        Result<Value> decoded = readPropertyList(run.output);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, Value(kGetState));
    }
}

TEST_F(RemoteAdminTest, AnswersBasicChallengesAtMostTwice) {
    FastClock clock;
    serve(certificates_.server);
    daemon_.setRequiresBasicAuthentication(true);
    auto session = makeSession();
    session->setUserName("admin");
    session->setPassword("secret");
    const auto answered = send(session, kGetState);
    EXPECT_TRUE(answered->reply) << errorOf(*answered).description();
    EXPECT_EQ(server_->challengesSent(), 1);
    EXPECT_EQ(daemon_.requests().back().user, "admin");

    session->setPassword("wrong");
    const auto refused = send(session, kGetState);
    EXPECT_EQ(errorOf(*refused), Value("kGotAuthenticationFailure"));
    EXPECT_EQ(server_->challengesSent(), 1 + 12 * 3);  // each of 12 attempts: the request and two answers
}

TEST_F(RemoteAdminTest, BuildsTheCommandUrl) {
    struct Case {
        const char* address;
        bool ssl;
        std::optional<std::uint16_t> port;
        const char* url;
    };
    const Case cases[] = {
        {"fe80::1", true, {}, "https://[fe80::1]:311/commands/corvanemgr_web"},
        {"10.0.1.2", false, {}, "http://10.0.1.2:687/commands/corvanemgr_web"},
        {"server.example", true, 8443, "https://server.example:8443/commands/corvanemgr_web"},
    };
    for (const Case& c : cases) {
        auto session = CVRemoteAdminSession::session();
        session->setServerAddress(c.address);
        session->setUseSSL(c.ssl);
        session->setPort(c.port);
        EXPECT_EQ(CVRemoteAdminTransaction::commandUrl(*session, "corvanemgr_web").value_or("(refused)"), c.url);
    }
}

TEST_F(RemoteAdminTest, RefusesWhatWouldChangeTheUrlOrAddAHeader) {
    serve(certificates_.server);
    struct Case {
        std::string address;
        std::string plugin;
        std::optional<std::string> sessionID;
    };
    const Case cases[] = {
        {"127.0.0.1", "../corvanemgr_web", {}},      {"127.0.0.1", "corvanemgr_web/x", {}},
        {"127.0.0.1", "corvanemgr_web?x=1", {}},     {"127.0.0.1", "", {}},
        {"127.0.0.1/x", "corvanemgr_web", {}},       {"evil@127.0.0.1", "corvanemgr_web", {}},
        {"127.0.0.1 x", "corvanemgr_web", {}},       {"127.0.0.1#x", "corvanemgr_web", {}},
        {"127.0.0.1\r\nX: y", "corvanemgr_web", {}}, {"127.0.0.1", "corvanemgr_web", "s\r\nInjected: yes"},
    };
    for (const Case& c : cases) {
        auto session = makeSession(c.address);
        if (c.sessionID) session->setSessionID(c.sessionID);
        const auto outcome = send(session, kGetState, c.plugin);
        EXPECT_EQ(errorOf(*outcome), Value("kReceivedUnknownError")) << c.address << " " << c.plugin;
    }
    EXPECT_TRUE(daemon_.requests().empty());
}

TEST_F(RemoteAdminTest, MakesTwelveAttemptsWithTheirPausesOnEmptyBodies) {
    FastClock clock;
    serve(certificates_.server);
    daemon_.setHandler("corvanemgr_web",
                       [](const StandInRequest&) { return StandInReply{.kind = StandInReply::Kind::emptyBody}; });
    auto session = makeSession();
    const Clock::TimePoint start = clock.now();
    const auto outcome = send(session, kGetState);
    EXPECT_EQ(errorOf(*outcome), Value("kReceivedUnknownError"));
    EXPECT_EQ(lastTransaction_->errorMessage(), "Got HTTP error = 200");
    EXPECT_EQ(daemon_.requests().size(), 12u);
    EXPECT_GE(clock.now() - start, std::chrono::milliseconds(1250));
}

TEST_F(RemoteAdminTest, OffersAnUntrustedCertificateOnceAndAcceptsExactlyIt) {
    FastClock clock;
    struct Case {
        const TestServerCertificate* certificate;
        std::int64_t code;
    };
    const Case cases[] = {
        {&certificates_.expired, kUrlErrorServerCertificateHasBadDate},
        {&certificates_.otherName, kUrlErrorServerCertificateUntrusted},
        {&certificates_.selfSigned, kUrlErrorServerCertificateHasUnknownRoot},
    };
    for (const Case& c : cases) {
        serve(*c.certificate);
        auto session = makeSession();
        const auto refused = send(session, kGetState);
        EXPECT_EQ(errorOf(*refused), Value("kNetworkError"));
        EXPECT_EQ(refused->certificateQuestions, 1);
        ASSERT_TRUE(lastTransaction_->connectionError());
        EXPECT_EQ(lastTransaction_->connectionError()->code(), c.code);
        EXPECT_TRUE(session->acceptedCertificatesForHost("127.0.0.1").empty());

        auto accepting = std::make_shared<RecordingDelegate>();
        accepting->acceptsCertificates = true;
        auto fresh = makeSession();
        EXPECT_TRUE(send(fresh, kGetState, "corvanemgr_web", accepting)->reply);
        EXPECT_EQ(fresh->acceptedCertificatesForHost("127.0.0.1"), std::vector<Bytes>{c.certificate->der});
        // A strict session to the same host is untouched by what the lax one accepted.
        EXPECT_EQ(errorOf(*send(makeSession(), kGetState)), Value("kNetworkError"));
    }

    // The accepted certificate is exactly the one: another for the same host is offered anew.
    serve(certificates_.expired);
    auto session = makeSession();
    auto accepting = std::make_shared<RecordingDelegate>();
    accepting->acceptsCertificates = true;
    ASSERT_TRUE(send(session, kGetState, "corvanemgr_web", accepting)->reply);
    serve(certificates_.selfSigned);
    session->setPort(server_->port());
    const auto other = send(session, kGetState);
    EXPECT_EQ(errorOf(*other), Value("kNetworkError"));
    EXPECT_EQ(other->certificateQuestions, 1);
    EXPECT_EQ(session->acceptedCertificatesForHost("127.0.0.1"), std::vector<Bytes>{certificates_.expired.der});
}

TEST_F(RemoteAdminTest, ALaxSessionLeavesAStrictOneToTheSameHostStrict) {
    FastClock clock;
    serve(certificates_.selfSigned);
    auto lax = makeSession();
    lax->setRequiresValidCertificate(false);
    auto strict = makeSession();
    // In turn, so that the strict request could only go wrong on what the lax one left behind.
    for (int round = 0; round < 2; ++round) {
        const auto laxOutcome = send(lax, kGetState);
        EXPECT_TRUE(laxOutcome->reply) << errorOf(*laxOutcome).description();
        EXPECT_EQ(laxOutcome->certificateQuestions, 0);
        EXPECT_EQ(errorOf(*send(strict, kGetState)), Value("kNetworkError"));
        ASSERT_TRUE(lastTransaction_->connectionError());
        EXPECT_EQ(lastTransaction_->connectionError()->code(), kUrlErrorServerCertificateHasUnknownRoot);
    }
}

TEST_F(RemoteAdminTest, ThisMachinesDaemonCertificateIsAcceptedUntilTheKeychainReloads) {
    FastClock clock;
    serve(certificates_.selfSigned);
    const std::filesystem::path daemonCertificate = root_ / "etc/certificates/com.tarvik.corvanemgrd.cert.pem";
    std::filesystem::create_directories(daemonCertificate.parent_path());
    std::filesystem::copy_file(certificates_.selfSigned.certificate, daemonCertificate,
                               std::filesystem::copy_options::overwrite_existing);
    auto reload = [] {
        NotificationCenter::defaultCenter().post(
            {std::string(CVAdminTransactionShouldReloadSystemKeychainNotification), nullptr, {}});
    };
    reload();  // an earlier test may have left its reading in the cache

    auto session = makeSession();
    session->setRequiresValidCertificateForLocalConnections(false);
    for (int i = 0; i < 2; ++i) {
        const auto outcome = send(session, kGetState);
        EXPECT_TRUE(outcome->reply) << errorOf(*outcome).description();
        EXPECT_EQ(outcome->certificateQuestions, 0);
    }
    // Whoever insists on verifying this machine's daemon gets no such favour.
    EXPECT_EQ(errorOf(*send(makeSession(), kGetState)), Value("kNetworkError"));

    std::filesystem::remove(daemonCertificate);
    reload();
    auto later = makeSession();
    later->setRequiresValidCertificateForLocalConnections(false);
    EXPECT_EQ(errorOf(*send(later, kGetState)), Value("kNetworkError"));
}

TEST_F(RemoteAdminTest, ThisMachinesDaemonCertificateIsAcceptedOnlyForConnectionsThatStayHere) {
    const std::filesystem::path daemonCertificate = root_ / "etc/certificates/com.tarvik.corvanemgrd.cert.pem";
    std::filesystem::create_directories(daemonCertificate.parent_path());
    std::filesystem::copy_file(certificates_.selfSigned.certificate, daemonCertificate,
                               std::filesystem::copy_options::overwrite_existing);
    NotificationCenter::defaultCenter().post(
        {std::string(CVAdminTransactionShouldReloadSystemKeychainNotification), nullptr, {}});

    const struct {
        const char* host;
        bool local;
    } cases[] = {{"127.0.0.1", true},          {"127.0.0.2", true},       {"::1", true},
                 {"localhost", true},          {"LocalHost", true},       {"10.0.1.2", false},
                 {"fe80::1", false},           {"server.example", false}, {"127.0.0.1.example", false},
                 {"localhost.example", false}, {"::ffff:10.0.0.1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(CVRemoteAdminTransaction::isLocalConnectionHost(c.host), c.local);
        HttpTrust trust;
        CVRemoteAdminTransaction::setAllowsLocalCorvanemgrdCertificateForHost(trust, c.host);
        EXPECT_EQ(trust.acceptedCertificates,
                  c.local ? std::vector<Bytes>{certificates_.selfSigned.der} : std::vector<Bytes>{});
    }
}

TEST_F(RemoteAdminTest, BadPeersGetTheirErrorAndNothingElse) {
    FastClock clock;
    serve(certificates_.server);
    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "<array>";
    struct Case {
        const char* name;
        StandInReply reply;
        const char* error;
    };
    const Case cases[] = {
        {"dropped", {.kind = StandInReply::Kind::dropConnection}, "kNetworkError"},
        {"garbage",
         {.kind = StandInReply::Kind::rawBody, .raw = Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xff}},
         "kReceivedUnknownError"},
        {"nested",
         {.kind = StandInReply::Kind::rawBody, .raw = Bytes(nested.begin(), nested.end())},
         "kReceivedUnknownError"},
        {"huge",
         {.kind = StandInReply::Kind::largeBody, .largeBodySize = (std::size_t{64} << 20) + 1},
         "kNetworkError"},
        {"redirect",
         {.kind = StandInReply::Kind::status, .status = 302, .headers = {{"Location", "/commands/corvanemgr_info"}}},
         "kReceivedUnknownError"},
    };
    for (const Case& c : cases) {
        daemon_.setHandler("corvanemgr_web", [reply = c.reply](const StandInRequest&) { return reply; });
        auto session = makeSession();
        EXPECT_EQ(errorOf(*send(session, kGetState)), Value(c.error)) << c.name;
    }
    for (const auto& request : daemon_.requests()) EXPECT_EQ(request.plugin, "corvanemgr_web");
}

TEST_F(RemoteAdminTest, DeliversTwoHundredRequestsInFlightOnOneSession) {
    serve(certificates_.server);
    auto session = makeSession();
    constexpr int kRequests = 200;
    std::vector<std::shared_ptr<RecordingDelegate>> delegates;
    for (int i = 0; i < kRequests; ++i) {
        delegates.push_back(std::make_shared<RecordingDelegate>());
        session->sendRequest({{"command", "getState"}, {"n", i}}, "corvanemgr_web", delegates.back());
    }
    ASSERT_TRUE(spinUntil(
        [&] { return std::all_of(delegates.begin(), delegates.end(), [](const auto& d) { return d->done; }); }));
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_TRUE(delegates[i]->reply) << errorOf(*delegates[i]).description();
        EXPECT_EQ(delegates[i]->reply->at("n"), Value(i));
    }
    EXPECT_TRUE(session->transactionArray().empty());
}

TEST_F(RemoteAdminTest, SurvivesTheSessionAndDelegateGoingAwayInFlight) {
    serve(certificates_.server);
    std::mutex gate;
    std::unique_lock held(gate);
    daemon_.setHandler("corvanemgr_web", [&](const StandInRequest&) {
        std::lock_guard wait(gate);
        return StandInReply::of({{"late", true}});
    });
    auto session = makeSession();
    auto delegate = std::make_shared<RecordingDelegate>();
    std::weak_ptr<CVAdminTransaction> transaction = session->sendRequest(kGetState, "corvanemgr_web", delegate);
    ASSERT_TRUE(spinUntil([&] { return !daemon_.requests().empty(); }));
    session.reset();
    delegate.reset();
    held.unlock();
    EXPECT_TRUE(spinUntil([&] { return transaction.expired(); }));
}

TEST_F(RemoteAdminTest, SubscribesWithTheSessionIdentifier) {
    serve(certificates_.server);
    daemon_.setSessionID("session-7");
    auto session = makeSession();
    auto login = std::make_shared<RecordingDelegate>();
    session->authenticateToServer("127.0.0.1", "secret", "admin", login);
    ASSERT_TRUE(spinUntil([&] { return login->done; }));
    ASSERT_TRUE(session->client());
    EXPECT_EQ(session->client()->sessionID(), "session-7");

    std::mutex mutex;
    std::vector<Value> payloads;
    auto token = session->addSubscriberForKey("certificates", 0, SerialQueue::make("test.events"),
                                              [&](const Value& payload, const std::optional<Error>& error) {
                                                  std::lock_guard guard(mutex);
                                                  payloads.push_back(error ? Value(error->description()) : payload);
                                              });
    ASSERT_TRUE(token);
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard guard(mutex);
        return !payloads.empty() || (server_->subscriptionCount() == 1 && server_->waitingPolls() == 1);
    })) << server_->subscriptionCount();
    {
        std::lock_guard guard(mutex);
        ASSERT_TRUE(payloads.empty()) << payloads.front().description();
    }
    daemon_.publish("certificates", Value("renewed"));
    daemon_.publish("other", Value("not ours"));
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard guard(mutex);
        return !payloads.empty();
    }));
    {
        std::lock_guard guard(mutex);
        EXPECT_EQ(payloads, std::vector<Value>{Value("renewed")});
    }
    session->removeSubscriber(token);
    EXPECT_TRUE(spinUntil([&] { return server_->subscriptionCount() == 0; }));
}

}  // namespace
}  // namespace corvane::test
