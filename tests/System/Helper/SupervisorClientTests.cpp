#include "support/PythonPeer.h"
#include "support/StandInSupervisor.h"

#include <CorvaneFoundation/Platform/Authorization.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/LocalService.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/System/Helper/CVSupervisorClient.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <future>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::StandInSupervisor;

class SupervisorClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            if (testing::peerMissingIsFailure()) FAIL() << "the supervisor's service must be served by root";
            GTEST_SKIP() << "the supervisor's service must be served by root";
        }
        std::string pattern = (fs::temp_directory_path() / "corvane-supervisor-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        root_ = pattern;
        setProductRoot(root_);
        ASSERT_TRUE(supervisor_.start());
    }
    void TearDown() override {
        supervisor_.stop();
        if (root_.empty()) return;
        setProductRoot({});
        fs::remove_all(root_);
    }

    /// The arguments of the latest request.
    Dictionary lastArguments() const {
        const auto requests = supervisor_.requests();
        return requests.empty() ? Dictionary{} : requests.back().arguments.value_or(Dictionary{});
    }
    std::string lastCommand() const {
        const auto requests = supervisor_.requests();
        return requests.empty() ? std::string() : requests.back().command;
    }

    fs::path root_;
    StandInSupervisor supervisor_;
};

TEST_F(SupervisorClientTest, ServicesAreCreatedEnabledListedAndDestroyed) {
    const std::string label = "org.apache.httpd.webdavsharing.one";
    ASSERT_EQ(CVSupervisorCreateService(nullptr, {{"Label", label}, {"Program", "/bin/true"}}), true);
    EXPECT_EQ(lastArguments(),
              (Dictionary{{"serviceDictionary", Dictionary{{"Label", label}, {"Program", "/bin/true"}}}}));
    EXPECT_EQ(CVSupervisorGetServiceEnabled(nullptr, label), false);
    EXPECT_EQ(lastCommand(), "list");
    EXPECT_FALSE(supervisor_.requests().back().arguments);

    auto enabled = CVSupervisorSetServiceEnabled(nullptr, label, true);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(lastCommand(), "enable");
    EXPECT_EQ(lastArguments(), (Dictionary{{"service", label}}));
    EXPECT_EQ(CVSupervisorGetServiceEnabled(nullptr, label), true);
    ASSERT_TRUE(CVSupervisorSetServiceEnabled(nullptr, label, false));
    EXPECT_EQ(lastCommand(), "disable");
    auto list = CVSupervisorClientPerformCommand(nullptr, "list", std::nullopt, 30);
    ASSERT_TRUE(list);
    EXPECT_EQ(Value((*list)["disabledServices"]), Value(Array{label}));

    auto restored = CVSupervisorRestorePreviouslyEnabledServices(nullptr);
    ASSERT_TRUE(restored);
    EXPECT_EQ(Value((*restored)["restored"]), Value(Array{label}));
    EXPECT_EQ(CVSupervisorDestroyService(nullptr, label), true);
    EXPECT_EQ(lastArguments(), (Dictionary{{"service", label}}));
    EXPECT_EQ(CVSupervisorDestroyService(nullptr, label), false);
}

TEST_F(SupervisorClientTest, JobPropertiesGoOutOnlyWithTheKeysGiven) {
    using Getter = Result<std::optional<Value>> (*)(const Authorization*, const std::optional<std::string>&,
                                                    const std::optional<std::string>&);
    using Setter = Result<Dictionary> (*)(const Authorization*, const std::optional<std::string>&,
                                          const std::optional<std::string>&, const std::optional<Value>&);
    const struct {
        std::string property;
        Getter get;
        Setter set;
        Value value;
    } cases[] = {
        {"programArguments", CVSupervisorGetProgramArguments, CVSupervisorSetProgramArguments,
         Value(Array{"/usr/sbin/httpd", "-D", "FOREGROUND"})},
        {"sockets", CVSupervisorGetSockets, CVSupervisorSetSockets,
         Value(Dictionary{{"Listeners", Dictionary{{"SockServiceName", "80"}}}})},
        {"startCalendarIntervals", CVSupervisorGetStartCalendarIntervals, CVSupervisorSetStartCalendarIntervals,
         Value(Array{Dictionary{{"Hour", 3}}})},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.set(nullptr, "svc", "job", c.value));
        EXPECT_EQ(lastCommand(), c.property);
        EXPECT_EQ(lastArguments(), (Dictionary{{"service", "svc"}, {"job", "job"}, {c.property, c.value}}));
        auto got = c.get(nullptr, "svc", "job");
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, std::optional<Value>(c.value));
        EXPECT_EQ(lastArguments(), (Dictionary{{"service", "svc"}, {"job", "job"}}));
        auto withoutJob = c.get(nullptr, "svc", std::nullopt);
        ASSERT_TRUE(withoutJob);
        EXPECT_FALSE(*withoutJob);
        EXPECT_EQ(lastArguments(), (Dictionary{{"service", "svc"}}));
    }
}

