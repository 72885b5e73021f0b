/*
 * Checks alerts and recovery actions, from plain objects up to classes loaded out of bundles on
 * disk. Every test runs under a scratch product root that holds one working bundle and one broken
 * one, since the bundle look-ups follow the process-wide root. A plain alert names a type and a
 * bundle; alertSubclass() turns it into an instance of the class that the bundle supplies, and
 * actions are then made by class name for an alert. The failing paths are held to exact error
 * texts, to the same alert being handed back, and to bundle names that stay inside the alerts
 * directory.
 */
#include <CorvaneFoundation/Monitoring/Alerts/CVAlert.h>
#include <CorvaneFoundation/Monitoring/Alerts/CVAlertAction.h>
#include <CorvaneFoundation/Monitoring/Alerts/CVAlertBundles.h>
#include <CorvaneFoundation/Platform/Bundle.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

/// A scratch root whose alerts directory holds the sample bundle, a bundle without the wanted
/// class's code that will not load, and nothing else.
class Alerts : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() overwrites the six X characters in place, so the pattern has to be a writable
        // string, and its changed text is the folder's path afterwards.
        std::string pattern = (fs::temp_directory_path() / "corvane-alerts-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // The root must be set before CVAlertsDirectory() is first asked for, so that the bundles
        // land in the scratch folder.
        setProductRoot(root_);
        fs::create_directories(CVAlertsDirectory());
        fs::copy(fs::path(CORVANE_BINARY_DIR) / "bundles/SampleAlert.bundle",
                 CVAlertsDirectory() / "SampleAlert.bundle", fs::copy_options::recursive);
        // Info.plist names an executable that does exist but holds plain text. Loading therefore
        // fails on the code itself and not on a missing file.
        auto broken = CVAlertsDirectory() / "Broken.bundle";
        fs::create_directories(broken);
        std::ofstream(broken / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleExecutable</key><string>Broken.so</string></dict></plist>)";
        std::ofstream(broken / "Broken.so") << "no code";
    }
    void TearDown() override {
        // The root is state of the whole process. It is put back before the folder goes, so that
        // no later test looks into a removed directory.
        setProductRoot({});
        fs::remove_all(root_);
    }

    fs::path root_;
};

TEST_F(Alerts, APlainAlertDescribesItself) {
    CVAlert alert;
    EXPECT_EQ(alert.type(), "CVAlert");
    // An alert made without a bundle name reports the library's own bundle, by its file name
    // without the extension.
    EXPECT_EQ(alert.bundle(), Bundle::library().bundlePath().stem().string());
    EXPECT_TRUE(alert.creationDate());
    EXPECT_EQ(alert.subject(), "Test Alert");
    EXPECT_TRUE(alert.recoveryOptions().empty());
    // The library's own classes speak from the library's string table.
    EXPECT_EQ(alert.messageWithLocalization("de"), "Dies ist eine Testwarnung.");
    CVAlertAction action(std::make_shared<CVAlert>());
    EXPECT_EQ(action.confirmationWithLocalization("de"), "Wiederherstellen");
    EXPECT_EQ(action.descriptionWithLocalization("de"), "Tut nichts.");
}

TEST_F(Alerts, AttributesAndTheDictionaryOfAnAlert) {
    auto alert = CVAlert::alertWithType("SampleVolumeAlert", "SampleAlert");
    // The attribute "type" collides with the alert's own type on purpose. The dictionary must show
    // "SampleVolumeAlert" and not "x", while "volume" passes through as it is.
    alert->setAttributes({{"type", "x"}, {"volume", "/srv"}, {"keep", 1}});
    alert->setIdentifier("a-1");
    auto dictionary = CVAlert::dictionaryWithAlert(*alert);
    EXPECT_EQ(dictionary.at("type"), Value("SampleVolumeAlert"));
    EXPECT_EQ(dictionary.at("volume"), Value("/srv"));
    EXPECT_EQ(dictionary.at("identifier"), Value("a-1"));
    // A date that was not set leaves its key out altogether; there is no null entry for it.
    EXPECT_FALSE(dictionary.contains("sentDate"));

    // Setting nullopt removes the one attribute and leaves its neighbours alone, so "keep" is
    // still 1 afterwards.
    alert->setValueForAttribute(std::nullopt, "volume");
    EXPECT_FALSE(alert->valueForUndefinedKey("volume"));
    EXPECT_EQ(alert->valueForUndefinedKey("keep"), Value(1));
}

