/*
 * Runs the web configuration against a scratch product tree, from reading and changing the model
 * to writing it back, copying it and archiving it. The fixture lays out the tree first and then
 * opens a configuration over it, so a test starts with real files on disk. A test calls read()
 * before it touches the sites, edits the records through their shared pointers and then calls
 * synchronize(). Snapshots of the configuration folder, taken before and after, show what a call
 * did to the files. Failures are checked both as returned errors and as lines on the console.
 */
#include <CorvaneFoundation/Categories/PropertyListBridge.h>
#include <CorvaneFoundation/Categories/VariableExpansion.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>
#include <CorvaneFoundation/Web/Model/CVWebConfig.h>

#include "Web/WebScratchRoot.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::WebScratchRoot;

/// The sample product tree under a scratch root, and a configuration over it.
struct CVWebConfigTest : ::testing::Test {
    // The tree has to exist before the configuration is made over it. A failed ASSERT in SetUp
    // keeps the test body from running, so no test sees a null config.
    void SetUp() override {
        ASSERT_TRUE(scratch.layOutProductTree());
        config = std::make_shared<CVWebConfig>();
    }

    /// Every file of the configuration folder with its text.
    std::map<std::string, std::string> files() const {
        // Keyed by full path, so comparing two snapshots catches a file that was added, removed or
        // rewritten with other text.
        std::map<std::string, std::string> texts;
        for (const auto& entry : fs::recursive_directory_iterator(scratch.configDirectory()))
            if (entry.is_regular_file()) texts[entry.path().string()] = WebScratchRoot::read(entry.path());
        return texts;
    }

    // Declared before config, so it is destroyed after it and the tree outlives the configuration
    // that works on it.
    WebScratchRoot scratch;
    std::shared_ptr<CVWebConfig> config;
};

// A site that keeps its initial values apart from the name. It belongs to no configuration until a
// test puts it in customVirtualHosts().
std::shared_ptr<CVWebVirtualHost> site(std::string name) {
    auto made = std::make_shared<CVWebVirtualHost>();
    made->serverName = std::move(name);
    return made;
}

TEST_F(CVWebConfigTest, SitesByServerNameStartWithTheDefaultSites) {
    ASSERT_TRUE(config->read());
    const auto plain = config->defaultVirtualHost(), secure = config->defaultSecureVirtualHost();
    // Two sites share the name "shop" on purpose: a lookup has to give both, in the order of the
    // list, and not stop at the first.
    auto shop = site("shop"), other = site("other"), local = site("127.0.0.1"), again = site("shop");
    config->customVirtualHosts() = {shop, other, local, again};

    const struct {
        std::optional<std::string> name;
        CVWebConfig::Sites sites;
    } cases[] = {
        {std::nullopt, {plain, secure}},       {"", {plain, secure}},   {"*", {plain, secure}},
        {"127.0.0.1", {plain, secure, local}}, {"shop", {shop, again}}, {"nobody", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(config->virtualHostsWithServerName(c.name), c.sites) << c.name.value_or("null");
}

TEST_F(CVWebConfigTest, EngineFailuresBecomeErrorsAndTouchNothing) {
    ASSERT_TRUE(config->read());
    const auto before = files();

    // A port other than 34580 on the default site is refused as a read-only setting, with a code
    // of its own that differs from a failed write.
    config->defaultVirtualHost()->port = 80;
    auto refused = config->synchronize();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().domain(), CVCorvaneFoundationErrorDomain);
    EXPECT_EQ(refused.error().code(), CVWebConfig::kReadOnlySetting);
    EXPECT_EQ(refused.error().localizedDescription(), "Attempt to modify read-only settings on default virtual host");
    // Puts the accepted port back, so that the next failure can come only from the hostile site
    // name.
    config->defaultVirtualHost()->port = 34580;

    ConsoleCapture console;
    // The name is full of "../" steps. The write has to fail as a whole, and the comparison with
    // the earlier snapshot shows that no file in the configuration folder was added or changed.
    auto hostile = site("../../etc/cron.d/x");
    config->customVirtualHosts().push_back(hostile);
    auto failed = config->synchronize();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), CVWebConfig::kWriteFailed);
    EXPECT_EQ(failed.error().localizedDescription(), "Failed to write settings.");
    EXPECT_TRUE(console.contains("cvwebconfig failed: EXCEPTION: "));
    EXPECT_EQ(files(), before);

    // One level below synchronize() the same kind of failure is thrown, not returned. Text that is
    // cut off and no text at all both raise an Exception, and again the folder stays as it was.
    EXPECT_THROW(config->synchronizeWithWriteString(std::string("{")), Exception);
    EXPECT_THROW(config->synchronizeWithWriteString(std::nullopt), Exception);
    EXPECT_EQ(files(), before);
}