TEST_F(SupervisorClientTest, StatusAndPromotion) {
    EXPECT_EQ(CVSupervisorGetStatus(), std::string("none"));
    supervisor_.setStatus("promoted");
    EXPECT_EQ(CVSupervisorGetStatus(), std::string("promoted"));

    EXPECT_EQ(CVSupervisorBeginPromotion(nullptr), true);
    EXPECT_EQ(lastCommand(), "beginPromotion");
    EXPECT_TRUE(supervisor_.promoted());
    EXPECT_EQ(CVSupervisorEndPromotion(nullptr), true);
    EXPECT_FALSE(supervisor_.promoted());

    supervisor_.stop();
    auto absent = CVSupervisorBeginPromotion(nullptr);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().code(), ENOENT);
    auto ended = CVSupervisorEndPromotion(nullptr);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().domain(), kPosixErrorDomain);
    EXPECT_EQ(ended.error().code(), EPERM);
}

TEST_F(SupervisorClientTest, AuthorizationsTravelInTheirExternalForm) {
    auto given = CVSupervisorCreateCommandAuthorizationWithCredentials(std::nullopt, std::nullopt);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->rights(), std::vector<std::string>{"system.privilege.admin"});
    auto promotion = CVSupervisorCreatePromotionAuthorizationWithCredentials(std::nullopt, std::nullopt);
    ASSERT_TRUE(promotion);
    EXPECT_EQ(promotion->rights(),
              (std::vector<std::string>{"com.tarvik.supervisor.bless-helper", "system.privilege.admin"}));

    ASSERT_TRUE(CVSupervisorGetStatus());
    ASSERT_TRUE(CVSupervisorEndPromotion(&*given));
    const auto requests = supervisor_.requests();
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_TRUE(requests[0].authorization);
    EXPECT_EQ(requests[0].authorization->size(), kAuthorizationExternalFormLength);
    const AuthorizationExternalForm form = given->externalForm();
    EXPECT_EQ(requests[1].authorization, Bytes(form.begin(), form.end()));
    EXPECT_NE(requests[0].authorization, requests[1].authorization);
}

TEST_F(SupervisorClientTest, EveryDaemonFailureIsPermissionDeniedAndBadArgumentsAreTheEncodersError) {
    for (const std::int64_t code : {1, 42, -7}) {
        supervisor_.failWith(code);
        auto result = CVSupervisorClientPerformCommand(nullptr, "list", std::nullopt, 30);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain(), kPosixErrorDomain);
        EXPECT_EQ(result.error().code(), EPERM);
    }
    supervisor_.failWith(0);
    auto unknown = CVSupervisorClientPerformCommand(nullptr, "noSuchCommand", std::nullopt, 30);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code(), EPERM);

    const std::size_t sent = supervisor_.requests().size();
    auto unencodable = CVSupervisorClientPerformCommand(nullptr, "create", Dictionary{{"nothing", Value()}}, 30);
    ASSERT_FALSE(unencodable);
    EXPECT_EQ(unencodable.error().domain(), kCocoaErrorDomain);
    EXPECT_EQ(supervisor_.requests().size(), sent);
}

TEST_F(SupervisorClientTest, EnablingWaitsFiveMinutesAndOtherCommandsHalfAMinute) {
    auto clock = std::make_shared<ManualClock>();
    ScopedClock installed(clock);
    supervisor_.holdReplies(true);
    const struct {
        std::function<Result<void>()> call;
        int seconds;
    } cases[] = {
        {[] { return CVSupervisorSetServiceEnabled(nullptr, "svc", true).map([](auto&&) {}); }, 300},
        {[] { return CVSupervisorGetStatus().map([](auto&&) {}); }, 30},
    };
    std::size_t requests = 0;
    for (const auto& c : cases) {
        auto call = std::async(std::launch::async, c.call);
        supervisor_.waitForRequests(++requests);
        clock->advance(std::chrono::seconds(c.seconds - 1));
        EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        clock->advance(std::chrono::seconds(2));
        auto result = call.get();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain(), kPosixErrorDomain);
        EXPECT_EQ(result.error().code(), ETIMEDOUT);
    }
}

TEST_F(SupervisorClientTest, ASuccessWithoutReplyDataIsNeitherAReplyNorAnError) {
    supervisor_.stop();
    auto listener = LocalServiceListener::listen(
        CVSupervisorLabel, [](const std::shared_ptr<LocalServiceListener::Client>&, const Dictionary&,
                              const LocalServiceListener::Reply& reply) {
            reply({{"returnCodeInteger", 0}});
        });
    ASSERT_TRUE(listener);
    std::promise<std::pair<bool, bool>> ended;
    CVSupervisorClientPerformCommandAsync(
        nullptr, "status", std::nullopt,
        [&](std::optional<Dictionary> reply, std::optional<Error> error) {
            ended.set_value({reply.has_value(), error.has_value()});
        },
        30);
    EXPECT_EQ(ended.get_future().get(), std::make_pair(false, false));
    EXPECT_EQ(CVSupervisorGetStatus(), std::string("none"));
}

}  // namespace
}  // namespace corvane