TEST_F(Alerts, ArchivingKeepsEverythingButTheLastRecovery) {
    auto alert = CVAlert::alertWithType("T", "B");
    alert->setIdentifier("id");
    alert->setSentDate(Date{100});
    alert->setResolvedDate(Date{200});
    alert->setRecoveryOptionLastRun(Date{300});
    alert->setAttributes({{"n", Array{1, "two"}}});
    auto archive =
        KeyedArchiver::archive(Value(std::shared_ptr<const CodedObject>(alert)), {.requiresSecureCoding = true});
    ASSERT_TRUE(archive);
    auto decoded = KeyedUnarchiver::unarchive(*archive, {CVAlert::kClassName});
    ASSERT_TRUE(decoded) << decoded.error().description();
    auto back = decoded->objectAs<CVAlert>();
    ASSERT_TRUE(back);
    // The dictionaries are equal although the date of the last recovery is lost in the archive, so
    // comparing them cannot show that loss. It needs the separate check that follows.
    EXPECT_EQ(CVAlert::dictionaryWithAlert(*back), CVAlert::dictionaryWithAlert(*alert));
    EXPECT_FALSE(back->recoveryOptionLastRun());
    EXPECT_FALSE(back->readDate());

    // An alert not yet numbered by the daemon goes out without an identifier, not with an empty one.
    alert->setIdentifier("");
    archive = KeyedArchiver::archive(Value(std::shared_ptr<const CodedObject>(alert)), {.requiresSecureCoding = true});
    ASSERT_TRUE(archive);
    // The archive is read as a bare property list here, because decoding it into an alert could
    // not tell a missing identifier from an empty one.
    auto plist = readPropertyList(*archive);
    ASSERT_TRUE(plist && plist->dictionary());
    const auto& objects = *plist->dictionary()->at("$objects").array();
    // "$objects" is the flat table in which a keyed archive stores its objects, strings and class
    // records among them. The alert's entry is found as the dictionary that has a "type" key.
    auto coded = std::find_if(objects.begin(), objects.end(), [](const Value& object) {
        return object.dictionary() && object.dictionary()->contains("type");
    });
    // This has to be fatal, as the next lines dereference the iterator.
    ASSERT_NE(coded, objects.end());
    EXPECT_FALSE(coded->dictionary()->contains("identifier"));
    EXPECT_TRUE(coded->dictionary()->contains("bundle"));
}

