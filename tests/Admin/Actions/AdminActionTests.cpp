/*
 * Exercises a single admin action from start to outcome, and the log texts made from its request.
 * A fake session gives scripted answers and records what was sent, so the tests can compare the
 * answer with the action's results, error, progress and recovery flag. Outcomes arrive through the
 * main run loop, so a test starts the action and then runs the loop until the action has finished
 * and stopped running. The logging tests call the conversion helpers directly and check that
 * secrets are masked, unusable objects are dropped and cyclic archives come to an end.
 */
#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/Admin/Actions/CVAdminActionLoggingHelpers.h>
#include <CorvaneFoundation/CVActions/CVActionConstants.h>
#include <CorvaneFoundation/Platform/CodedObject.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/RunLoop.h>

#include "support/FakeAdminSession.h"
#include "support/UnarchivableObject.h"

#include <gtest/gtest.h>

#include <chrono>

namespace corvane {
namespace {

using test::FakeAdminSession;
using test::FakeAnswer;

// Waits for both flags, since an action may count as finished while it is still running, and gives
// up after ten seconds. A failed ASSERT leaves this helper but not the calling test, which goes on
// to its own checks.
void runUntilFinished(const CVAction& action) {
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return action.isFinished() && !action.isRunning(); },
                                         kDefaultRunLoopMode, currentClock().now() + std::chrono::seconds(10)));
}

// The answer is captured by value, so the session can go on using it after this function has
// returned. It is the same for any plug-in and request.
std::shared_ptr<FakeAdminSession> answering(FakeAnswer answer) {
    return FakeAdminSession::make([answer](const std::string&, const Dictionary&) { return answer; });
}

// Each row pairs one scripted answer with the outcome expected of it. Errors come from three
// places: status numbers in a reply, an "error" entry in a reply, and an error of the transport
// itself. The request stays the same, so "getState" and "corvanemgr_web" in the expected texts
// show that the action puts its own command and plug-in into them.
TEST(AdminAction, RepliesAndServerErrorsBecomeResultsAndErrors) {
    const Dictionary getState{{"command", "getState"}};
    const struct {
        const char* name;
        FakeAnswer answer;
        std::optional<std::int64_t> code;  // none: success
        std::string description;
    } cases[] = {
        {"plain reply", {.reply = Dictionary{{"state", "RUNNING"}}}, std::nullopt, ""},
        {"status then writeStatus",
         {.reply = Dictionary{{"status", 0}, {"writeStatus", 5}}},
         5,
         "Server returned a non-zero status code"},
        {"status dictionary",
         {.reply = Dictionary{{"status", Dictionary{{"a", 0}, {"b", 7}}}}},
         7,
         "Server returned a non-zero status code"},
        {"unexpected command",
         {.reply = Dictionary{{"error", "UNEXPECTED_COMMAND"}}},
         501,
         "The server does not support the command getState"},
        {"errorCode overrides the mapped code",
         {.reply = Dictionary{{"error", "kGotAuthorizationFailure"}, {"errorCode", 12}}},
         12,
         "Failed to authorize to the server"},
        {"plug-in missing",
         {.reply = Dictionary{{"error", "CANNOT_LOAD_BUNDLE_ERR"}}},
         404,
         "Could not load server plugin corvanemgr_web"},
        {"transport text", {.error = Value("kNetworkError")}, 499, "A network error occurred"},
        {"unknown", {.error = Value("kReceivedUnknownError")}, 1000, "An unknown error occurred"},
        {"any other text", {.error = Value("SOMETHING_ELSE")}, 0, "Unknown error"},
        {"damaged archive", {.error = Value(Bytes{1, 2, 3})}, 0, "Error could not be unarchived"},
    };
    for (const auto& c : cases) {
        // Names the row in failure messages, as the checks below are shared by the whole table.
        SCOPED_TRACE(c.name);
        auto session = answering(c.answer);
        auto action = CVAdminAction::actionWithRequest(getState, "corvanemgr_web", session);
        action->start();
        runUntilFinished(*action);
        // A row without a code stands for success: full progress, the recovery flag set, and the
        // reply handed on unchanged as the results.
        if (!c.code) {
            EXPECT_FALSE(action->error());
            EXPECT_EQ(action->percentComplete(), 100);
            EXPECT_TRUE(action->needsRecovery());
            EXPECT_EQ(action->results(), c.answer.reply);
            continue;
        }
        ASSERT_TRUE(action->error());
        EXPECT_EQ(action->error()->domain(), CVActionErrorDomain);
        EXPECT_EQ(action->error()->code(), *c.code);
        EXPECT_EQ(action->error()->localizedDescription(), c.description);
        EXPECT_FALSE(action->needsRecovery());
        // A reply that reports an error is still kept as the results. The rows with a transport
        // error have no reply to compare.
        if (c.answer.reply) {
            EXPECT_EQ(action->results(), c.answer.reply);
        }
    }
}

