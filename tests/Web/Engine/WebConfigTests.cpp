/*
 * Runs WebConfig against real files in a scratch tree and checks what opening, reading, writing,
 * restoring and switching web apps leave on disk. A usual test reads the settings, edits the
 * Dictionary, writes it back, then looks at the site files, the settings read again or the log of
 * tool calls. Comparing two snapshots of the configuration folder shows that an operation changed
 * nothing, and configFailure turns a raised exception into text to search. The engine answers some
 * refusals with a return code and others with an exception, so the tests check both ways.
 */
#include "Web/Engine/ConfigException.h"
#include "Web/Engine/WebConfigFixture.h"
#include "Web/Engine/SSLIdentityManagerTesting.h"
#include "Web/Engine/WebConfig.h"
#include "Web/WebScratchRoot.h"

#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Json.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

namespace corvane::web {
namespace {

namespace fs = std::filesystem;
using testing::WebScratchRoot;

/// The text of every file under `folder` but the previous copies, by path.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Keyed by full path, so an added, lost or changed file makes two snapshots differ. Only the
    // text counts: a file replaced by one with the same content compares equal.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() != ".prev")
            files.emplace(entry.path().string(), WebScratchRoot::read(entry.path()));
    }
    return files;
}

/// Runs `operation` and answers the reason of the "ConfigException" it raised; fails when it raised none.
std::string configFailure(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Exception& exception) {
        // An Exception of another kind fails the test here, but its reason is still answered so
        // that the caller's own check runs too. Types outside Exception pass through to the test
        // framework.
        EXPECT_TRUE(isConfigException(exception)) << exception.name();
        return exception.reason();
    }
    ADD_FAILURE() << "no ConfigException";
    return {};
}

// Refers into `object`, so assigning through the result edits the settings in place. The key must
// exist and hold a dictionary.
Dictionary& member(Dictionary& object, std::string_view key) {
    return *object.at(std::string(key)).dictionary();
}

TEST_F(WebConfigTest, OpeningRestoresAMissingCriticalFileAndRecordsIt) {
    const fs::path secure = siteFile("127.0.0.1_34543_");
    const std::string original = WebScratchRoot::read(secure);
    // Two critical files go missing, but only the secure site has a previous copy. That one must
    // come back with its own text, while the global file has to come from a default.
    scratch.write(secure.string() + ".prev", original);
    fs::remove(secure);
    fs::remove(sites() / "virtual_host_global.conf");

    WebConfig engine;
    EXPECT_EQ(WebScratchRoot::read(secure), original);
    // The restore copies the previous file instead of moving it, so the copy is still there for
    // another restore.
    EXPECT_TRUE(fs::exists(secure.string() + ".prev"));
    EXPECT_TRUE(fs::exists(sites() / "virtual_host_global.conf"));
    const auto status = engine.configError();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->at("configCode").int64Value(), 101);
    EXPECT_EQ(*status->at("configErrorType").string(), "missingFile");
    // Both files were restored, yet the single status names just one of them, the global file.
    EXPECT_EQ(*status->at("errorPath").string(), (sites() / "virtual_host_global.conf").string());
    EXPECT_EQ(*status->at("configActionType").string(), "restoredPreviousOrDefaultFile");
    engine.clearConfigError();
    EXPECT_FALSE(engine.configError());

    // With every critical file present, opening changes nothing and reports nothing.
    const auto before = snapshot(scratch.configDirectory());
    WebConfig again;
    EXPECT_FALSE(again.configError());
    EXPECT_EQ(snapshot(scratch.configDirectory()), before);
}

TEST_F(WebConfigTest, APreviousCopyOfTheOtherDefaultSiteIsRestoredUnderItsName) {
    const fs::path plain = siteFile("127.0.0.1_34580_");
    const fs::path secure = siteFile("127.0.0.1_34543_");
    scratch.write(plain.string() + ".prev", WebScratchRoot::read(secure));
    // The name follows the virtual host in the text, not the path. This copy is named for port
    // 34580 but holds the site of port 34543, so the answer is the 34543 file in the same folder.
    EXPECT_EQ(WebConfig::getFileNameFromVirtualHost(plain.string() + ".prev"), secure.string());
    EXPECT_EQ(WebConfig::getFileNameFromVirtualHost(plain.string() + ".default"), plain.string());
}