TEST_F(Alerts, TheSampleBundleLoadsSpeaksTwoLanguagesAndRecovers) {
    auto plain = CVAlert::alertWithType("SampleVolumeAlert", "SampleAlert");
    // The action proves that it ran by creating this file. Its path travels as an attribute of the
    // alert, from the plain alert to the loaded class and on to the action.
    auto marker = root_ / "removed";
    plain->setAttributes({{"volume", "/srv"}, {"marker", marker.string()}});
    auto [alert, error] = plain->alertSubclass();
    ASSERT_FALSE(error) << error->description();
    // Success means a new object of the bundle's class. On failure the same pointer comes back, as
    // the test for missing classes shows.
    ASSERT_NE(alert, plain);
    EXPECT_EQ(alert->className(), "SampleVolumeAlert");
    EXPECT_EQ(alert->valueForUndefinedKey("volume"), Value("/srv"));
    EXPECT_EQ(CVGetAlertBundleForClass("SampleVolumeAlert"), "SampleAlert");
    EXPECT_EQ(alert->subjectWithLocalization("en"), "Volume almost full");
    EXPECT_EQ(alert->subjectWithLocalization("de"), "Volume fast voll");
    // The German text has the "volume" attribute filled in, so the message depends on both the
    // bundle's strings and the attributes carried over.
    EXPECT_EQ(alert->messageWithLocalization("de"), "Das Volume /srv ist fast voll.");

    ASSERT_EQ(alert->recoveryOptions(), std::vector<std::string>{"SampleRemoveLogsAction"});
    auto action = CVAlertAction::alertActionWithClassName("SampleRemoveLogsAction", alert);
    ASSERT_TRUE(action) << action.error().description();
    EXPECT_EQ((*action)->nameWithLocalization("de"), "Alte Protokolle entfernen");
    // The sample action answers "Recover" even for German, whereas the plain CVAlertAction answers
    // "Wiederherstellen" for the same language.
    EXPECT_EQ((*action)->confirmationWithLocalization("de"), "Recover");
    ASSERT_TRUE((*action)->runWithLocalizationError("de"));
    EXPECT_TRUE(fs::exists(marker));

    // A name made into an alert must be an alert's, and an action's an action's.
    EXPECT_FALSE(CVMakeRegisteredAlert("SampleRemoveLogsAction", *plain));
    EXPECT_FALSE(CVMakeRegisteredAlertAction("SampleVolumeAlert", alert));
}

TEST_F(Alerts, MissingClassesAndBundlesAreReported) {
    // The bundle exists and loads, so only the class is at fault and the error names the type.
    auto unknownType = CVAlert::alertWithType("NoSuchAlert", "SampleAlert");
    auto [same, typeError] = unknownType->alertSubclass();
    EXPECT_EQ(same, unknownType);
    ASSERT_TRUE(typeError);
    EXPECT_EQ(typeError->domain(), "CVAlert");
    EXPECT_EQ(typeError->localizedDescription(), "Alert type NoSuchAlert not found.");

    // Neither the bundle nor the type exists. The error names the bundle, as the class can only be
    // looked for once its bundle is there.
    auto unknownBundle = CVAlert::alertWithType("NoSuchAlert", "NoSuchBundle");
    auto [itself, bundleError] = unknownBundle->alertSubclass();
    EXPECT_EQ(itself, unknownBundle);
    ASSERT_TRUE(bundleError);
    EXPECT_EQ(bundleError->localizedDescription(), "Alert bundle NoSuchBundle not found.");

    auto action = CVAlertAction::alertActionWithClassName("NoSuchAction", unknownBundle);
    ASSERT_FALSE(action);
    EXPECT_EQ(action.error().localizedDescription(), "Alert bundle NoSuchBundle not found.");
    // With an existing bundle the same action name gets the other error, which tells a missing
    // action from a missing bundle.
    action = CVAlertAction::alertActionWithClassName("NoSuchAction", unknownType);
    ASSERT_FALSE(action);
    EXPECT_EQ(action.error().localizedDescription(), "Alert action NoSuchAction not found.");

    CVAlertAction base(unknownType);
    // The plain action does nothing and counts that as success, also when no language is given.
    EXPECT_TRUE(base.runWithLocalizationError(std::nullopt));
    EXPECT_EQ(base.name(), "No Action");
}

TEST_F(Alerts, BundleNamesStayInTheirFolderAndCodeMustLoad) {
    // A real bundle folder outside the alerts directory gives the name with ".." parts something
    // to reach, so a refusal cannot be put down to an empty path.
    fs::create_directories(root_ / "Outside.bundle");
    for (const char* name : {"../../../../../../../Outside", "", ".", "..", "a/b"})
        EXPECT_FALSE(CVLoadAlertBundle(name)) << name;
    EXPECT_FALSE(CVLoadAlertBundle("Broken"));
    EXPECT_FALSE(CVLoadAlertBundle("Missing"));
    // The good bundle is loaded last to show that the refusals before it come from the names and
    // contents, not from the set-up.
    EXPECT_TRUE(CVLoadAlertBundle("SampleAlert"));
}

}  // namespace
}  // namespace corvane