// An error the server archived keeps its own domain, and its code 42 wins over the "errorCode" of
// 9. With an error given as text it is the other way round: there "errorCode" replaces the mapped
// code.
TEST(AdminAction, AnArchivedServerErrorIsUsedAsItIs) {
    auto archived = KeyedArchiver::archiveError(Error::withDescription("ServerDomain", 42, "disk full"), {});
    ASSERT_TRUE(archived);
    auto session = answering({.reply = Dictionary{{"error", *archived}, {"errorCode", 9}}});
    auto action = CVAdminAction::actionWithRequest(Dictionary{{"command", "write"}}, "corvanemgr_web", session);
    action->start();
    runUntilFinished(*action);
    ASSERT_TRUE(action->error());
    EXPECT_EQ(action->error()->domain(), "ServerDomain");
    EXPECT_EQ(action->error()->code(), 42);
}

TEST(AdminAction, MissingSessionFailsButMissingRequestHasNothingToSend) {
    ConsoleCapture console;
    // The session argument is left out here, which is how an action comes to have none.
    auto noSession = CVAdminAction::actionWithRequest(Dictionary{{"command", "x"}}, "corvanemgr_web");
    noSession->start();
    runUntilFinished(*noSession);
    ASSERT_TRUE(noSession->error());
    EXPECT_EQ(noSession->error()->code(), -1);
    EXPECT_EQ(noSession->error()->localizedDescription(), "Cannot start admin action because session is nil");

    // Without a request the action still finishes and reports no error. The console line is the
    // sign that nothing was done, and the empty list of the fake session confirms it.
    auto session = FakeAdminSession::make();
    auto noRequest = CVAdminAction::actionWithRequest(std::nullopt, "corvanemgr_web", session);
    noRequest->start();
    runUntilFinished(*noRequest);
    EXPECT_FALSE(noRequest->error());
    EXPECT_TRUE(console.contains("Cannot start admin action because request is nil"));
    EXPECT_TRUE(session->sent().empty());

    // The base session makes no transaction: that is a failure, not an action that never ends.
    auto base = CVAdminSession::session();
    auto unsent = CVAdminAction::actionWithRequest(Dictionary{{"command", "x"}}, "corvanemgr_web", base);
    unsent->start();
    runUntilFinished(*unsent);
    ASSERT_TRUE(unsent->error());
    EXPECT_EQ(unsent->error()->code(), -1);
}

// Results set before the start take the place of a reply. The action ends like a successful one,
// with progress 100 and the recovery flag set, yet the session sees no request.
TEST(AdminAction, APreparedAnswerIsNotSent) {
    auto session = FakeAdminSession::make();
    auto action = CVAdminAction::actionWithRequest(Dictionary{{"command", "x"}}, "corvanemgr_web", session);
    action->setCachedResults(Dictionary{{"cached", true}});
    action->start();
    runUntilFinished(*action);
    EXPECT_FALSE(action->error());
    EXPECT_EQ(action->percentComplete(), 100);
    EXPECT_TRUE(action->needsRecovery());
    EXPECT_EQ(action->results(), (Dictionary{{"cached", true}}));
    EXPECT_TRUE(session->sent().empty());
}

TEST(AdminAction, CancellingWaitsForTheOutcomeAndAnnouncesItAsCancelled) {
    auto session = FakeAdminSession::make();
    auto action = CVAdminAction::actionWithRequest(Dictionary{{"command", "x"}}, "corvanemgr_web", session);
    std::vector<std::string> seen;
    // Both handlers write into a local vector by reference, so the run loop has to be run to the
    // end of the action before the test returns.
    action->addCancelHandler([&](CVAction&) { seen.push_back("cancel"); });
    action->addFinishHandler([&](CVAction&) { seen.push_back("finish"); });
    action->start();
    // Cancelling directly after the start, with no turn of the run loop between, does not take the
    // request back: one request is still counted below. What changes is the announcement, where
    // the cancel handler runs and the finish handler does not.
    action->cancel();
    runUntilFinished(*action);
    EXPECT_EQ(seen, std::vector<std::string>{"cancel"});
    EXPECT_EQ(session->sent().size(), 1u);
}