TEST_F(CVWebConfigTest, AReadThatTheEngineRefusesIsError4AfterAConsoleLine) {
    // Opened with the default site; it goes before the read.
    fs::remove(scratch.configDirectory() / "sites/0000_127.0.0.1_34580_.conf");
    // Capturing starts before the read, because the line is printed while read() runs.
    ConsoleCapture console;
    auto read = config->read();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().domain(), CVCorvaneFoundationErrorDomain);
    EXPECT_EQ(read.error().code(), CVWebConfig::kReadFailed);
    EXPECT_EQ(read.error().localizedDescription(), "Failed to read setting");
    EXPECT_TRUE(console.contains("cvwebconfig failed: EXCEPTION: No defaultVHost. ConfigException"));
}

// The text is "EXCEPTION: ", the reason, a space and the name. An empty reason is replaced by "no
// info", so a ConfigException without one gives "EXCEPTION: no info ConfigException". A null
// exception still has code 13 but an empty text.
TEST(CVWebConfigHandleException, AnswersCode13WithTheTextThatTheErrorPathsLog) {
    const auto none = CVWebConfig::handleException(nullptr);
    EXPECT_EQ(none.code, 13);
    EXPECT_EQ(none.text, "");
    const Exception unexplained("ConfigException", "");
    const auto handled = CVWebConfig::handleException(&unexplained);
    EXPECT_EQ(handled.code, 13);
    EXPECT_EQ(handled.text, "EXCEPTION: no info ConfigException");
}

