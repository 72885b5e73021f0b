/*
 * Follows an event dictionary from its type to a handler, its texts and a recovery task that is
 * really run. The event type selects a bundle by its longest dotted prefix, the bundle supplies
 * the handler class and configuration, and ${name} placeholders are filled from the event.
 * Recovery options are copied, given settings and run through an action on the current run loop.
 * The suite shares one folder and the process-wide language setting, so the folder lives until the
 * last test and the language is reset after each one. Further tests cover placeholder filling and
 * the registry of option classes on their own.
 */
#include <CorvaneFoundation/CVActions/CVAction.h>
#include <CorvaneFoundation/Monitoring/Handlers/CVEventHandler.h>
#include <CorvaneFoundation/Monitoring/Handlers/CVEventRecoveryOption.h>
#include <CorvaneFoundation/Monitoring/Handlers/CVTaskEventRecoveryOption.h>
#include <CorvaneFoundation/Platform/Bundle.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/RunLoop.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

/// One handlers folder for the whole suite, since handlers are cached by event type for the life of
/// the process: the sample bundle as disk.bundle, and beside it a plain copy as disk.full.sda.bundle
/// (no code, another configuration) and a bundle whose principal class is no handler.
class EventHandlers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "corvane-handlers-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = new fs::path(pattern);
        // The built bundle is copied under another name because the folder name is what event
        // types are matched against: "disk.bundle" serves "disk.full" and "disk.other".
        auto sample = fs::path(CORVANE_BINARY_DIR) / "bundles/SampleHandler.bundle";
        fs::copy(sample, *folder_ / "disk.bundle", fs::copy_options::recursive);
        fs::create_directories(*folder_ / "disk.full.sda.bundle/Resources");
        std::ofstream(*folder_ / "disk.full.sda.bundle/Resources/Configuration.plist") << R"(<?xml version="1.0"?>
<plist version="1.0"><dict><key>_LOCALIZABLE_</key><dict><key>eventTitle</key><string>Partition ${name}</string></dict></dict></plist>)";
        fs::create_directories(*folder_ / "odd.bundle");
        std::ofstream(*folder_ / "odd.bundle/Info.plist") << R"(<?xml version="1.0"?>
<plist version="1.0"><dict><key>NSPrincipalClass</key><string>CVTaskEventRecoveryOption</string></dict></plist>)";
    }
    static void TearDownTestSuite() {
        fs::remove_all(*folder_);
        delete folder_;
    }
    void TearDown() override { setPreferredLanguages({}); }

    static std::shared_ptr<CVEventHandler> handlerFor(Dictionary event) {
        return CVEventHandler::eventHandlerWithEvent(event, *folder_);
    }
    // Runs the option to its end and returns the action's error, or nothing on success. The loop
    // has to turn on this thread until the action is both finished and no longer running; only
    // then is the error read.
    static std::optional<Error> run(const CVEventRecoveryOption& option) {
        auto action = option.executionAction();
        action->start();
        RunLoop::current().runUntil([&] { return action->isFinished() && !action->isRunning(); });
        return action->error();
    }

    static fs::path* folder_;
};

// A pointer that SetUpTestSuite() fills and TearDownTestSuite() deletes, so that the path exists
// only while the suite runs.
fs::path* EventHandlers::folder_ = nullptr;

