/*
 * Feeds property lists to ConfigMetaData and compares what it writes with what was there before.
 * read() fills the old sites and names, callers collect the new ones, and write() stores the new
 * ones together with the keys it does not know. The tests also cover damaged or missing files,
 * failed writes, and the rule that keeps a certificate on the service proxy's port 443. The paths
 * are product paths; underRoot() maps them into the scratch root that the fixture holds.
 */
#include "Web/RaisedConfigException.h"
#include "Web/WebScratchRoot.h"

#include "Web/Engine/ConfigMetaData.h"

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/PropertyList.h>

#include <gtest/gtest.h>

namespace corvane::web {
namespace {

using corvane::testing::raised;
using corvane::testing::WebScratchRoot;

constexpr std::string_view kPath = "/Library/Corvane/Web/Config/apache2/corvanemgr_web_apache2_config.plist";
const std::string kDefaultPath = std::string(kPath) + ".default";

// An empty legacyID describes a port without a certificate: the key file and both identifiers are
// empty and "enabled" is false. Otherwise "new.cert" gives the key file
// /etc/certificates/new.cert.key.pem.
Dictionary passPhrase(std::string port, std::string legacyID) {
    return {{"Port", std::move(port)},
            {"SSLCertificateKeyFile", legacyID.empty() ? "" : "/etc/certificates/" + legacyID + ".key.pem"},
            {"sslCertificateIdentifier", legacyID},
            {"mstCertificateIdentifier", legacyID.empty() ? "" : "SHA-256:00:\"web\""},
            {"ServerName", ""},
            {"enabled", !legacyID.empty()}};
}

Dictionary siteEntry(std::string id, Array webApps = {}, Dictionary pass = {}) {
    Dictionary entry{
        {"_id_", std::move(id)}, {"webApps", std::move(webApps)}, {"Realms", Array{}}, {"ServerAliases", Array{}}};
    // The key is left out altogether when there is no pass phrase entry, instead of being stored
    // as an empty dictionary.
    if (!pass.empty()) entry.emplace("SSLPassPhrase", std::move(pass));
    return entry;
}

class ConfigMetaDataTest : public ::testing::Test {
protected:
    void writePlist(std::string_view path, const Dictionary& contents) {
        // The input is binary, while the engine is expected to write XML. This shows that the
        // format read does not decide the format written.
        auto bytes = writePropertyList(Value(contents), PropertyListFormat::Binary);
        root_.write(underRoot(path), std::string(bytes->begin(), bytes->end()));
    }
    Dictionary readPlist(std::string_view path) {
        auto bytes = readFile(underRoot(path));
        auto plist = readPropertyList(*bytes);
        return *plist->dictionary();
    }