TEST_F(CVWebConfigTest, ReadingAfterSynchronizingGivesBackWhatWasSetAndSynchronizingAgainChangesNoFile) {
    ASSERT_TRUE(config->read());
    auto shop = site("shop.example");
    shop->serverAddress = "*";
    shop->port = 8080;
    shop->documentRoot = (scratch.root() / "srv/shop").string();
    fs::create_directories(scratch.root() / "var/log/apache2");
    shop->errorLogPath = (scratch.root() / "var/log/apache2/shop_error_log").string();
    shop->customLogPath = (scratch.root() / "var/log/apache2/shop_access_log").string();
    shop->serverAliases = {"www.shop.example"};
    shop->directoryIndexes = {"start.html", "index.html"};
    shop->allowFolderListing = true;
    shop->errorDocuments = {{"404", "/missing.html"}};
    CVWebAlias alias;
    alias.urlPathOrRegularExpression = "/files";
    alias.fileSystemPath = (scratch.root() / "srv/files").string();
    shop->aliases.push_back(alias);
    CVWebRedirect redirect;
    redirect.matchType = 1;
    redirect.status = "302";
    redirect.urlPathOrRegularExpression = "^/old/(.*)$";
    redirect.destinationURL = Url{"http://shop.example/new/$1"};
    shop->redirects.push_back(redirect);
    CVWebRealm realm;
    realm.folder = (scratch.root() / "srv/shop/private").string();
    realm.browseGroups = {"staff"};
    // The realm is stored under its own folder path, the same form in which the records are read
    // from settings.
    shop->realms.emplace(*realm.folder, realm);
    config->customVirtualHosts().push_back(shop);
    auto written = config->synchronize();
    ASSERT_TRUE(written) << written.error().description();

    // Reads the files again, so the site found below comes from what was written and not from the
    // values set above.
    ASSERT_TRUE(config->read());
    const auto back = config->virtualHostsWithServerName("shop.example");
    ASSERT_EQ(back.size(), 1u);
    // The site as it was set; the engine adds its file's identity and certificate.
    Dictionary got = back.front()->settings();
    EXPECT_NE(*got.at("identifier").string(), "");
    // The name is built from the site's address, port and server name: "*" is written as "any",
    // which with 8080 and "shop.example" gives 0000_any_8080_shop.example.conf.
    EXPECT_EQ(*got.at("fileName").string(),
              (scratch.configDirectory() / "sites/0000_any_8080_shop.example.conf").string());
    for (const char* key : {"identifier", "fileName", "sslCertificateIdentifier", "mstCertificateIdentifier"})
        got.erase(key);
    // The four keys are taken out on this side too, since settings() lists them even for a site
    // that has no file yet. Left in, they would make the two dictionaries differ.
    Dictionary set = shop->settings();
    for (const char* key : {"identifier", "fileName", "sslCertificateIdentifier", "mstCertificateIdentifier"})
        set.erase(key);
    EXPECT_EQ(Value(got), Value(set));

    const auto before = files();
    ASSERT_TRUE(config->synchronize());
    const auto after = files();
    // The snapshots can't be compared whole, because the second write may change the .prev files.
    // Any other file must have existed before with the very same text.
    for (const auto& [path, text] : after) {
        if (path.ends_with(".prev")) continue;  // every write keeps the file it replaces there
        const auto was = before.find(path);
        EXPECT_TRUE(was != before.end() && was->second == text) << path;
    }
}

TEST_F(CVWebConfigTest, ACopySharesTheRecordsButNotTheListOfSites) {
    ASSERT_TRUE(config->read());
    config->customVirtualHosts().push_back(site("shop"));
    // The copy has its own list but points to the same site records. Adding "other" leaves the
    // original with one custom site, while a new documentRoot set through the copy shows up in the
    // original.
    auto copy = config->copy();
    copy->customVirtualHosts().push_back(site("other"));
    EXPECT_EQ(config->customVirtualHosts().size(), 1u);
    EXPECT_EQ(copy->customVirtualHosts().size(), 2u);
    copy->defaultVirtualHost()->documentRoot = "/srv/changed";
    EXPECT_EQ(config->defaultVirtualHost()->documentRoot, "/srv/changed");
}

TEST_F(CVWebConfigTest, DecodingOpensAFreshEngineOverTheDecodedModel) {
    ASSERT_TRUE(config->read());
    config->customVirtualHosts().push_back(site("shop"));
    config->setDataLocation("/srv/data");
    auto archive =
        KeyedArchiver::archive(Value(std::shared_ptr<const CodedObject>(config)), {.requiresSecureCoding = true});
    ASSERT_TRUE(archive);
    auto decoded = KeyedUnarchiver::unarchive(*archive, CVSecureCodingClasses());
    ASSERT_TRUE(decoded) << decoded.error().description();
    auto back = decoded->objectAs<CVWebConfig>();
    ASSERT_TRUE(back);
    // Compares addresses: the decoded configuration must have an engine of its own and not share
    // the one it was archived from.
    EXPECT_NE(&back->webConfig(), &config->webConfig());
    ASSERT_EQ(back->customVirtualHosts().size(), 1u);
    // Dereferenced on both sides, so the records are compared by value. Decoding makes new
    // objects, and comparing the pointers would fail.
    EXPECT_EQ(*back->customVirtualHosts().front(), *config->customVirtualHosts().front());
    EXPECT_EQ(*back->defaultVirtualHost(), *config->defaultVirtualHost());
    EXPECT_EQ(back->dataLocation(), "/srv/data");
}

}  // namespace
}  // namespace corvane
