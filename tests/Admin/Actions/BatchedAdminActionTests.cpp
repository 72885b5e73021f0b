/*
 * Exercises how a pool gathers admin actions into one batch request and how the single reply is
 * shared out again. The fake session answers the batch plug-in with a list of replies and any
 * other plug-in with a plain reply, so the results show which way a request went. Replies belong
 * to members by position, which is why the tests care about order and number. The outcome has to
 * reach each member's own handlers and then the pool, whose error lists the members that failed.
 */
#include <CorvaneFoundation/Admin/Actions/CVBatchedAdminAction.h>
#include <CorvaneFoundation/Admin/Actions/CVMergedAdminAction.h>
#include <CorvaneFoundation/Admin/Actions/CVStatusCheckingAdminAction.h>
#include <CorvaneFoundation/CVActions/CVActionChildFailure.h>
#include <CorvaneFoundation/CVActions/CVActionConstants.h>
#include <CorvaneFoundation/CVActions/CVActionPool.h>
#include <CorvaneFoundation/Platform/Console.h>

#include "Admin/Actions/AdminActionsTestSupport.h"

#include <gtest/gtest.h>

namespace corvane::adminactions {
namespace {

const Dictionary kGetState{{"command", "getState"}};

/// A session whose batch replies are `entries`, and whose plain requests get {"plain" = YES}.
std::shared_ptr<test::FakeAdminSession> batchSession(Array entries) {
    // The list is captured by value, so the session can answer after this function has returned.
    // The batch is recognised by its plug-in name alone.
    return test::FakeAdminSession::make([entries](const std::string& plugin, const Dictionary&) {
        if (plugin == "corvanemgr_info") return test::FakeAnswer{.reply = Dictionary{{"responsesArray", entries}}};
        return test::FakeAnswer{.reply = Dictionary{{"plain", true}}};
    });
}

// The outcome logs register handlers that keep a pointer to the log. A run therefore has to stay
// where it is, neither copied nor moved, until its actions are done, so it is filled through a
// reference.
struct BatchRun {
    std::shared_ptr<CVActionPool> pool;
    std::shared_ptr<CVAdminAction> web, dns;
    OutcomeLog webOutcome, dnsOutcome;
};

/// Runs a pool of a web and a DNS getState of `session` to its end.
void runWebAndDns(const std::shared_ptr<test::FakeAdminSession>& session, BatchRun& run) {
    // The web action comes first and the DNS action second, so the first entry of the session's
    // list answers web and the second answers DNS.
    run.web = CVAdminAction::actionWithRequest(kGetState, "corvanemgr_web", session);
    run.dns = CVAdminAction::actionWithRequest(kGetState, "corvanemgr_dns", session);
    run.webOutcome.attach(*run.web);
    run.dnsOutcome.attach(*run.dns);
    run.pool = CVActionPool::poolWithActions({run.web, run.dns});
    run.pool->start();
    ASSERT_TRUE(spinUntilFinished(*run.pool));
}

TEST(AdminBatching, ActionsOfOneSessionTravelInOneRequestBesideAPlainAction) {
    auto session = batchSession({Dictionary{{"state", "on"}}, Dictionary{{"state", "off"}}});
    auto web = CVAdminAction::actionWithRequest(kGetState, "corvanemgr_web", session);
    auto dns = CVAdminAction::actionWithRequest(kGetState, "corvanemgr_dns", session);
    auto plain = CVAction::action();
    OutcomeLog webOutcome, dnsOutcome, poolOutcome;
    webOutcome.attach(*web);
    dnsOutcome.attach(*dns);
    // The plain action stands between the two admin actions, so the batch has to form across it.
    auto pool = CVActionPool::poolWithActions({web, plain, dns});
    poolOutcome.attach(*pool);

    const auto items = pool->batchedActions();
    // Three actions become two items: the batch with web and DNS, and the plain action by itself.
    ASSERT_EQ(items.size(), 2u);
    pool->start();
    ASSERT_TRUE(spinUntilFinished(*pool));

    const auto sent = session->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].plugin, "corvanemgr_info");
    // Each entry pairs the plug-in name with the untouched request, in the order in which the
    // actions were given to the pool.
    const Dictionary expected{{"command", "batchRequest"},
                              {"requestsArray", Array{Dictionary{{"name", "corvanemgr_web"}, {"request", kGetState}},
                                                      Dictionary{{"name", "corvanemgr_dns"}, {"request", kGetState}}}}};
    EXPECT_EQ(Value(sent[0].request), Value(expected));