TEST_F(WebConfigTest, ReadGivesTheSettingsOfTheTree) {
    WebConfig engine;
    Dictionary settings = readSettings(engine);
    EXPECT_EQ(*settings.at("version").string(), "1.2");
    EXPECT_TRUE(customSites(settings).empty());
    // The two default sites come under keys of their own, which is why customSites is empty
    // although their files exist.
    EXPECT_EQ(member(settings, "defaultSite").at("port").int64Value(), 34580);
    EXPECT_EQ(member(settings, "defaultSecureSite").at("port").int64Value(), 34543);
    EXPECT_EQ(*settings.at("dataLocation").string(), (scratch.root() / "Library/Corvane/Web/Data").string());
    // maxClients is held as a string, while the ports are numbers.
    EXPECT_EQ(member(settings, "mainHost").at("maxClients"), Value("256"));
    ASSERT_EQ(settings.at("definedWebApps").array()->size(), 1U);
}

TEST_F(WebConfigTest, AWrittenSiteReadsBackAndWritingAgainChangesNoFile) {
    const fs::path siteTemplate = scratch.configDirectory() / "sites_disabled/0000_default_default.conf";
    WebConfig engine;
    const std::string templateText = WebScratchRoot::read(siteTemplate);
    Dictionary settings = addSites(engine, {newSite("shop.example")});
    // Adding a site must leave the disabled template as it was, since it lies in the same
    // configuration tree that the write works on.
    EXPECT_EQ(WebScratchRoot::read(siteTemplate), templateText);
    ASSERT_EQ(customSites(settings).size(), 1U);
    Dictionary& shop = *customSites(settings)[0].dictionary();
    EXPECT_EQ(*shop.at("serverName").string(), "shop.example");
    EXPECT_EQ(shop.at("port").int64Value(), 8080);
    // The address "*" becomes "any" in the file name, so "*", 8080 and "shop.example" give
    // 0000_any_8080_shop.example.conf.
    EXPECT_EQ(*shop.at("fileName").string(), siteFile("any_8080_shop.example").string());
    EXPECT_EQ(shop.at("serverAliases"), Value(Array{"www.shop.example"}));
    EXPECT_EQ(shop.at("allowFolderListing"), Value(true));
    const Dictionary wanted = newSite("shop.example");
    // These lists are compared with a fresh copy of what was sent, so an entry lost or altered on
    // its way through the site file shows up.
    for (const char* key : {"aliases", "redirects", "networkAccesses"})
        EXPECT_EQ(shop.at(key), wanted.at(key)) << key << ": " << shop.at(key).description();
    const std::string listen = WebScratchRoot::read(sites() / "virtual_host_global.conf");
    // The server accepts connections only on ports it has a Listen line for, so a site on a new
    // port needs one in the global file as well as its own file.
    EXPECT_NE(listen.find("Listen\t*:8080"), std::string::npos) << listen;

    // What was read, written back, and written again without reading: the same files.
    ASSERT_EQ(writeSettings(engine, settings), WebConfig::kWritten);
    // Taken after the first write back, so the comparison judges the second write alone. That
    // write sends the same object again, although the first one has replaced the files its
    // identifiers were read from.
    const auto once = snapshot(scratch.configDirectory());
    ASSERT_EQ(writeSettings(engine, settings), WebConfig::kWritten);
    EXPECT_EQ(snapshot(scratch.configDirectory()), once);
}

