#include <CorvaneFoundation/CVActions/CVODAuthenticationAction.h>
#include <CorvaneFoundation/CVActions/CVODQueryAction.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Root.h>

#include "support/FakeDirectorySource.h"
#include "support/SlapdPeer.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::FakeDirectorySource;

std::shared_ptr<CVODQueryAction> queryAction(std::shared_ptr<FakeDirectorySource> source, std::size_t batchSize) {
    auto session = std::make_shared<DirectorySession>(std::move(source));
    auto query =
        DirectoryQuery::make(session, {.recordTypes = {std::string(kODRecordTypeUsers)}, .batchSize = batchSize});
    return CVODQueryAction::actionWithQuery(*query);
}

std::vector<std::string> recordNames(const CVAction& action) {
    std::vector<std::string> names;
    const auto results = action.results();
    for (const Value& value : *results->at("records").array())
        names.push_back(value.objectAs<DirectoryRecord>()->recordName());
    return names;
}

TEST(CVODQueryAction, CollectsEveryBatchAndKeepsWhatCameBeforeAnError) {
    auto source = std::make_shared<FakeDirectorySource>();
    for (const char* name : {"u1", "u2", "u3", "u4", "u5", "u6", "u7"})
        source->records.push_back(FakeDirectorySource::record(kODRecordTypeUsers, name));
    const std::vector<std::string> all{"u1", "u2", "u3", "u4", "u5", "u6", "u7"};

    auto action = queryAction(source, 3);
    int finishes = 0;
    action->addFinishHandler([&](CVAction&) { ++finishes; });
    action->runSynchronously();
    EXPECT_EQ(recordNames(*action), all);
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(action->error());
    EXPECT_EQ(action->percentComplete(), 100);
    EXPECT_EQ(action->responseDescription(), "Found 7 records");
    EXPECT_EQ(action->title(), "OD Query");
    EXPECT_FALSE(action->server());
    EXPECT_FALSE(action->requestDescription());

    source->failAfter = 4;
    ConsoleCapture console;
    auto failing = queryAction(source, 3);
    failing->runSynchronously();
    ASSERT_TRUE(failing->error());
    EXPECT_EQ(failing->error()->domain(), kDirectoryErrorDomain);
    EXPECT_EQ(recordNames(*failing), std::vector<std::string>(all.begin(), all.begin() + 4));
    EXPECT_TRUE(console.contains("Lost"));

    source->records.clear();
    source->failAfter.reset();
    auto empty = queryAction(source, 3);
    empty->runSynchronously();
    EXPECT_TRUE(recordNames(*empty).empty());
    EXPECT_FALSE(empty->error());
}

TEST(CVODQueryAction, NeedsAQuery) {
    ConsoleCapture console;
    EXPECT_EQ(CVODQueryAction::actionWithQuery(nullptr), nullptr);
    EXPECT_TRUE(console.contains("Cannot start OD query action because the query is nil"));
}

TEST(CVODAuthenticationAction, LocalSessionsNeedNoCredentialsOthersNeedAll) {
    auto local = CVODAuthenticationAction::actionToAuthenticateLocally();
    local->runSynchronously();
    EXPECT_FALSE(local->error());
    EXPECT_EQ(local->session(), DirectorySession::defaultSession());

    auto localhost = CVODAuthenticationAction::actionWithServer("localhost", "", "");
    localhost->runSynchronously();
    EXPECT_FALSE(localhost->error());
    EXPECT_TRUE(localhost->authenticateLocally());
    EXPECT_EQ(localhost->session(), DirectorySession::defaultSession());

    const std::string noPassword = "An OD session could not be established because no user password was specified.";
    const struct {
        std::string server, user, password, message;
    } cases[] = {
        {"ldap.example.com", "", "", noPassword},
        {"", "", "", noPassword},
        {"", "admin", "pw", "An OD session could not be established because no server address was specified."},
        {"ldap.example.com", "", "pw", "An OD session could not be established because no user name was specified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto action = CVODAuthenticationAction::actionWithServer(c.server, c.user, c.password);
        action->runSynchronously();
        ASSERT_TRUE(action->error());
        EXPECT_EQ(action->error()->domain(), CVActionErrorDomain);
        EXPECT_EQ(action->error()->code(), -1);
        EXPECT_EQ(action->error()->localizedDescription(), c.message);
        EXPECT_FALSE(action->session());
    }
}

TEST(CVODAuthenticationAction, DescribesItselfAndAnnouncesItsServer) {
    auto action = CVODAuthenticationAction::actionWithServer("ldap.example.com", "admin", "pw");
    EXPECT_EQ(action->description(), "Authenticating");
    EXPECT_EQ(action->requestDescription(), "Authenticating to ldap.example.com as user admin");
    EXPECT_EQ(action->responseDescription(), "");
    EXPECT_EQ(action->title(), "Authenticate");
    int told = 0;
    auto registration = action->observe({"server"}, [&](std::string_view, CVAction&) { ++told; });
    action->setServer("dir.example.com");
    EXPECT_EQ(told, 1);
    EXPECT_EQ(action->description(), "Authenticating to dir.example.com");
}

TEST(CVODAuthenticationAction, OpensAProxySessionAndForgetsThePassword) {
    std::unique_ptr<testing::SlapdPeer> peer;
    CORVANE_REQUIRE_SLAPD(peer);
    setProductRoot(peer->root);
    auto action = CVODAuthenticationAction::actionWithServer(peer->ldapAddress(), "ann", "ann-secret");
    action->runSynchronously();
    EXPECT_FALSE(action->error());
    ASSERT_TRUE(action->session());
    EXPECT_EQ(action->session()->proxyAddress(), peer->ldapAddress());
    EXPECT_FALSE(action->password());

    auto refused = CVODAuthenticationAction::actionWithServer(peer->ldapAddress(), "ann", "wrong");
    refused->runSynchronously();
    ASSERT_TRUE(refused->error());
    EXPECT_EQ(refused->error()->domain(), kDirectoryErrorDomain);
    EXPECT_EQ(refused->error()->code(), DirectoryErrorCredentialsRejected);
    EXPECT_FALSE(refused->session());
    EXPECT_EQ(refused->password(), "wrong");
    setProductRoot({});
}

}  // namespace
}  // namespace corvane