    WebScratchRoot root_;
};

TEST_F(ConfigMetaDataTest, ReadsTheFileAndWritesItBackWithWhatItDoesNotKnow) {
    // Holds the awkward cases in one file: an app without a name, two entries with the same key, a
    // name listed twice, an unknown key, and no DataLocation.
    writePlist(kPath, {{"Sites", Array{siteEntry("127.0.0.1:34580_", {Dictionary{{"name", "a"}}, Dictionary{}}),
                                       siteEntry("*:8080_shop", {Dictionary{{"name", "b"}}}),
                                       siteEntry("*:8080_shop", {Dictionary{{"name", "late"}}})}},
                       {"GlobalWebAppNames", Array{"g"}},
                       {"ServiceWebAppNames", Array{"s", "s"}},
                       {"SomethingElse", Dictionary{{"kept", true}}}});
    ConfigMetaData metadata;
    metadata.read();
    EXPECT_EQ(metadata.dataLocation(), "/Library/Corvane/Web/Data");
    // Names are taken from every entry, so "late" is there although its site loses to the earlier
    // one with the same key. The unnamed app is skipped and "s" stays doubled here, while the new
    // service list holds it once.
    EXPECT_EQ(metadata.oldWebAppNames(), (std::vector<std::string>{"a", "b", "late", "g", "s", "s"}));
    EXPECT_EQ(metadata.newServiceWebAppNames(), std::vector<std::string>{"s"});
    ASSERT_NE(metadata.oldSiteEntry("*:8080_shop"), nullptr);
    EXPECT_EQ(Value(metadata.oldSiteEntry("*:8080_shop")->at("webApps")), Value(Array{Dictionary{{"name", "b"}}}))
        << "the first entry of a key wins";
    EXPECT_EQ(metadata.oldSiteEntry("*:80_none"), nullptr);

    // Only this one site is collected, so the two "*:8080_shop" entries must be absent from the
    // written file. The global names start from what was read, so adding "h" gives "g", "h".
    metadata.addNewSite(siteEntry("127.0.0.1:34580_"));
    metadata.newGlobalWebAppNames().push_back("h");
    metadata.write();
    const Dictionary written = readPlist(kPath);
    // An unknown key survives the round trip, and the default data location, which the file
    // lacked, is now stored.
    EXPECT_EQ(Value(written.at("SomethingElse")), Value(Dictionary{{"kept", true}}));
    EXPECT_EQ(Value(written.at("DataLocation")), Value("/Library/Corvane/Web/Data"));
    EXPECT_EQ(Value(written.at("GlobalWebAppNames")), Value(Array{"g", "h"}));
    EXPECT_EQ(Value(written.at("ServiceWebAppNames")), Value(Array{"s"}));
    EXPECT_EQ(Value(written.at("Sites")), Value(Array{siteEntry("127.0.0.1:34580_")}));
    EXPECT_TRUE(metadata.newSites().empty()) << "the next write starts from an empty list";

    auto bytes = readFile(underRoot(kPath));
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 5), "<?xml");
}

TEST_F(ConfigMetaDataTest, AMissingFileComesFromItsDefaultCopy) {
    writePlist(kDefaultPath, {{"DataLocation", "/Volumes/Data/Web/Data"}});
    ConfigMetaData metadata;
    metadata.read();
    EXPECT_EQ(metadata.dataLocation(), "/Volumes/Data/Web/Data");
    // Reading from the default copy also creates the live file, so later steps find one in place.
    EXPECT_TRUE(std::filesystem::exists(underRoot(kPath)));

    std::filesystem::remove(underRoot(kPath));
    std::filesystem::remove(underRoot(kDefaultPath));
    ConfigMetaData none;
    // With both files gone there is nothing to start from, and the reason names both paths.
    EXPECT_EQ(raised([&] { none.read(); }),
              "creating meta data file " + underRoot(kPath).string() + " and no " + underRoot(kDefaultPath).string());
}

TEST_F(ConfigMetaDataTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    // The list is cut off in the middle of an array. read() and write() must both raise, and the
    // damaged text must stay as it is for someone to repair.
    const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>Sites</key><array><dict>";
    root_.write(underRoot(kPath), damaged);
    ConfigMetaData metadata;
    EXPECT_TRUE(raised([&] { metadata.read(); }).starts_with("Cannot decode meta data file "));
    EXPECT_TRUE(raised([&] { metadata.write(); }).starts_with("Cannot decode meta data file "));
    EXPECT_EQ(WebScratchRoot::read(underRoot(kPath)), damaged);

    root_.write(underRoot(kPath), "");
    EXPECT_FALSE(raised([&] { metadata.read(); }).empty()) << "an empty file is damaged too";
}

TEST_F(ConfigMetaDataTest, AFailedWriteRaises) {
    writePlist(kPath, {{"Sites", Array{}}});
    ConfigMetaData metadata;
    metadata.read();
    // Something that no file can replace stands in the file's place now.
    std::filesystem::remove(underRoot(kPath));
    // Puts a folder with a file in it where the property list belongs. A rename cannot replace a
    // folder that is not empty, so the write fails after a read that went well.
    root_.write(underRoot(std::string(kPath) + "/occupied"), "x");
    ConsoleCapture console;
    const std::string reason = raised([&] { metadata.write(); });
    // The failure is reported twice, as an exception for the caller and as a message on the
    // console.
    EXPECT_TRUE(reason.starts_with("MetaData writeToFile failed for ")) << reason;
    EXPECT_TRUE(console.contains("MetaData writeToFile failed: not saveable as a plist:"));
    EXPECT_EQ(WebScratchRoot::read(underRoot(std::string(kPath) + "/occupied")), "x");
}

