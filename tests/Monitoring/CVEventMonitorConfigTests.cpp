/*
 * Checks that monitor rules files can be read, edited and written back without losing anything the
 * library does not understand. Python's plistlib writes the sample files and compares them
 * afterwards, so the format is judged by a second implementation. A configuration maps file paths
 * to rules; rules own actions, and an edit to an action marks its rule dirty, which decides what
 * synchronize() rewrites. The remaining tests cover partial failure, where rules already read or
 * files that can be written must not suffer from a bad neighbour, and archiving of the whole
 * configuration.
 */
#include <CorvaneFoundation/Monitoring/Rules/CVEventMonitorConfig.h>
#include <CorvaneFoundation/Monitoring/Rules/CVEventMonitorRuleEmailAction.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>

#include "support/PythonPeer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Two rules files as the system's tools write them, with keys the library does not know.
constexpr std::string_view kWriteRules = R"(
import plistlib, sys, os
folder = open(sys.argv[1]).read()
mail = [{
    "name": "Disk alerts",
    "eventTypes": ["disk.full", "disk.error"],
    "criterion": [{"operator": "Equal", "value": 3}],
    "variables": {"limit": 0.5},
    "priority": 7,
    "future": {"nested": [True, b"\x00\x01"]},
    "actions": [
        {"type": "sendEMAIL", "recipientAddresses": ["root@example.org"], "subject": "Old subject",
         "message": "Disk trouble", "retries": 2},
        {"type": "RunScript", "script": "/usr/local/bin/notify", "arguments": ["-q"]},
    ],
}, {"name": "Quiet", "enabled": False, "eventTypes": ["power"], "actions": []}]
other = [{"name": "Logins", "eventTypes": ["login"], "allowPartialCriterionMatch": True}]
with open(os.path.join(folder, "mail.plist"), "wb") as f: plistlib.dump(mail, f)
with open(os.path.join(folder, "other.plist"), "wb") as f: plistlib.dump(other, f)
os.mkdir(os.path.join(folder, "folder.plist"))
with open(os.path.join(folder, "notes.txt"), "w") as f: f.write("not a rules file")
open(sys.argv[2], "w").write("ok")
)";

// The mail file must equal what was written but for the subject of its e-mail action.
constexpr std::string_view kCompareRules = R"(
import plistlib, sys, os
folder = open(sys.argv[1]).read()
now = plistlib.load(open(os.path.join(folder, "mail.plist"), "rb"))
before = plistlib.load(open(os.path.join(folder, "mail.before"), "rb"))
before[0]["actions"][0]["subject"] = "New subject"
open(sys.argv[2], "w").write("ok" if now == before else "differs:\n%r\n%r" % (now, before))
)";

// Gives each test an empty rules folder under a scratch product root. Tests fill it through Python
// or directly and then let a CVEventMonitorConfig find it through the root.
class EventMonitorRules : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-rules-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setProductRoot(root_);
        // The absolute path is mapped below the scratch root, so the real folder of that name on
        // this machine is not touched.
        folder_ = underRoot("/Applications/Corvane.app/Contents/CorvaneRoot/private/etc/emond.d/rules/");
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // The root is process-wide and is reset before its folder disappears.
        setProductRoot({});
        fs::remove_all(root_);
    }

    // The folder's path is handed to the script as its input bytes, and the script writes "ok" as
    // its last step. Requiring both exit status 0 and that output shows that all the files were
    // written.
    bool writeRulesWithPython() {
        std::string path = folder_.string();
        auto run = testing::runPython(kWriteRules, {reinterpret_cast<const std::uint8_t*>(path.data()), path.size()});
        return run.status == 0 && run.output == Bytes{'o', 'k'};
    }
    // Tells whether a file was replaced: a new file moved into its place has another inode even if
    // the contents are equal, which a comparison of bytes would miss. Returns 0 if the file cannot
    // be examined.
    static ino_t inodeOf(const fs::path& path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
    }
    std::shared_ptr<CVEventMonitorRule> ruleNamed(const CVEventMonitorConfig& config, std::string_view name) {
        // nullopt asks for the rules of all event types. The result is null if no rule has the
        // name, so callers check it or rely on a file they wrote.
        for (const auto& rule : config.rulesForEventTypes(std::nullopt))
            if (rule->name() == name) return rule;
        return nullptr;
    }

    fs::path root_;
    fs::path folder_;
};

