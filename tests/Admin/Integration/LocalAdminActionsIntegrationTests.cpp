// Admin actions over the real local transport, against the stand-in daemon on its local socket.

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/Admin/Actions/CVAdminAuthenticationAction.h>
#include <CorvaneFoundation/Admin/Session/CVLocalAdminSession.h>

#include "Admin/Integration/AdminIntegrationSupport.h"
#include "Platform/KRDClientTesting.h"
#include "support/StandInLocal.h"

#include <atomic>

namespace corvane::integration {
namespace {

using test::StandInReply;
using test::StandInRequest;

class LocalAdminActionsOverSocket : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-integration-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setProductRoot(root_);
        resetKRDClientForTesting();
        daemon_.addUser("admin", {.password = "s3cret"});
        daemon_.setHandler("corvanemgr_web", [this](const StandInRequest&) {
            ++handled_;
            return StandInReply::of({{"state", "RUNNING"}});
        });
        local_ = std::make_unique<test::StandInLocal>(daemon_);
        ASSERT_TRUE(local_->start());
    }
    void TearDown() override {
        local_.reset();
        resetKRDClientForTesting();
        setProductRoot({});
        std::filesystem::remove_all(root_);
    }

    std::filesystem::path root_;
    test::StandInDaemon daemon_;
    std::atomic<int> handled_ = 0;
    std::unique_ptr<test::StandInLocal> local_;
};

TEST_F(LocalAdminActionsOverSocket, AnActionOutlivesOneDaemonRestartButNotTwo) {
    const struct {
        int restarts;
        std::optional<std::int64_t> errorCode;  // none: the action gets the reply
    } cases[] = {{1, std::nullopt}, {2, 499}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.restarts);
        resetKRDClientForTesting();
        auto logIn = CVAdminAuthenticationAction::actionWithServer("127.0.0.1", "admin", "s3cret");
        ASSERT_TRUE(runToEnd(*logIn));
        ASSERT_FALSE(logIn->error()) << logIn->error()->description();
        auto session = std::dynamic_pointer_cast<CVLocalAdminSession>(logIn->session());
        ASSERT_TRUE(session);

        const std::size_t requestsBefore = local_->pluginRequests();
        const int handledBefore = handled_;
        local_->holdRequests(true);
        auto action = CVAdminAction::actionWithRequest(Dictionary{{"command", "getState"}}, "corvanemgr_web", session);
        action->start();
        for (int restart = 1; restart <= c.restarts; ++restart) {
            ASSERT_TRUE(spinUntil([&] { return local_->heldRequests() == 1; }));
            if (restart == c.restarts) local_->holdRequests(false);
            ASSERT_TRUE(local_->restart());
        }
        ASSERT_TRUE(spinUntil([&] { return action->isFinished() && !action->isRunning(); }));

        EXPECT_EQ(local_->pluginRequests() - requestsBefore, 2u);
        if (!c.errorCode) {
            EXPECT_FALSE(action->error()) << action->error()->description();
            EXPECT_EQ(action->results(), (Dictionary{{"state", "RUNNING"}}));
            EXPECT_EQ(action->percentComplete(), 100);
            EXPECT_EQ(handled_ - handledBefore, 1);
        } else {
            ASSERT_TRUE(action->error());
            EXPECT_EQ(action->error()->code(), *c.errorCode);
            EXPECT_EQ(action->error()->localizedDescription(), "A network error occurred");
            EXPECT_EQ(handled_, handledBefore);
        }
    }
}

}  // namespace
}  // namespace corvane::integration
