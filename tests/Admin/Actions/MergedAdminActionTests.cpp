#include <CorvaneFoundation/Admin/Actions/CVMergedAdminAction.h>
#include <CorvaneFoundation/CVActions/CVActionChildFailure.h>
#include <CorvaneFoundation/Platform/Console.h>

#include "Admin/Actions/AdminActionsTestSupport.h"

#include <gtest/gtest.h>

namespace corvane::adminactions {
namespace {

using Sessions = std::vector<std::shared_ptr<CVAdminSession>>;

std::shared_ptr<test::FakeAdminSession> serverAnswering(std::string address, Dictionary response) {
    return test::FakeAdminSession::make(
        [response](const std::string&, const Dictionary&) {
            return test::FakeAnswer{.reply = Dictionary{{"response", response}}};
        },
        std::move(address));
}

std::shared_ptr<CVMergedAdminAction> mergedOver(const Sessions& sessions) {
    return std::make_shared<CVMergedAdminAction>(Dictionary{{"command", "getState"}}, "corvanemgr_web", sessions);
}

TEST(MergedAdminAction, OneServerGivesItsOwnResponse) {
    const Dictionary response{{"state", "RUNNING"}, {"sites", Array{Dictionary{{"name", "a"}}}}};
    auto server = serverAnswering("one.example", response);
    auto merged = mergedOver({server});
    EXPECT_TRUE(merged->isAtomic());
    merged->start();
    ASSERT_TRUE(spinUntilFinished(*merged));
    EXPECT_FALSE(merged->error());
    EXPECT_EQ(merged->results(),
              (Dictionary{{"response", response}, {"CVAdminSessions", Array{Value("one.example")}}}));
}

TEST(MergedAdminAction, DictionariesInArraysMatchByIdentityAndTheFirstValueWins) {
    auto first = serverAnswering("one.example", {{"sites", Array{Dictionary{{"name", "www"}, {"state", "on"}}}}});
    auto second = serverAnswering("two.example", {{"sites", Array{Dictionary{{"name", "www"}, {"state", "off"}}}}});
    auto merged = mergedOver({first, second});
    EXPECT_FALSE(merged->isAtomic());
    merged->start();
    ASSERT_TRUE(spinUntilFinished(*merged));
    const Value results(*merged->results());
    const Value* response = results.find("response");
    ASSERT_TRUE(response && response->find("sites"));
    const Array& sites = *response->find("sites")->array();
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(*sites[0].find("state"), Value("on"));  // the merge starts from the first server's reply

    Array destination{Dictionary{{"name", "www"}, {"state", "on"}}};
    EXPECT_FALSE(merged->mergeArray({Dictionary{{"name", "www"}, {"state", "off"}}}, destination, first.get()));
    EXPECT_EQ(Value(destination), Value(Array{Dictionary{{"name", "www"}, {"state", "on"}}}));
}

TEST(MergedAdminAction, AServerMissingAKeyIsNamed) {
    auto full = serverAnswering("full.example", {{"a", 1}, {"b", 2}});
    auto partial = serverAnswering("partial.example", {{"a", 1}});
    auto merged = mergedOver({full, partial});
    ConsoleCapture console;
    merged->start();
    ASSERT_TRUE(spinUntilFinished(*merged));
    EXPECT_TRUE(console.contains("Response from partial.example is missing objects for keys: b"));
    EXPECT_EQ(*Value(*merged->results()).find("response"), Value(Dictionary{{"a", 1}, {"b", 2}}));
}

TEST(MergedAdminAction, ArraysUniteInOrder) {
    CVMergedAdminAction merged;
    Array destination{"a", "b"};
    EXPECT_FALSE(merged.mergeArray({"b", "c"}, destination, nullptr));
    EXPECT_EQ(Value(destination), Value(Array{"a", "b", "c"}));

    Array same{"a", "b"};
    EXPECT_TRUE(merged.mergeArray({"b", "a"}, same, nullptr));

    Dictionary kinds{{"n", 1}};
    EXPECT_FALSE(merged.mergeDictionary({{"n", "1"}}, kinds, nullptr));  // a text is not a number
    EXPECT_EQ(kinds.at("n"), Value(1));
    Dictionary numbers{{"n", 1}};
    EXPECT_TRUE(merged.mergeDictionary({{"n", 1.0}}, numbers, nullptr));  // all numbers are one kind
}

TEST(MergedAdminAction, SimilarityAndBriefDescriptions) {
    const std::vector<std::string> none;
    EXPECT_TRUE(isSimilarToDictionary({{"uuid", "1"}, {"x", 1}}, {{"uuid", "1"}, {"x", 2}}, none));
    EXPECT_FALSE(isSimilarToDictionary({{"_id_", "1"}, {"name", "a"}}, {{"_id_", "2"}, {"name", "a"}}, none));
    EXPECT_TRUE(isSimilarToDictionary({{"x", 1}, {"list", Array{1}}}, {{"x", 1}, {"list", Array{2}}}, none));
    EXPECT_FALSE(isSimilarToDictionary({{"x", 1}, {"y", 2}}, {{"x", 1}}, none));
    EXPECT_TRUE(isSimilarToDictionary({{"x", 1}, {"y", 2}}, {{"x", 1}}, {"y"}));

    const Array tree{Dictionary{{"_id_", "7"}, {"Name", "web"}, {"kids", Array{Dictionary{{"k", 1}}}}}, "text",
                     Array{Dictionary{{"uuid", "u"}}}};
    EXPECT_EQ(briefDescription(tree),
              "   web (keys: Name, _id_, kids)\n"
              "      u (keys: uuid)\n");
}

TEST(MergedAdminAction, AFailedServerFailsTheActionWithoutMerging) {
    auto good = serverAnswering("good.example", {{"a", 1}});
    auto bad = test::FakeAdminSession::make(
        [](const std::string&, const Dictionary&) {
            return test::FakeAnswer{.error = Value("kGotAuthenticationFailure")};
        },
        "bad.example");
    auto merged = mergedOver({good, bad});
    merged->start();
    ASSERT_TRUE(spinUntilFinished(*merged));
    ASSERT_TRUE(merged->error());
    EXPECT_EQ(merged->error()->code(), -1);
    const auto failed = failedActionsInError(*merged->error());
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]->error()->code(), 401);
    EXPECT_FALSE(merged->results());
}

TEST(MergedAdminAction, NothingToSendEndsWithoutErrorAndCancelWaitsForThePool) {
    auto empty = mergedOver({});
    OutcomeLog emptyOutcome;
    emptyOutcome.attach(*empty);
    empty->start();
    ASSERT_TRUE(spinUntilFinished(*empty));
    EXPECT_EQ(emptyOutcome.seen, std::vector<std::string>{"finish"});

    auto merged = mergedOver({serverAnswering("one.example", {}), serverAnswering("two.example", {})});
    OutcomeLog outcome;
    outcome.attach(*merged);
    merged->start();
    merged->cancel();
    EXPECT_TRUE(merged->isRunning());  // the replies have not been delivered yet
    ASSERT_TRUE(spinUntilFinished(*merged));
    EXPECT_EQ(outcome.seen, std::vector<std::string>{"cancel"});
}

}  // namespace
}  // namespace corvane::adminactions