// Calling write() with no read() before it must still take in the file's other keys, as "Kept"
// shows, without losing the site collected earlier. The old site goes, since it was not collected
// again.
TEST_F(ConfigMetaDataTest, AWriteWithoutAReadKeepsTheCollectedSites) {
    writePlist(kPath, {{"Sites", Array{siteEntry("*:80_old")}}, {"Kept", "yes"}});
    ConfigMetaData metadata;
    metadata.addNewSite(siteEntry("*:34580_shop"));
    metadata.write();
    const Dictionary written = readPlist(kPath);
    const Array* sites = written.at("Sites").array();
    ASSERT_TRUE(sites);
    ASSERT_EQ(sites->size(), 1U);
    EXPECT_EQ(*sites->front().find("_id_"), Value("*:34580_shop"));
    EXPECT_EQ(written.at("Kept"), Value("yes"));
}

TEST_F(ConfigMetaDataTest, TheServiceProxysTLSPortKeepsACertificate) {
    const Dictionary oldProxy = siteEntry("*:443_", {Dictionary{{"name", "x"}}}, passPhrase("443", "old.cert"));
    const Dictionary newProxy = siteEntry("*:443_", {}, passPhrase("443", "new.cert"));
    const Dictionary emptyProxy = siteEntry("*:443_", {}, passPhrase("443", ""));
    // An old entry is carried over with its certificate but without its web apps, so `promoted` is
    // the old entry with an empty list.
    Dictionary promoted = oldProxy;
    promoted["webApps"] = Array{};

    // When the new sites have no "*:443_" entry with a certificate, the old one is promoted if it
    // has one. In the third case the empty entry at the front is dropped and the promoted one is
    // added at the end. If neither side has a certificate, nothing is added and the console gets
    // the critical message.
    const struct {
        const char* what;
        Array oldSites;
        Array newSites;
        Array written;
        bool critical;
    } cases[] = {
        {"a new entry with a certificate stays", {oldProxy}, {newProxy}, {newProxy}, false},
        {"no new entry: the old one is promoted",
         {siteEntry("a"), oldProxy},
         {siteEntry("a")},
         {siteEntry("a"), promoted},
         false},
        {"a new entry without a certificate is replaced",
         {oldProxy},
         {emptyProxy, siteEntry("a")},
         {siteEntry("a"), promoted},
         false},
        {"an old entry without a certificate is not promoted",
         {siteEntry("*:443_", {}, passPhrase("443", ""))},
         {siteEntry("a")},
         {siteEntry("a")},
         true},
        {"nothing at all", {}, {}, {}, true},
    };
    for (const auto& c : cases) {
        writePlist(kPath, {{"Sites", c.oldSites}});
        ConfigMetaData metadata;
        metadata.read();
        metadata.setNewSites(c.newSites);
        // The capture starts after the read, so only messages from write() are counted.
        ConsoleCapture console;
        metadata.write();
        EXPECT_EQ(Value(readPlist(kPath).at("Sites")), Value(c.written)) << c.what;
        EXPECT_EQ(console.contains("CRITICAL the web proxy SSL port does not have a certificate and will not run."),
                  c.critical)
            << c.what;
    }
}

TEST_F(ConfigMetaDataTest, TheProcessWideInstanceIsReplacedOnRequest) {
    // Without the argument the current instance is returned, which may be one that an earlier test
    // left behind. Tests that use the shared instance therefore pass true first.
    const auto first = ConfigMetaData::defaultConfig(true);
    EXPECT_EQ(ConfigMetaData::defaultConfig(), first);
    const auto second = ConfigMetaData::defaultConfig(true);
    EXPECT_NE(second, first);
    EXPECT_EQ(ConfigMetaData::defaultConfig(), second);
    EXPECT_EQ(second->filePath(), underRoot(kPath));
}

}  // namespace
}  // namespace corvane::web