TEST_F(EventHandlers, TheSampleBundleFillsItsTextsAndRunsItsTask) {
    setPreferredLanguages({"en"});
    auto marker = *folder_ / "cleaned";
    // No "disk.full" bundle exists, so the shorter prefix "disk" applies and the sample bundle's
    // own class is created.
    auto handler =
        handlerFor({{"eventType", "disk.full"}, {"volume", "/srv"}, {"marker", marker.string()}, {"eventRead", true}});
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->className(), "SampleDiskHandler");
    EXPECT_EQ(handler->eventTitle(), "The volume /srv is full");
    // Read and performed are separate states: the event sets only "eventRead", and the one that is
    // absent counts as false.
    EXPECT_TRUE(handler->isEventRead());
    EXPECT_FALSE(handler->isEventPerformed());
    // Of three options, one lacks its class and one names a class of another kind.
    ASSERT_EQ(handler->recoveryOptions().size(), 1u);
    auto& option = *handler->recoveryOptions()[0];
    EXPECT_EQ(option.title(), "Clean up");
    EXPECT_EQ(option.description(), "Removes old logs from /srv.");
    EXPECT_EQ(option.confirmationTitle(), "Recover");

    // Title and description were already filled from the event. The command and its arguments wait
    // for this call, so it must come before run().
    option.applySettings(*handler->event());
    EXPECT_FALSE(run(option));
    std::ifstream written(marker);
    std::string text;
    std::getline(written, text);
    EXPECT_EQ(text, "/srv");

    // Settings fill a fresh copy: the option's own command and arguments are filled now.
    auto second = option.copy(handler.get());
    // The volume "fail" makes the sample task end with an error. The exit code becomes the error's
    // code, and the task's message becomes its description, line break included.
    second->applySettings({{"marker", marker.string()}, {"volume", "fail"}});
    auto failed = run(*second);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code(), 3);
    EXPECT_EQ(failed->localizedDescription(), "could not clean fail\n");
}

TEST_F(EventHandlers, TextsComeInThePreferredLanguage) {
    setPreferredLanguages({"de"});
    auto handler = handlerFor({{"eventType", "disk.other"}});
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->eventTitle(), "Festplattenereignis");
    ASSERT_EQ(handler->recoveryOptions().size(), 1u);
    // This option has a confirmation text of its own, which is used as it stands although German
    // is preferred.
    EXPECT_EQ(handler->recoveryOptions()[0]->confirmationTitle(), "Ignore it");
    // An option without a confirmation of its own takes the library's.
    auto full = handlerFor({{"eventType", "disk.full"}});
    ASSERT_TRUE(full);
    ASSERT_EQ(full->recoveryOptions().size(), 1u);
    EXPECT_EQ(full->recoveryOptions()[0]->confirmationTitle(), "Wiederherstellen");
}

TEST_F(EventHandlers, TheLongestPrefixWinsAndTheCacheKeysByTypeAlone) {
    auto handler = handlerFor({{"eventType", "disk.full.sda.1"}, {"name", "sda1"}});
    ASSERT_TRUE(handler);
    // "disk.full.sda" and "disk" both match this type. The longer one wins, and as that bundle has
    // no class of its own, the handler is a plain CVEventHandler.
    EXPECT_EQ(handler->bundlePath(), *folder_ / "disk.full.sda.bundle");
    EXPECT_EQ(handler->className(), "CVEventHandler");
    EXPECT_EQ(handler->eventTitle(), "Partition sda1");
    // Neither a folder nor a name is given here. The bundle is still found because the earlier
    // call cached it under the event type.
    auto again = CVEventHandler::eventHandlerWithEvent({{"eventType", "disk.full.sda.1"}}, std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bundlePath(), handler->bundlePath());
    // No bundle matches "net.down", and an empty type matches none either. Both give null and no
    // fallback handler.
    EXPECT_FALSE(handlerFor({{"eventType", "net.down"}}));
    EXPECT_FALSE(handlerFor({{"eventType", ""}}));
}

TEST_F(EventHandlers, EventTypesAndPrincipalClassesAreChecked) {
    // The folder is created at the very place the type leads to, so that the null below comes from
    // refusing the path and not from a missing bundle.
    fs::create_directories(*folder_ / "x/../../escape.bundle");
    EXPECT_FALSE(handlerFor({{"eventType", "x/../../escape"}}));
    // The capture must exist before the handler is requested, as the reason for the null is
    // reported only on the console.
    ConsoleCapture console;
    EXPECT_FALSE(handlerFor({{"eventType", "odd.one"}}));
    EXPECT_TRUE(console.contains("is not a subclass of CVEventHandler"));
}

TEST_F(EventHandlers, EventValuesAreFilledInOnceAlsoInCopies) {
    // The value of "name" looks like a placeholder itself. Filling runs once, so the title becomes
    // "Partition ${secret}" and not "Partition leaked", and copying must not fill it a second
    // time.
    auto handler = handlerFor({{"eventType", "disk.full.sda.2"}, {"name", "${secret}"}, {"secret", "leaked"}});
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->eventTitle(), "Partition ${secret}");
    EXPECT_EQ(handler->copy()->eventTitle(), "Partition ${secret}");
}