TEST_F(EventMonitorRules, ReadsRulesAndTheirActions) {
    CORVANE_REQUIRE_PYTHON();
    ASSERT_TRUE(writeRulesWithPython());
    CVEventMonitorConfig config;
    ASSERT_TRUE(config.read());
    EXPECT_EQ(config.rulesByFilePath().size(), 2u);  // the folder and the text file are no rules files

    auto disk = ruleNamed(config, "Disk alerts");
    ASSERT_TRUE(disk);
    // The file has no "enabled" key for this rule, so true is the default. Partial matching, also
    // absent, defaults to false.
    EXPECT_TRUE(disk->isEnabled());
    EXPECT_FALSE(disk->allowsPartialCriterionMatch());
    EXPECT_EQ(disk->matchingEventTypes(), (std::set<std::string>{"disk.error", "disk.full"}));
    ASSERT_EQ(disk->actions().size(), 2u);
    // The file spells the type "sendEMAIL", so this cast also shows that action types are matched
    // without regard to case.
    auto* mail = dynamic_cast<CVEventMonitorRuleEmailAction*>(disk->actions()[0].get());
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->subject(), "Old subject");
    // The action points back to its rule. Through that link an edit to the action can mark the
    // rule dirty.
    EXPECT_EQ(mail->rule(), disk.get());
    EXPECT_FALSE(dynamic_cast<CVEventMonitorRuleEmailAction*>(disk->actions()[1].get()));
    // Reading and building the actions must not count as an edit, or the next synchronize() would
    // rewrite every file.
    EXPECT_FALSE(disk->isDirty());
    // An unknown type and a missing type both give the general action class, so such actions are
    // kept and not rejected.
    for (auto [type, className] :
         {std::pair<std::optional<std::string_view>, std::string_view>{"sendEMAIL", "CVEventMonitorRuleEmailAction"},
          {"RunScript", "CVEventMonitorRuleAction"},
          {std::nullopt, "CVEventMonitorRuleAction"}})
        EXPECT_EQ(CVEventMonitorRuleAction::classForActionType(type), className);

    EXPECT_FALSE(ruleNamed(config, "Quiet")->isEnabled());
    EXPECT_TRUE(ruleNamed(config, "Logins")->allowsPartialCriterionMatch());
    EXPECT_EQ(config.rulesForEventType("disk.full").size(), 1u);
    // A set of types selects rules that match at least one of them: "login" finds one rule and
    // "power" the other.
    EXPECT_EQ(config.rulesForEventTypes(std::set<std::string>{"login", "power"}).size(), 2u);
    EXPECT_TRUE(config.rulesForEventType("nothing").empty());
}

TEST_F(EventMonitorRules, RewritesOnlyTheEditedFileWithOnlyTheEdit) {
    CORVANE_REQUIRE_PYTHON();
    ASSERT_TRUE(writeRulesWithPython());
    // Keeps the original for the Python comparison. The script puts the new subject into this copy
    // and then expects both files to be equal, unknown keys and binary data included.
    fs::copy_file(folder_ / "mail.plist", folder_ / "mail.before");
    auto mailInode = inodeOf(folder_ / "mail.plist"), otherInode = inodeOf(folder_ / "other.plist");

    CVEventMonitorConfig config;
    ASSERT_TRUE(config.read());
    // Nothing has been edited yet, so this must succeed without writing a file; the inode taken
    // before shows it.
    ASSERT_TRUE(config.synchronize());
    EXPECT_EQ(inodeOf(folder_ / "mail.plist"), mailInode) << "a clean file was rewritten";

    auto disk = ruleNamed(config, "Disk alerts");
    auto* mail = dynamic_cast<CVEventMonitorRuleEmailAction*>(disk->actions()[0].get());
    // The rule is edited only through its action, yet it is the rule that has to turn dirty.
    mail->setSubject("New subject");
    EXPECT_TRUE(disk->isDirty());
    ASSERT_TRUE(config.synchronize());
    EXPECT_FALSE(disk->isDirty());
    // The edited file was replaced and not written in place, while the other file keeps its inode.
    EXPECT_NE(inodeOf(folder_ / "mail.plist"), mailInode);
    EXPECT_EQ(inodeOf(folder_ / "other.plist"), otherInode);

    std::string path = folder_.string();
    auto run = testing::runPython(kCompareRules, {reinterpret_cast<const std::uint8_t*>(path.data()), path.size()});
    EXPECT_EQ(std::string(run.output.begin(), run.output.end()), "ok") << run.messages;
}

