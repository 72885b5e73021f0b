/*
 * Checks what a session and its transactions do without a daemon: password storage, address
 * mapping, delivery to the delegate, notifications and URL texts. FakeAdminSession supplies the
 * answers, and outcomes arrive while spinUntil turns the main run loop, so a test sends first,
 * spins, and only then checks. RecordingDelegate looks itself up in the session's list during the
 * callback, because the order of leaving the list and telling the delegate can be seen only at
 * that moment.
 */
#include <CorvaneFoundation/Admin/Session/CVAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVAdminStringAdditions.h>
#include <CorvaneFoundation/Platform/NotificationCenter.h>
#include <CorvaneFoundation/Platform/RunLoop.h>
#include <CorvaneFoundation/System/Network/HostAdditions.h>

#include "support/FakeAdminSession.h"

#include <gtest/gtest.h>

#include <chrono>

namespace corvane {
namespace {

using test::FakeAdminSession;
using test::FakeAnswer;

/// Records what a transaction tells its delegate, and what the session's list held at that moment.
class RecordingDelegate final : public CVAdminTransactionDelegateProtocol {
public:
    void gotResponseFromTransaction(CVAdminTransaction& transaction) override {
        events.push_back("response");
        listedWhenTold = isListed(transaction);
    }
    void gotServerError(const Value& error, CVAdminTransaction& transaction) override {
        events.push_back("error:" + error.description());
        listedWhenTold = isListed(transaction);
    }
    std::vector<std::string> events;
    // Starts as true, so a test that expects false also fails when no callback ran at all.
    bool listedWhenTold = true;

private:
    // Compares addresses, so a different transaction with the same content does not count. A
    // transaction whose session is gone counts as not listed.
    static bool isListed(CVAdminTransaction& transaction) {
        auto session = transaction.session();
        if (!session) return false;
        for (const auto& listed : session->transactionArray())
            if (listed.get() == &transaction) return true;
        return false;
    }
};

// Gives up after ten seconds on the current clock; callers assert the result, so a lost outcome
// fails the test instead of hanging it.
bool spinUntil(const std::function<bool()>& done) {
    return RunLoop::main().runUntil(done, kDefaultRunLoopMode, currentClock().now() + std::chrono::seconds(10));
}

TEST(AdminSession, KeepsThePasswordOnlyEncrypted) {
    auto session = CVAdminSession::session();
    session->setPassword("s3cret pässword");
    ASSERT_TRUE(session->encryptedPassword());
    const Bytes stored = *session->encryptedPassword();
    const std::string plain = "s3cret pässword";
    // std::search answers the end iterator when the plain bytes occur nowhere in the stored ones,
    // so equality means the password cannot be read from them.
    EXPECT_EQ(std::search(stored.begin(), stored.end(), plain.begin(), plain.end()), stored.end());
    EXPECT_EQ(session->password(), plain);

    // Clearing has to empty both views: no encrypted bytes may remain once the password is gone.
    session->setPassword(std::nullopt);
    EXPECT_FALSE(session->encryptedPassword());
    EXPECT_FALSE(session->password());
}

TEST(AdminSession, TheLocalHostsStoredNameMeansLoopback) {
    auto session = CVAdminSession::session();
    session->setServerAddress("");
    EXPECT_EQ(session->serverAddress(), "");
    session->setServerAddress("server.example.com");
    EXPECT_EQ(session->serverAddress(), "server.example.com");
    // Depends on the machine: where no host name is stored, or an empty one, this step is skipped
    // and only the unchanged addresses above are checked.
    if (auto stored = storedHostName(); stored && !stored->empty()) {
        session->setServerAddress(*stored);
        EXPECT_EQ(session->serverAddress(), "127.0.0.1");
    }
}

TEST(AdminSession, TheBaseSessionSendsNothing) {
    auto session = CVAdminSession::session();
    auto delegate = std::make_shared<RecordingDelegate>();
    // The base class answers null instead of a transaction, so a caller must test the result
    // before using it.
    EXPECT_FALSE(session->sendRequest({{"command", "getState"}}, "corvanemgr_web", delegate));
    EXPECT_FALSE(session->authenticateToServer("host", "pw", "admin", delegate));
    EXPECT_TRUE(session->transactionArray().empty());
}

TEST(AdminTransaction, AReplyWithErrorIsDeliveredAsAnErrorAfterLeavingTheList) {
    auto session = FakeAdminSession::make([](const std::string&, const Dictionary&) {
        return FakeAnswer{.reply = Dictionary{{"error", "UNEXPECTED_COMMAND"}}};
    });
    auto delegate = std::make_shared<RecordingDelegate>();
    std::vector<std::string> notifications;
    Dictionary errorInfo;
    auto& center = NotificationCenter::defaultCenter();
    auto sent = center.addObserver(std::string(CVAdminTransactionSentRequestNotification), nullptr,
                                   [&](const Notification& n) { notifications.push_back(n.name); });
    auto failed =
        center.addObserver(std::string(CVAdminTransactionGotErrorNotification), nullptr, [&](const Notification& n) {
            notifications.push_back(n.name);
            errorInfo = n.userInfo;
        });

    auto transaction = session->sendRequest({{"command", "getState"}}, "corvanemgr_web", delegate);
    ASSERT_TRUE(transaction);
    EXPECT_EQ(transaction->requestCommand(), "getState");
    // Waits for both notifications, sent and error, because their order is compared below.
    ASSERT_TRUE(spinUntil([&] { return notifications.size() == 2; }));

    // The exchange itself worked, but the "error" key in the reply turns it into an error; the
    // delegate hears that once and no "response" beside it.
    EXPECT_EQ(delegate->events, std::vector<std::string>{"error:UNEXPECTED_COMMAND"});
    EXPECT_FALSE(delegate->listedWhenTold);
    EXPECT_EQ(notifications, (std::vector<std::string>{std::string(CVAdminTransactionSentRequestNotification),
                                                       std::string(CVAdminTransactionGotErrorNotification)}));
    EXPECT_EQ(errorInfo, (Dictionary{{"error", "UNEXPECTED_COMMAND"}}));
    EXPECT_TRUE(session->transactionArray().empty());
}

TEST(AdminTransaction, AClearedDelegateHearsNothingButTheNotificationIsPosted) {
    auto session = FakeAdminSession::make();
    auto delegate = std::make_shared<RecordingDelegate>();
    bool answered = false;
    auto token = NotificationCenter::defaultCenter().addObserver(
        std::string(CVAdminTransactionGotResponseNotification), nullptr, [&](const Notification&) { answered = true; });
    auto transaction = session->sendRequest({{"command", "x"}}, "corvanemgr_info", delegate);
    // Cleared after the send but before the loop is turned here. The wait then has to rest on the
    // notification, as the delegate can no longer signal anything.
    transaction->setDelegate({});
    ASSERT_TRUE(spinUntil([&] { return answered; }));
    EXPECT_TRUE(delegate->events.empty());
}

TEST(AdminTransaction, ADestroyedSessionNoLongerHearsALateOutcome) {
    auto session = FakeAdminSession::make();
    auto delegate = std::make_shared<RecordingDelegate>();
    // Held weakly, so that the test does not itself keep the transaction alive and the last check
    // can see it go.
    std::weak_ptr<CVAdminTransaction> transaction =
        session->sendRequest({{"command", "x"}}, "corvanemgr_info", delegate);
    std::weak_ptr<CVAdminSession> gone = session;
    session.reset();
    ASSERT_TRUE(spinUntil([&] { return !delegate->events.empty(); }));
    // The session died although its transaction was still in flight, so a transaction does not own
    // its session; the delegate is told all the same.
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(delegate->events, std::vector<std::string>{"response"});
    ASSERT_TRUE(spinUntil([&] { return transaction.expired(); }));
}

TEST(AdminStringAdditions, UrlTexts) {
    // The flag decides on the slash and the dot together: "a b/c.d?" becomes "ab/c.d" with it and
    // "abcd" without. The space and the question mark go either way.
    EXPECT_EQ(urlFriendlyStringWithSlashes("a b/c.d?", true), "ab/c.d");
    EXPECT_EQ(urlFriendlyStringWithSlashes("a b/c.d?", false), "abcd");
    EXPECT_EQ(urlFriendlyString("x_y-z/ä"), "x_y-z/");

    const struct {
        std::string_view text, escaped;
    } cases[] = {
        {"plain-text_1.2!~*'", "plain-text_1.2!~*'"},
        {"a&b+c/d(e)", "a%26b%2Bc%2Fd%28e%29"},
        {"<key>v</key>\n", "%3Ckey%3Ev%3C%2Fkey%3E%0A"},
        {"50% #1 ä", "50%25%20%231%20%C3%A4"},
        {";?:@=$,", ";?:@=$,"},
    };
    // The percent sign is escaped too, so text that is already escaped would be escaped twice.
    // Non-ASCII text is escaped byte by byte: "ä" is two bytes in UTF-8 and gives %C3%A4.
    for (const auto& c : cases) EXPECT_EQ(urlEncodedString(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace corvane