    // The replies are matched by position: "on" goes to web as the first request and "off" to DNS
    // as the second.
    EXPECT_EQ(web->results(), (Dictionary{{"state", "on"}}));
    EXPECT_EQ(dns->results(), (Dictionary{{"state", "off"}}));
    EXPECT_EQ(webOutcome.seen, std::vector<std::string>{"finish"});
    EXPECT_EQ(dnsOutcome.seen, std::vector<std::string>{"finish"});
    EXPECT_EQ(poolOutcome.seen, std::vector<std::string>{"finish"});
    EXPECT_TRUE(web->isFinished());
    EXPECT_FALSE(web->isRunning());
    EXPECT_TRUE(plain->isFinished());
    // The batch leaves its members' progress and recovery flags alone.
    EXPECT_EQ(web->percentComplete(), 0);
    EXPECT_FALSE(web->needsRecovery());
}

// One batch goes to one session, so two actions with a session each cannot share one. The pool
// then hands out the actions themselves, not wrappers around them.
TEST(AdminBatching, ActionsOfDifferentSessionsStartAsThemselves) {
    auto first = batchSession({});
    auto second = batchSession({});
    auto a = CVAdminAction::actionWithRequest(kGetState, "corvanemgr_web", first);
    auto b = CVAdminAction::actionWithRequest(kGetState, "corvanemgr_web", second);
    auto pool = CVActionPool::poolWithActions({a, b});
    const auto items = pool->batchedActions();
    ASSERT_EQ(items.size(), 2u);
    for (const auto& item : items) EXPECT_TRUE(item == a || item == b);
    pool->start();
    ASSERT_TRUE(spinUntilFinished(*pool));
    ASSERT_EQ(first->sent().size(), 1u);
    EXPECT_EQ(first->sent()[0].plugin, "corvanemgr_web");
    EXPECT_EQ(second->sent().size(), 1u);
    // The "plain" reply is what the fake gives outside a batch, so it proves that the action sent
    // its own request.
    EXPECT_EQ(a->results(), (Dictionary{{"plain", true}}));
    EXPECT_FALSE(pool->error());
}

TEST(AdminBatching, OnlyActionsThatJustSendTheirOwnRequestAreBatched) {
    auto session = batchSession({});
    auto plain = CVAdminAction::actionWithRequest(kGetState, "corvanemgr_web", session);
    auto prepared = CVAdminAction::actionWithRequest(kGetState, "corvanemgr_web", session);
    // Prepared results mean there is nothing to send, so this action has no place in a batch
    // although its session and request are set.
    prepared->setCachedResults(Dictionary{{"ready", true}});
    auto withoutRequest = CVAdminAction::actionWithRequest(std::nullopt, "corvanemgr_web", session);
    auto withoutSession = CVAdminAction::actionWithRequest(kGetState, "corvanemgr_web");
    auto polling = std::make_shared<CVStatusCheckingAdminAction>(kGetState, "corvanemgr_web", session);
    auto merged = std::make_shared<CVMergedAdminAction>(kGetState, "corvanemgr_web",
                                                        std::vector<std::shared_ptr<CVAdminSession>>{session});
    auto pool = CVActionPool::poolWithActions({plain, prepared, withoutRequest, withoutSession, polling, merged});
    // Six actions stay six items: only the first may be batched, and it finds no partner.
    EXPECT_EQ(pool->batchedActions().size(), 6u);

    auto batch = CVBatchedAdminAction::action();
    EXPECT_EQ(batch->description(), "No op");
    // The batch is still empty in this loop, so a refusal cannot come from a clash with the
    // session of an earlier member. The last entry is the batch itself, which must not become its
    // own member.
    for (const auto& other : {prepared, withoutRequest, withoutSession, std::shared_ptr<CVAdminAction>(polling),
                              std::shared_ptr<CVAdminAction>(merged), std::shared_ptr<CVAdminAction>(batch)})
        EXPECT_FALSE(batch->addAction(other)) << other->className();
    EXPECT_TRUE(batch->addAction(plain));
    // The request and plug-in equal those of the accepted member; only the session differs, and
    // that is enough to be refused.
    EXPECT_FALSE(batch->addAction(CVAdminAction::actionWithRequest(kGetState, "corvanemgr_web", batchSession({}))));
}

TEST(AdminBatching, ARunningBatchTakesNoMoreMembers) {
    auto session = batchSession({Dictionary{}, Dictionary{}});
    auto batch = CVBatchedAdminAction::action();
    ASSERT_TRUE(batch->addAction(CVAdminAction::actionWithRequest(kGetState, "corvanemgr_web", session)));
    ASSERT_TRUE(batch->addAction(CVAdminAction::actionWithRequest(kGetState, "corvanemgr_dns", session)));
    batch->start();
    // The third action shares the session and would have been accepted before the start. Once the
    // batch is running the request is settled, so a late member would have no reply of its own.
    EXPECT_FALSE(batch->addAction(CVAdminAction::actionWithRequest(kGetState, "corvanemgr_afp", session)));
    ASSERT_TRUE(spinUntilFinished(*batch));
    EXPECT_EQ(batch->actions().size(), 2u);
    for (const auto& member : batch->actions()) EXPECT_TRUE(member->isFinished());
}