TEST_F(EventHandlers, ATaskThatDidNotFillOrLeavesItsBundleDoesNotRun) {
    auto handler = handlerFor({{"eventType", "disk.full"}});
    ASSERT_TRUE(handler);
    auto marker = *folder_ / "not-written";
    // The edits go to a copy, which leaves the handler's own option as it was. `task` only points
    // into `option` and is valid as long as that lives.
    auto option = handler->recoveryOptions()[0]->copy(handler.get());
    auto* task = dynamic_cast<CVTaskEventRecoveryOption*>(option.get());
    ASSERT_TRUE(task);
    // The second argument lacks its closing brace, so filling fails. The task must then report an
    // error without starting, which the absent marker shows.
    task->setArguments(Array{marker.string(), "${unclosed"});
    task->applySettings({});
    EXPECT_TRUE(run(*task));
    EXPECT_FALSE(fs::exists(marker));

    task->setCommand("${where}");
    // The arguments are made valid again so that only the command can be the reason for the
    // refusal. Its path becomes unacceptable only after "${where}" is filled, so it has to be
    // judged after filling.
    task->setArguments(Array{marker.string(), "x"});
    task->applySettings({{"where", "../../../bin/sh"}});
    EXPECT_TRUE(run(*task));
    EXPECT_FALSE(fs::exists(marker));
}

TEST(EventVariables, EmptyContainersStayEmptyAndFailuresFailTheWhole) {
    // The result has two layers: the outer one says whether filling succeeded, the inner one
    // whether a value is left. An empty array must come back as a value, hence both checks before
    // the double dereference.
    auto emptyArray = CVEventHandler::resolveVariablesInObject(Value(Array{}), {});
    ASSERT_TRUE(emptyArray && *emptyArray);
    EXPECT_EQ(**emptyArray, Value(Array{}));
    auto emptyDictionary = CVEventHandler::resolveVariablesInObject(Value(Dictionary{}), {});
    ASSERT_TRUE(emptyDictionary && *emptyDictionary);
    EXPECT_EQ(**emptyDictionary, Value(Dictionary{}));

    // Keys are filled as well as values, so "${k}" becomes "key". A string that is nothing but a
    // placeholder takes over the value's type, giving the number 5 and not "5". The entry whose
    // variable is absent is dropped without failing the whole.
    auto filled = CVEventHandler::resolveVariablesInObject(Value(Dictionary{{"${k}", "${v}"}, {"gone", "${absent}"}}),
                                                           {{"k", "key"}, {"v", 5}});
    ASSERT_TRUE(filled && *filled);
    EXPECT_EQ(**filled, Value(Dictionary{{"key", 5}}));
    // One malformed element fails the entire array, even though "ok" before it is fine.
    EXPECT_FALSE(CVEventHandler::resolveVariablesInArray(Array{"ok", "${broken"}, {}));
}

/// An option class of the kind the administration client supplies, with a type of its own.
class RemoteTaskOption final : public CVEventRecoveryOption {
public:
    std::optional<std::string> recoveryOptionType() const override { return "RemoteTask"; }
    std::string className() const override { return "CVAdminRemoteTaskEventRecoveryOption"; }
};

TEST(EventRecoveryOptions, TypesSelectTheRegisteredRemoteClassesWithoutRegardToCase) {
    CVEventRecoveryOption::registerClass("CVAdminRemoteTaskEventRecoveryOption",
                                         [] { return std::make_shared<RemoteTaskOption>(); });
    // The registered class gives its type as "RemoteTask"; the differing case must not matter.
    EXPECT_EQ(CVEventRecoveryOption::classForRecoveryOptionType("remoteTASK"), "CVAdminRemoteTaskEventRecoveryOption");
    // A type that no registered remote class claims falls back to the name of the base class.
    EXPECT_EQ(CVEventRecoveryOption::classForRecoveryOptionType("Task"), "CVEventRecoveryOption");
    // A handler class that cannot be found gives null, which is how the sample handler above ends
    // up with one option out of three.
    EXPECT_EQ(CVEventRecoveryOption::recoveryOptionWithConfigurationDictionary({{"handlerClass", "x"}}), nullptr);
}

}  // namespace
}  // namespace corvane