TEST_F(EventMonitorRules, EmptyEmailFieldsKeepTheStoredValues) {
    Dictionary mailAction{{"type", "SendEmail"}, {"subject", "Stored"}, {"ccAddresses", Array{"a@example.org"}}};
    Dictionary dictionary{{"name", "r"}, {"actions", Array{mailAction}}};
    CVEventMonitorRule rule(dictionary, "x.plist");
    auto* mail = dynamic_cast<CVEventMonitorRuleEmailAction*>(rule.actions()[0].get());
    ASSERT_TRUE(mail);
    // An empty text or list means "no change" when the rule is turned back into a dictionary, so
    // "Stored" and the stored address remain. The non-empty message is written, although the
    // dictionary had none before.
    mail->setSubject("");
    mail->setCcAddresses({});
    mail->setMessage("Body");
    // The action's dictionary is copied, so it does not depend on how long the returned
    // configuration dictionary lives.
    auto action = *rule.configurationDictionary().at("actions").array()->at(0).dictionary();
    EXPECT_EQ(action.at("subject"), Value("Stored"));
    EXPECT_EQ(action.at("ccAddresses"), Value(Array{"a@example.org"}));
    EXPECT_EQ(action.at("message"), Value("Body"));
    // Reading "enabled" as true by default does not add the key. It appears only after
    // setEnabled() has been called.
    EXPECT_FALSE(rule.configurationDictionary().contains("enabled"));
    rule.setEnabled(true);
    EXPECT_EQ(rule.configurationDictionary().at("enabled"), Value(true));
}

TEST_F(EventMonitorRules, AnElementThatIsNoRuleFailsTheReadAndKeepsTheRules) {
    ASSERT_TRUE(replaceFile(folder_ / "a.plist",
                            *writePropertyList(Value(Array{Dictionary{{"name", "one"}}}), PropertyListFormat::Xml)));
    CVEventMonitorConfig config;
    ASSERT_TRUE(config.read());
    // The first element is a good rule and the second a string. The error counts from zero, hence
    // "rule 1". The format also changes from XML to binary, which the reader has to accept without
    // being told.
    ASSERT_TRUE(replaceFile(folder_ / "a.plist", *writePropertyList(Value(Array{Dictionary{{"name", "two"}}, "junk"}),
                                                                    PropertyListFormat::Binary)));
    auto read = config.read();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().localizedDescription(), "Failed to load rule 1 from " + (folder_ / "a.plist").string());
    // The failed read replaces nothing: the rule from the earlier read is still there, and the
    // valid "two" is not taken over on its own.
    EXPECT_TRUE(ruleNamed(config, "one"));

    fs::remove_all(folder_);
    // A missing folder is an error and not an empty set of rules.
    EXPECT_FALSE(config.read());
}

TEST_F(EventMonitorRules, AFileThatCannotBeWrittenDoesNotStopTheOthers) {
    auto good = std::make_shared<CVEventMonitorRule>(Dictionary{{"name", "good"}}, (folder_ / "good.plist").string());
    // The rule's own path is empty here. The error below names the path from the map, which shows
    // that the map's key decides where a file is written.
    auto bad = std::make_shared<CVEventMonitorRule>(Dictionary{{"name", "bad"}}, "");
    // Both rules must be dirty, since clean ones would not be written and the failure would not
    // occur.
    good->setDirty(true);
    bad->setDirty(true);
    // The folder "missing" is not created, which makes writing this one file fail.
    auto badPath = (folder_ / "missing" / "bad.plist").string();
    CVEventMonitorConfig config;
    config.setRulesByFilePath({{badPath, {bad}}, {(folder_ / "good.plist").string(), {good}}});
    auto written = config.synchronize();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().localizedDescription(), "Failed to write rules file to " + badPath);
    EXPECT_TRUE(fs::exists(folder_ / "good.plist"));
    // The flag is cleared only for what reached the disk, so a later synchronize() can try the
    // failed file again.
    EXPECT_FALSE(good->isDirty());
    EXPECT_TRUE(bad->isDirty());
}

TEST_F(EventMonitorRules, TheConfigurationSurvivesArchiving) {
    auto rule = std::make_shared<CVEventMonitorRule>(Dictionary{{"name", "r"}, {"eventTypes", Array{"e"}}}, "f.plist");
    // An unsaved edit has to survive the archive, or the receiver would take the rule for already
    // written and skip it.
    rule->setDirty(true);
    auto config = std::make_shared<CVEventMonitorConfig>();
    config->setRulesByFilePath({{"f.plist", {rule}}});
    auto archive =
        KeyedArchiver::archive(Value(std::shared_ptr<const CodedObject>(config)), {.requiresSecureCoding = true});
    ASSERT_TRUE(archive);
    // Only the configuration's class is named as allowed here; the rules inside it still have to
    // decode.
    auto decoded = KeyedUnarchiver::unarchive(*archive, {CVEventMonitorConfig::kClassName});
    ASSERT_TRUE(decoded) << decoded.error().description();
    auto back = decoded->objectAs<CVEventMonitorConfig>();
    ASSERT_TRUE(back);
    auto rules = back->rulesForEventType("e");
    ASSERT_EQ(rules.size(), 1u);
    // The path and the dirty flag are not part of the rule's own dictionary, so they are checked
    // separately after decoding.
    EXPECT_EQ(rules[0]->filePath(), "f.plist");
    EXPECT_TRUE(rules[0]->isDirty());
}

}  // namespace
}  // namespace corvane