TEST(AdminBatching, AWrongNumberOfRepliesFailsEveryMember) {
    // Two requests meet three replies and then one. With either count the pairing by position
    // cannot be relied on, so no member gets results, not even one for which a reply exists.
    for (const Array& entries : {Array{Dictionary{}, Dictionary{}, Dictionary{}}, Array{Dictionary{}}}) {
        ConsoleCapture console;
        BatchRun run;
        runWebAndDns(batchSession(entries), run);
        EXPECT_TRUE(console.contains("** Batch admin action has more responses than requests"));
        for (const auto& member : {run.web, run.dns}) {
            EXPECT_FALSE(member->results());
            ASSERT_TRUE(member->error());
            EXPECT_EQ(member->error()->code(), -1);
            EXPECT_EQ(member->error()->localizedDescription(),
                      "** Batch admin action has more responses than requests");
        }
        EXPECT_EQ(run.webOutcome.seen, std::vector<std::string>{"error"});
        ASSERT_TRUE(run.pool->error());
        // The pool's error names both members, as each of them failed with an error of its own.
        EXPECT_EQ(failedActionsInError(*run.pool->error()).size(), 2u);
    }
}

TEST(AdminBatching, AMembersOwnErrorIsMappedAndListedByThePool) {
    BatchRun run;
    // The error text is mapped to its description while "errorCode" sets the code to 12, the same
    // as for an action sent alone. The second reply is good, so one member fails without pulling
    // down the other.
    runWebAndDns(batchSession({Dictionary{{"error", "kGotAuthorizationFailure"}, {"errorCode", 12}},
                               Dictionary{{"state", "on"}}}),
                 run);
    ASSERT_TRUE(run.web->error());
    EXPECT_EQ(run.web->error()->code(), 12);
    EXPECT_EQ(run.web->error()->localizedDescription(), "Failed to authorize to the server");
    EXPECT_EQ(run.webOutcome.seen, std::vector<std::string>{"error"});
    EXPECT_FALSE(run.dns->error());
    EXPECT_EQ(run.dnsOutcome.seen, std::vector<std::string>{"finish"});

    ASSERT_TRUE(run.pool->error());
    // The pool reports a general code of -1 and not the member's 12; the details are found through
    // the list of failed actions.
    EXPECT_EQ(run.pool->error()->code(), -1);
    const auto listed = failedActionsInError(*run.pool->error());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], run.web);
}

TEST(AdminBatching, AMembersStatusAndAFailedBatchReachTheMembers) {
    BatchRun statusRun;
    // Two kinds of failure in one batch. The text for 501 names "getState", the member's own
    // command, and not the "batchRequest" that was actually sent. The second reply fails through
    // "writeStatus" alone, with no "status" beside it.
    runWebAndDns(batchSession({Dictionary{{"error", "UNEXPECTED_COMMAND"}}, Dictionary{{"writeStatus", 5}}}),
                 statusRun);
    ASSERT_TRUE(statusRun.web->error());
    EXPECT_EQ(statusRun.web->error()->code(), 501);
    EXPECT_EQ(statusRun.web->error()->localizedDescription(), "The server does not support the command getState");
    ASSERT_TRUE(statusRun.dns->error());
    EXPECT_EQ(statusRun.dns->error()->code(), 5);

    // An archive that cannot be read is no error of the server's own: "errorCode" gives its code.
    BatchRun damagedRun;
    runWebAndDns(batchSession({Dictionary{{"error", Bytes{1, 2, 3}}, {"errorCode", 7}}, Dictionary{}}), damagedRun);
    ASSERT_TRUE(damagedRun.web->error());
    EXPECT_EQ(damagedRun.web->error()->domain(), CVActionErrorDomain);
    EXPECT_EQ(damagedRun.web->error()->code(), 7);
    EXPECT_EQ(damagedRun.web->error()->localizedDescription(), "Error could not be unarchived");

    BatchRun failedRun;
    // Here the transport fails, so there is no list of replies to share out. The one error goes to
    // both members, each with the code 1000.
    runWebAndDns(test::FakeAdminSession::make([](const std::string&, const Dictionary&) {
                     return test::FakeAnswer{.error = Value("kReceivedUnknownError")};
                 }),
                 failedRun);
    for (const auto& member : {failedRun.web, failedRun.dns}) {
        ASSERT_TRUE(member->error());
        EXPECT_EQ(member->error()->code(), 1000);
    }
    EXPECT_EQ(failedActionsInError(*failedRun.pool->error()).size(), 2u);
}

}  // namespace
}  // namespace corvane::adminactions
