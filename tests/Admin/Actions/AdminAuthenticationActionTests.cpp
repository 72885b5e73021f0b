/*
 * Exercises the action that logs in to a server, for remote servers and for this machine.
 * ScriptedLogIn replaces just the log-in of a real session class, so the action meets the session
 * type it expects while the answer comes from a script. The tests hand such a session to the
 * action before starting it, wait for the outcome, and then look at both sides: what the action
 * kept or dropped, and what the session recorded.
 */
#include <CorvaneFoundation/Admin/Actions/CVAdminAuthenticationAction.h>
#include <CorvaneFoundation/Admin/Session/CVLocalAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVRemoteAdminSession.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/System/Network/HostAdditions.h>

#include "Admin/Actions/AdminActionsTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvane::adminactions {
namespace {

/// A session of transport `Base` whose log-in answers `answer` without leaving the process.
template <class Base>
class ScriptedLogIn : public Base {
public:
    explicit ScriptedLogIn(test::FakeAnswer answer) : answer_(std::move(answer)) {}
    // The password comes before the user name here, while actionWithServer takes the user name
    // first. Both are strings, so a swap would compile without complaint.
    std::shared_ptr<CVAdminTransaction> authenticateToServer(std::string server, std::string password,
                                                             std::string userName, CVAdminSession::Delegate delegate,
                                                             std::optional<std::string> statusMessage = {},
                                                             std::optional<Dictionary> = {}) override {
        ++logIns;
        // The script gets its own copy of the answer, so it does not reach back into this object
        // when it is called.
        auto script =
            test::FakeAdminSession::make([answer = answer_](const std::string&, const Dictionary&) { return answer; });
        scripted_ = script;  // lends its transaction type; the log-in itself is recorded on this session
        // The server, password and user name are passed as copies because they are needed again
        // below; the delegate and the status message are not, so they are moved.
        auto transaction =
            script->authenticateToServer(server, password, userName, std::move(delegate), std::move(statusMessage));
        // The base class depends on the template argument, so its inherited setters are found only
        // through "this".
        this->setServerAddress(server);
        this->setUserName(userName);
        this->setPassword(password);
        return transaction;
    }
    int logIns = 0;

private:
    test::FakeAnswer answer_;
    std::shared_ptr<test::FakeAdminSession> scripted_;
};

TEST(AdminAuthenticationAction, KnowsWhichServersAreThisMachine) {
    char name[256] = {};
    // One byte less than the buffer is offered, so the last byte stays zero and the name is
    // terminated even if it fills the rest.
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    // Cuts the host name at its first dot, so "web.example" gives "web". A name without a dot is
    // kept whole, since substr then takes everything.
    const std::string label = std::string(name).substr(0, std::string(name).find('.'));
    // If no host name is stored, its entry becomes the empty string, which is in the list already
    // and is expected to count as local.
    for (const std::string& local : {std::string(), std::string("127.0.0.1"), std::string("::1"),
                                     std::string("localhost"), storedHostName().value_or(""), label + ".local"})
        EXPECT_TRUE(CVAdminAuthenticationAction::isThisMachine(local)) << local;
    EXPECT_FALSE(CVAdminAuthenticationAction::isThisMachine("server.example"));
    EXPECT_FALSE(CVAdminAuthenticationAction::isThisMachine("192.0.2.1"));
}

TEST(AdminAuthenticationAction, ARemoteLogInWithoutCredentialsFails) {
    struct Case {
        std::optional<std::string> user, password;
        std::string line;
    };
    // Each case leaves out one of the two credentials, and the same sentence is expected on the
    // console and in the error.
    for (const Case& c : {Case{"admin", std::nullopt, "Cannot authenticate because the password is nil."},
                          Case{std::nullopt, "secret", "Cannot authenticate because the user name is nil."}}) {
        ConsoleCapture console;
        auto action = CVAdminAuthenticationAction::actionWithServer("server.example", c.user, c.password);
        OutcomeLog outcome;
        outcome.attach(*action);
        action->start();
        ASSERT_TRUE(spinUntilFinished(*action));
        EXPECT_TRUE(console.contains(c.line));
        ASSERT_TRUE(action->error());
        EXPECT_EQ(action->error()->code(), -1);
        EXPECT_EQ(action->error()->localizedDescription(), c.line);
        EXPECT_EQ(outcome.seen, std::vector<std::string>{"error"});
        // The failure comes before a log-in, and the action is left without a session.
        EXPECT_FALSE(action->session());
    }
}

TEST(AdminAuthenticationAction, ARemoteLogInReusesItsSessionAndDropsThePassword) {
    auto remote = std::make_shared<ScriptedLogIn<CVRemoteAdminSession>>(test::FakeAnswer{.reply = Dictionary{}});
    auto action = CVAdminAuthenticationAction::actionWithServer("", "admin", "secret");
    // The server given at creation is empty and is replaced before the start; the descriptions
    // below have to follow the new one.
    action->setServer("server.example");
    EXPECT_EQ(action->description(), "Authenticating to server.example");
    EXPECT_EQ(action->requestDescription(), "Authenticating to corvanemgrd on server.example as user admin");
    action->setSession(remote);
    action->start();
    ASSERT_TRUE(spinUntilFinished(*action));
    EXPECT_FALSE(action->error());
    // One log-in on the very session that was set shows that the action did not make another. The
    // action then forgets the password, while the session still holds it.
    EXPECT_EQ(remote->logIns, 1);
    EXPECT_EQ(action->session(), remote);
    EXPECT_FALSE(action->password());
    EXPECT_EQ(remote->userName(), "admin");
    EXPECT_EQ(remote->password(), "secret");
    EXPECT_TRUE(remote->encryptedPassword());
}

TEST(AdminAuthenticationAction, ALocalLogInNeedsNoCredentialsAndAFailureDropsTheSession) {
    // An answer with neither reply nor error counts as a successful log-in here.
    auto local = std::make_shared<ScriptedLogIn<CVLocalAdminSession>>(test::FakeAnswer{.reply = std::nullopt});
    auto action = CVAdminAuthenticationAction::actionWithServer("127.0.0.1", std::nullopt, std::nullopt);
    action->setSession(local);
    action->start();
    ASSERT_TRUE(spinUntilFinished(*action));
    EXPECT_FALSE(action->error());
    EXPECT_EQ(local->logIns, 1);
    EXPECT_EQ(action->session(), local);

    // The second half repeats the local log-in with a refusal. No "errorCode" comes with it, so
    // the code is the mapped 403, and the action lets go of the session it was given.
    auto refused = std::make_shared<ScriptedLogIn<CVLocalAdminSession>>(
        test::FakeAnswer{.error = Value("kGotAuthorizationFailure")});
    auto denied = CVAdminAuthenticationAction::actionWithServer("localhost", std::nullopt, std::nullopt);
    denied->setSession(refused);
    denied->start();
    ASSERT_TRUE(spinUntilFinished(*denied));
    ASSERT_TRUE(denied->error());
    EXPECT_EQ(denied->error()->code(), 403);
    EXPECT_FALSE(denied->session());
}

}  // namespace
}  // namespace corvane::adminactions