TEST_F(WebConfigTest, BadSettingsAreRefusedBeforeAnyFileIsTouched) {
    WebConfig engine;
    Dictionary good = readSettings(engine);
    const auto before = snapshot(scratch.configDirectory());
    // Each case starts from valid settings plus one valid site and makes a single change, so a
    // refusal can only come from that change.
    const auto withSite = [&](std::function<void(Dictionary&)> change) {
        Dictionary settings = good;
        Dictionary site = newSite("shop.example");
        change(site);
        customSites(settings).emplace_back(std::move(site));
        return *writeJson(Value(settings));
    };
    struct Case {
        const char* what;
        std::string text;
    };
    // The server name and address become part of the site's file name, so a slash in either could
    // lead out of the sites folder. For the ports, both ends are tried: 0 is too low and 70000 is
    // above 65535.
    const Case cases[] = {
        {"not JSON", "{"},
        {"not an object", "[1, 2]"},
        {"custom sites not a list", R"({"customSites": 3})"},
        {"a port of the wrong type", withSite([](Dictionary& s) { s["port"] = "8080"; })},
        {"a port out of range", withSite([](Dictionary& s) { s["port"] = 70000; })},
        {"port zero", withSite([](Dictionary& s) { s["port"] = 0; })},
        {"a name that leaves the folder", withSite([](Dictionary& s) { s["serverName"] = "../../../etc/cron.d/x"; })},
        {"a name with a blank", withSite([](Dictionary& s) { s["serverName"] = "a b"; })},
        {"an address with a slash", withSite([](Dictionary& s) { s["serverAddress"] = "1.2.3.4/../x"; })},
        {"an alias with a quote", withSite([](Dictionary& s) { s["serverAliases"] = Array{"a\"b"}; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(configFailure([&] { engine.write(c.text); }).empty());
        // Compared inside the loop, so a file touched by one case is reported under that case's
        // trace.
        EXPECT_EQ(snapshot(scratch.configDirectory()), before);
    }
    EXPECT_EQ(configFailure([&] { engine.write(std::nullopt); }), "No settings to write");

    // A change of a default site's fixed values is answered with 11, also before anything is touched.
    member(good, "defaultSite")["port"] = 80;
    // This refusal is a return code, not an exception: moving the default site from port 34580 to
    // 80 must leave the files alone just as the cases above do.
    EXPECT_EQ(writeSettings(engine, good), WebConfig::kReadOnlyDefaultSiteSetting);
    EXPECT_EQ(snapshot(scratch.configDirectory()), before);
}

TEST_F(WebConfigTest, StaleOrReusedIdentifiersStillFindTheirSite) {
    WebConfig engine;
    Dictionary settings = addSites(engine, {newSite("a.example"), newSite("b.example")});
    ASSERT_EQ(customSites(settings).size(), 2U);
    // A line that only the file holds must survive every later write of its site.
    const fs::path b = siteFile("any_8080_b.example");
    std::string text = WebScratchRoot::read(b);
    // Placed before the closing tag so that the line belongs to this virtual host. The engine's
    // settings have no key for it, so it can survive only if a write starts from the existing
    // file.
    text.insert(text.find("</VirtualHost>"), "\tHeader set X-Hand yes\n");
    scratch.write(b, text);
    settings = readSettings(engine);

    // Every write replaces the files, so the identifiers read above go stale. Worse, the system may give
    // one site's old number to another's new file: here a.example's object carries b.example's number.
    ASSERT_EQ(writeSettings(engine, settings), WebConfig::kWritten);
    Dictionary& objectA = *customSites(settings)[0].dictionary();
    ASSERT_EQ(*objectA.at("serverName").string(), "a.example");
    struct stat info {};
    ASSERT_EQ(::stat(b.c_str(), &info), 0);
    // An identifier is the inode number of the site's file in decimal. With b.example's number in
    // a.example's object, matching by number alone would apply the new document root to the wrong
    // file.
    objectA["identifier"] = std::to_string(info.st_ino);
    objectA["documentRoot"] = (scratch.root() / "elsewhere").string();
    ASSERT_EQ(writeSettings(engine, settings), WebConfig::kWritten);

    // b.example must keep its own line, and a.example must receive the new document root: the two
    // checks together show that neither object landed on the other's file.
    EXPECT_NE(WebScratchRoot::read(b).find("X-Hand yes"), std::string::npos);
    EXPECT_NE(WebScratchRoot::read(siteFile("any_8080_a.example")).find((scratch.root() / "elsewhere").string()),
              std::string::npos);

    // A stale object of a renamed site still renames the same site, keeping its own lines.
    Dictionary& objectB = *customSites(settings)[1].dictionary();
    // This object was read two writes ago, so its identifier is out of date as well as its name
    // being changed.
    objectB["serverName"] = "c.example";
    ASSERT_EQ(writeSettings(engine, settings), WebConfig::kWritten);
    // A rename leaves one file: the old name is gone, and the new one carries the line added by
    // hand, so it was not built afresh from the template.
    EXPECT_FALSE(fs::exists(b));
    EXPECT_NE(WebScratchRoot::read(siteFile("any_8080_c.example")).find("X-Hand yes"), std::string::npos);
    // The object still describes the site as it was before the rename. Writing it once more must
    // find c.example again and not add a third site.
    ASSERT_EQ(writeSettings(engine, settings), WebConfig::kWritten);
    Dictionary after = readSettings(engine);
    EXPECT_EQ(customSites(after).size(), 2U);
}

TEST_F(WebConfigTest, TwoSitesNeverShareAFile) {
    WebConfig engine;
    Dictionary settings = addSites(engine, {newSite("a.example"), newSite("b.example")});
    const auto before = snapshot(scratch.configDirectory());

    // Two new sites with the same address, port and name both map to
    // 0000_any_8080_new.example.conf. The whole write is refused, not just the second site.
    Dictionary twins = settings;
    customSites(twins).emplace_back(newSite("new.example"));
    customSites(twins).emplace_back(newSite("new.example"));
    EXPECT_NE(configFailure([&] { writeSettings(engine, twins); }).find("share the file"), std::string::npos);
    EXPECT_EQ(snapshot(scratch.configDirectory()), before);

    // The same clash reached by renaming: a.example would take over the file that b.example still
    // uses.
    Dictionary onto = settings;
    (*customSites(onto)[0].dictionary())["serverName"] = "b.example";
    EXPECT_NE(configFailure([&] { writeSettings(engine, onto); }).find("share the file"), std::string::npos);
    EXPECT_EQ(snapshot(scratch.configDirectory()), before);

    // A new site on a site that the last write recorded is skipped; the rest of the write goes on.
    Dictionary again = settings;
    // Unlike the twins above, this new object matches a site already recorded, so it is passed
    // over without an error.
    customSites(again).emplace_back(newSite("a.example"));
    customSites(again).emplace_back(newSite("d.example"));
    ASSERT_EQ(writeSettings(engine, again), WebConfig::kWritten);
    Dictionary after = readSettings(engine);
    // The sites a.example and b.example stay, the second a.example adds nothing and d.example is
    // new, which makes 3.
    EXPECT_EQ(customSites(after).size(), 3U);
}

TEST_F(WebConfigTest, SettingsWithoutCustomSitesDeleteThemKeepingTheirPreviousCopies) {
    WebConfig engine;
    Dictionary settings = addSites(engine, {newSite("a.example")});
    // An empty list means that no custom site is wanted, not that the sites should be left alone.
    // The default sites are not part of this list, so they stay.
    customSites(settings).clear();
    ASSERT_EQ(writeSettings(engine, settings), WebConfig::kWritten);
    EXPECT_FALSE(fs::exists(siteFile("any_8080_a.example")));
    EXPECT_TRUE(fs::exists(siteFile("any_8080_a.example").string() + ".prev"));
    EXPECT_TRUE(fs::exists(siteFile("127.0.0.1_34580_")));
}

TEST_F(WebConfigTest, ANewDataLocationMovesTheDocumentRootsAndTheSharedFiles) {
    WebConfig engine;
    Dictionary settings = addSites(engine, {newSite("shop.example")});
    const fs::path shared = scratch.configDirectory() / "httpd_kolvanet_shared.conf";
    // Written once before the shared file is read, so the difference checked further down comes
    // from the new data location and not from this first rewrite.
    ASSERT_EQ(writeSettings(engine, settings), WebConfig::kWritten);
    const std::string sharedBefore = WebScratchRoot::read(shared);

    // The blank in the folder name makes the quotes around the paths in the directives matter.
    const fs::path place = scratch.root() / "New Place";
    settings["dataLocation"] = (place / "Web/Data").string();
    ASSERT_EQ(writeSettings(engine, settings), WebConfig::kWritten);
    const std::string site = WebScratchRoot::read(siteFile("any_8080_shop.example"));
    // The site object still holds its old document root. The part below the data location,
    // Sites/shop.example, is kept and put under the new one.
    EXPECT_NE(site.find("DocumentRoot \"" + (place / "Web/Data/Sites/shop.example").string() + "\""), std::string::npos)
        << site;
    // The write also creates the folder, so the document root points at something that exists.
    EXPECT_TRUE(fs::is_directory(place / "Web/Data/Sites/shop.example"));
    const std::string sharedAfter = WebScratchRoot::read(shared);
    // The wiki data lies beside the Web folder, not inside it: from "New Place/Web/Data" the path
    // goes up two levels and down to "New Place/Wiki/FileData".
    EXPECT_NE(sharedAfter.find("XSendFilePath \"" + (place / "Wiki/FileData").string() + "\""), std::string::npos)
        << sharedAfter;
    EXPECT_NE(sharedAfter, sharedBefore);
    Dictionary after = readSettings(engine);
    EXPECT_EQ(*after.at("dataLocation").string(), (place / "Web/Data").string());
}

TEST_F(WebConfigTest, TheRestartFollowsTheDefaultCertificateAndAFailedOneIsReported) {
    switchWebServiceOn();
    WebConfig engine;
    Dictionary settings = readSettings(engine);
    // Drops the calls noted while opening and reading, so the log below holds those of the two
    // writes only.
    takeCalls();
    ASSERT_EQ(writeSettings(engine, settings), WebConfig::kWritten);
    ASSERT_EQ(writeSettings(engine, settings), WebConfig::kWritten);
    const std::string ran = takeCalls();
    // The log covers both writes, so a graceful restart in either of them satisfies this.
    EXPECT_NE(ran.find("corvane-apachectl graceful"), std::string::npos) << ran;

    failTool("corvane-apachectl", 1);
    // A restart that fails raises an exception, so the caller gets no kWritten even though the
    // settings themselves are acceptable.
    EXPECT_NE(configFailure([&] { writeSettings(engine, settings); }).find("could not be restarted"),
              std::string::npos);
}

TEST_F(WebConfigTest, AConfigurationThatFailsTheSyntaxCheckIsReportedAndNotLoaded) {
    if (::geteuid() != 0) GTEST_SKIP() << "the syntax check runs only as root";
    WebConfig engine;
    Dictionary settings = addSites(engine, {newSite("a.example")});
    const fs::path a = siteFile("any_8080_a.example");
    std::string text = WebScratchRoot::read(a);
    // Added to the file by hand, because the engine's check of the settings does not see
    // directives that only the file holds. Reading the settings afterwards still works; the write
    // is what reports it.
    text.insert(text.find("</VirtualHost>"), "\tNoSuchDirective on\n");
    scratch.write(a, text);
    settings = readSettings(engine);
    // Without this, a restart noted during addSites would be mistaken for one made by the failing
    // write.
    takeCalls();
    const std::string failure = configFailure([&] { writeSettings(engine, settings); });
    EXPECT_NE(failure.find("NoSuchDirective"), std::string::npos) << failure;
    const std::string ran = takeCalls();
    // Neither form of restart may appear, so the running server keeps the configuration it has.
    EXPECT_EQ(ran.find("corvane-apachectl graceful"), std::string::npos) << ran;
    EXPECT_EQ(ran.find("corvane-apachectl restart"), std::string::npos) << ran;
    // The failed write does not undo the file: the bad line stays in place for the administrator
    // to find, with the previous copy next to it.
    EXPECT_NE(WebScratchRoot::read(a).find("NoSuchDirective"), std::string::npos);
    EXPECT_TRUE(fs::exists(a.string() + ".prev"));
}

TEST_F(WebConfigTest, AFactoryRestoreKeepsTheOldSitesInItsBackup) {
    WebConfig engine;
    addSites(engine, {newSite("a.example")});
    ASSERT_EQ(engine.restoreFactorySettings(), 0);
    // A restore that worked reports through the same status as a missing file, with code 102 in
    // place of 101, so a status being present does not mean that something failed.
    const auto status = engine.configError();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->at("configCode").int64Value(), 102);
    EXPECT_EQ(*status->at("configActionType").string(), "factoryRestoreServiceWithBackup");
    EXPECT_EQ(*status->at("configErrorType").string(), "unknownType");
    EXPECT_EQ(*status->at("errorPath").string(), "");
    EXPECT_TRUE(status->at("configErrorMessage").string()->starts_with("\nRestored factory settings."));
    const fs::path backup = *status->at("ErrorBackupPath").string();
    // The old site keeps its file name in the backup folder, while the sites folder goes back to
    // holding the default sites.
    EXPECT_TRUE(fs::exists(backup / "0000_any_8080_a.example.conf"));
    EXPECT_FALSE(fs::exists(siteFile("any_8080_a.example")));
    EXPECT_TRUE(fs::exists(siteFile("127.0.0.1_34580_")));
    Dictionary settings = readSettings(engine);
    EXPECT_TRUE(customSites(settings).empty());

    // A promotion tool that fails is reported as a failure.
    scratch.writeScript(scratch.root() / kInstallRoot / "usr/libexec/webservice/Sitelift", "echo broken >&2; exit 3");
    const std::string failure = configFailure([&] { engine.restoreFactorySettings(); });
    EXPECT_NE(failure.find("broken"), std::string::npos) << failure;

    // So is a sites folder that cannot be moved aside.
    fs::remove_all(scratch.configDirectory() / "sites");
    const std::string unmoved = configFailure([&] { engine.restoreFactorySettings(); });
    EXPECT_NE(unmoved.find("Could not move aside the sites folder"), std::string::npos) << unmoved;
}

TEST_F(WebConfigTest, WebAppSwitchesReadTheFilesFirstAndRecordEachSiteOnce) {
    const std::string folder = (scratch.root() / "Library/Corvane/Web/Data/Sites/a.example/private").string();
    {
        // The writer is gone at the end of this block, so the engine below can learn of the site
        // and its realm only from disk.
        WebConfig writer;
        Dictionary site = newSite("a.example");
        site["realms"] = Dictionary{{folder, Dictionary{{"folder", folder}, {"browseGroups", Array{"staff"}}}}};
        addSites(writer, {site});
    }
    WebConfig engine;  // has read nothing yet
    // Called before any read: the engine has to load the existing files itself, or it would write
    // metadata that lacks the site's realms.
    ASSERT_TRUE(engine.enablewebapp("com.example.webapp.notes"));
    // The realms live in the metadata's site entries: a switch must keep them, or a protected folder opens.
    Dictionary enabled = readSettings(engine);
    ASSERT_EQ(customSites(enabled).size(), 1U);
    EXPECT_TRUE(member(*customSites(enabled)[0].dictionary(), "realms").contains(folder));
    ASSERT_TRUE(engine.disablewebapp("com.example.webapp.notes"));
    // An unknown web app is answered with false, not with an exception.
    EXPECT_FALSE(engine.enablewebapp("no.such.webapp"));
    EXPECT_TRUE(fs::exists(siteFile("any_8080_a.example")));
    // The folder must also still be named in the site file, which is where the server itself takes
    // its rules from.
    EXPECT_NE(WebScratchRoot::read(siteFile("any_8080_a.example")).find(folder), std::string::npos);

    const auto bytes = readFile(scratch.configDirectory() / "corvanemgr_web_apache2_config.plist");
    ASSERT_TRUE(bytes);
    const auto metaData = readPropertyList(*bytes);
    ASSERT_TRUE(metaData && metaData->dictionary());
    std::map<std::string, int> entries;
    std::map<std::string, Value> certificates;  // as the site writes recorded them
    for (const auto& entry : *metaData->dictionary()->at("Sites").array()) {
        // The id has the form address:port_name and keeps the "*", whereas the file name turns it
        // into "any".
        ++entries[*entry.find("_id_")->string()];
        const Value* certificate = entry.find("SSLPassPhrase");
        // An entry without the key is noted as an empty Value, so the comparison below has
        // something to hold against the rebuilt entry.
        certificates[*entry.find("_id_")->string()] = certificate ? *certificate : Value();
    }
    // Switching on and off again both write the site entries, so one appended instead of replaced
    // would be counted twice here.
    for (const auto& [id, count] : entries) EXPECT_EQ(count, 1) << id;
    EXPECT_EQ(entries.count("*:8080_a.example"), 1U);

    WebConfig fresh;
    // Builds the metadata again from the site files. The certificate entries must come out as the
    // normal writes recorded them, or the two ways of making this file would disagree.
    engine.reWriteConfigMetaDataFromSiteFiles();
    const auto rebuilt = readPropertyList(*readFile(scratch.configDirectory() / "corvanemgr_web_apache2_config.plist"));
    ASSERT_TRUE(rebuilt && rebuilt->dictionary());
    for (const auto& entry : *rebuilt->dictionary()->at("Sites").array()) {
        const Value* certificate = entry.find("SSLPassPhrase");
        // In the rebuilt file the key itself must be there, so an entry that merely lacks it fails
        // before the values are compared.
        ASSERT_TRUE(certificate);
        EXPECT_EQ(*certificate, certificates[*entry.find("_id_")->string()]) << *entry.find("_id_")->string();
    }
    // Read through an engine opened before the rebuild and not used since, to show that the
    // rebuilt metadata still gives the one custom site.
    Dictionary settings = readSettings(fresh);
    EXPECT_EQ(customSites(settings).size(), 1U);
}

}  // namespace
}  // namespace corvane::web