/// A model object, as a request may carry one.
class Secretive final : public CodedObject {
public:
    std::string className() const override { return "CVTestSecretive"; }
    // Mixes one secret with a plain text, a date and a nested list, so that the tests can tell
    // masking of a single field from loss of the others.
    void encode(KeyedArchiver& archiver) const override {
        archiver.encode("name", Value("web"));
        archiver.encode("adminPassword", Value("hunter2"));
        archiver.encode("when", Value(Date{86400}));
        archiver.encode("list", Value(Array{Value(1), Value("two")}));
    }
};

TEST(AdminAction, LogTextsMaskSecretsAlsoInsideArchivedObjects) {
    auto session = FakeAdminSession::make();
    session->setServerAddress("10.0.1.2");
    // The request holds one secret directly, under "password", and another inside an object that
    // has to be archived before it can be shown as text.
    auto action = CVAdminAction::actionWithRequest(Dictionary{{"command", "setSettings"},
                                                              {"password", "topsecret"},
                                                              {"model", Value(std::make_shared<const Secretive>())}},
                                                   "corvanemgr_web", session);
    EXPECT_EQ(action->title(), "corvanemgr_web: setSettings");
    const std::string text = *action->requestDescription();
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // tests for a prefix. The server and plug-in lines come before the property list.
    EXPECT_EQ(text.rfind("Server: 10.0.1.2\nPlugin: corvanemgr_web\n<?xml", 0), 0u) << text;
    EXPECT_EQ(text.find("topsecret"), std::string::npos);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_NE(text.find("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"), std::string::npos);
    // The class name proves that the object was written out with its secret masked, not merely
    // left out, which would also have hidden "hunter2".
    EXPECT_NE(text.find("CVTestSecretive"), std::string::npos);
}

TEST(AdminActionLogging, WhatCannotBeArchivedIsLeftOutWithoutAGap) {
    ConsoleCapture console;
    const Value broken(std::make_shared<const testing::UnarchivableObject>("CVTestUnarchivable"));
    // The entry that cannot be archived vanishes and the later ones move up: three entries become
    // two, with 3 directly after "text". The console line tells of the loss.
    EXPECT_EQ(arrayWithArchivesConvertedToDictionaries({"text", broken, 3}), (Array{"text", 3}));
    EXPECT_TRUE(console.contains("Cannot make object <CVTestUnarchivable> property list compatible!"));
    EXPECT_EQ(dictionaryWithArchivesConvertedToDictionaries({{"bad", broken}, {"n", 1}}), (Dictionary{{"n", 1}}));
    EXPECT_TRUE(console.contains("Cannot make object <CVTestUnarchivable> for key bad property list compatible!"));
}

TEST(AdminActionLogging, PresentsArchivesAndEndsOnCycles) {
    // Goes through real archive bytes first: the object is archived, read back as a property list,
    // and then turned into a flat dictionary with the class name beside the fields.
    auto archived = KeyedArchiver::archive(Value(std::make_shared<const Secretive>()));
    ASSERT_TRUE(archived);
    auto plist = readPropertyList(*archived);
    ASSERT_TRUE(plist && plist->dictionary());
    auto shown = presentationDictionaryFromKeyedArchiverDictionary(*plist->dictionary());
    ASSERT_TRUE(shown && shown->dictionary());
    const Dictionary& object = *shown->dictionary();
    EXPECT_EQ(object.at("$classname"), Value("CVTestSecretive"));
    EXPECT_EQ(object.at("name"), Value("web"));
    EXPECT_EQ(object.at("when"), Value(Date{86400}));
    EXPECT_EQ(object.at("list"), Value(Array{Value(1), Value("two")}));
    // The lookup throws if the key is missing, so the field has to remain while its value changes.
    EXPECT_NE(object.at("adminPassword"), Value("hunter2"));
    EXPECT_TRUE(object.count("$version"));

    // An object whose field refers back to itself.
    const Dictionary cyclic{
        {"$version", 100000},
        {"$top", Dictionary{{"root", Dictionary{{"CF$UID", 1}}}}},
        {"$objects",
         Array{Value("$null"),
               Value(Dictionary{{"$class", Dictionary{{"CF$UID", 2}}}, {"next", Dictionary{{"CF$UID", 1}}}}),
               Value(Dictionary{{"$classname", "Loop"}, {"$classes", Array{Value("Loop"), Value("NSObject")}}})}},
    };
    auto loop = presentationDictionaryFromKeyedArchiverDictionary(cyclic);
    ASSERT_TRUE(loop && loop->dictionary());
    EXPECT_EQ(loop->dictionary()->at("next"), Value("$cycle"));
    EXPECT_FALSE(presentationDictionaryFromKeyedArchiverDictionary(std::nullopt));
}

}  // namespace
}  // namespace corvane
