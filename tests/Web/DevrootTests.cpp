/*
 * Sets up a scratch copy of the product tree and lets the engine, the command-line tools and a
 * real Apache work on the same files in it. The fixture lays the tree out before each test; its
 * helpers name paths in that tree and run the server's syntax check. Control mostly passes from
 * one side to the other: the engine or a tool writes something, and the server, the engine or a
 * plain file read then judges it. Steps that need apache2, openssl or root come after a
 * CORVANE_REQUIRE_PEER line. In two tests the line for Apache stands midway, because the checks
 * ahead of it do not need that server.
 */
#include "Web/ApachePeer.h"
#include "Web/Engine/CommandRunning.h"
#include "Web/Engine/ConfigFile.h"
#include "Web/Engine/ConfigMetaData.h"
#include "Web/Engine/MainHost.h"
#include "Web/Engine/SSLConfig.h"
#include "Web/Engine/SSLIdentityManager.h"
#include "Web/Engine/WebApp.h"
#include "Web/WebScratchRoot.h"

#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/System/Certificates/KPLDigestAndSubject.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace corvane::web {
namespace {

namespace fs = std::filesystem;
using testing::WebScratchRoot;

// Relative, with no leading slash: joining an fs::path with an absolute path drops the left side,
// so "/Applications/..." would take tool() out of the scratch tree.
constexpr std::string_view kInstallRoot = "Applications/Corvane.app/Contents/CorvaneRoot";

struct DevrootTest : ::testing::Test {
    // A fatal failure in SetUp makes gtest pass over the test body, so no test runs on a half laid
    // out tree.
    void SetUp() override { ASSERT_TRUE(scratch.layOutProductTree()); }

    // The main file and the proxy file are separate starting points for the server. Each is handed
    // to syntaxCheck() on its own.
    fs::path mainFile() const { return scratch.configDirectory() / "httpd_corvane_app.conf"; }
    fs::path proxyFile() const { return scratch.root() / "Library/Corvane/Web/Config/Proxy/apache_gateward.conf"; }
    fs::path tool(std::string_view name) const { return scratch.root() / kInstallRoot / "usr/sbin" / name; }

    /// The dictionary of the property list at `path`; an empty one, with a failure, when it reads as none.
    static Dictionary plist(const fs::path& path) {
        // The dictionary is copied out, because `value` ends with this block.
        if (const auto bytes = readFile(path)) {
            if (const auto value = readPropertyList(*bytes); value && value->dictionary()) return *value->dictionary();
        }
        // ASSERT macros need a function that returns void, so the failure is added without
        // stopping. The caller goes on with an empty dictionary and its own checks then fail too.
        ADD_FAILURE() << path << " is no property-list dictionary";
        return {};
    }

    /// The syntax check as the web configuration runs it: exactly these two variables, no PATH.
    CVRunTaskResult syntaxCheck(const fs::path& main, std::vector<std::string> more = {}) const {
        // With -t the server parses the configuration and exits without serving, so status 0 means
        // the syntax was accepted. -DWEBSERVICE_ON defines the name that <IfDefine> sections test;
        // what depends on it is left out of the check without it. Arguments in `more` come last.
        std::vector<std::string> args{"-f", main.string(), "-DWEBSERVICE_ON", "-t"};
        args.insert(args.end(), more.begin(), more.end());
        // The second variable is present with an empty value, which differs from leaving it out:
        // Apache replaces ${NAME} by nothing when NAME is set to nothing, but keeps the text as it
        // stands when NAME is not set.
        return CVRunTask(tool("httpd-corvane-wrapper").string(), args,
                         {.environment = {{"CORVANE_INSTALL_PATH_PREFIX", (scratch.root() / kInstallRoot).string()},
                                          {"MODULE_INSTALL_PATH_PREFIX", ""}}});
    }

    // gtest builds a new fixture object for each test, so each test works on its own scratch root
    // and may rename or remove what it likes there.
    WebScratchRoot scratch;
};

// The same check runs on the tree as shipped and again after the engine has written three of its
// files. When only the second one fails, the cause lies in what the engine wrote.
TEST_F(DevrootTest, TheWebServerAcceptsTheTreeBeforeAndAfterTheEngineWritesIt) {
    CORVANE_REQUIRE_PEER(testing::apacheBinary(), "apache2 (package apache2-bin)");
    for (const char* critical : {"sites/0000_127.0.0.1_34580_.conf", "sites/0000_127.0.0.1_34543_.conf",
                                 "sites/virtual_host_global.conf", "httpd_corvane_app.conf"}) {
        SCOPED_TRACE(critical);
        const fs::path path = scratch.configDirectory() / critical;
        // The live file must equal its ".default" copy. Since the two are equal, the search for a
        // leftover @ROOT@ placeholder in one of them covers both.
        EXPECT_EQ(WebScratchRoot::read(path.string() + ".default"), WebScratchRoot::read(path));
        EXPECT_EQ(WebScratchRoot::read(path).find("@ROOT@"), std::string::npos);
    }
    const auto before = syntaxCheck(mainFile());
    ASSERT_EQ(before.status, 0) << before.standardError.value_or("");

    const auto file = ConfigFile::open(mainFile().string());
    file->read();
    // The callback answers with default-constructed requirements, so no module is asked for. The
    // php7 LoadModule line is expected to be commented out in the written file.
    const auto host = MainHost::makeForFile(file, [] { return ModuleRequirements{}; });
    EXPECT_EQ(host->maxClients(), "256");
    EXPECT_EQ(host->keepAliveTimeout(), "15");
    // One value is a string and the other a floating-point number, as both kinds must be accepted.
    // The number 5.0 has to come out as "5", not as "5.0".
    const Dictionary settings{{"maxClients", "64"}, {"keepAliveTimeout", 5.0}};
    host->setSettings(&settings);
    host->write();
    for (const char* site : {"0000_127.0.0.1_34580_.conf", "0000_127.0.0.1_34543_.conf"}) {
        // No SiteMaker is passed, so no site object takes over the text and write() puts the
        // file's own parsed lines back.
        const auto siteFile = ConfigFile::open((scratch.configDirectory() / "sites" / site).string());
        siteFile->read();
        siteFile->write();
    }
    const std::string written = WebScratchRoot::read(mainFile());
    // The single setting maxClients feeds two directives, ServerLimit and MaxRequestWorkers, which
    // must both say 64. In the next two searches the leading newline pins the start of a line, so
    // "#KeepAliveTimeout 5" would not count as a match.
    EXPECT_NE(written.find("\tServerLimit 64\n\tMaxRequestWorkers 64\n"), std::string::npos);
    EXPECT_NE(written.find("\nKeepAliveTimeout 5\n"), std::string::npos);
    EXPECT_NE(written.find("\n#LoadModule php7_module "), std::string::npos);

    const auto after = syntaxCheck(mainFile());
    EXPECT_EQ(after.status, 0) << after.standardError.value_or("");
}

// Two separate programs must agree on one list of jobs: corvanectl loads and unloads a job, and
// FindLaunchJob() asks for it by label. The lookup before "enable" shows that the later hit comes
// from the tool, and the lookup after "disable" shows that the job is gone again.
TEST_F(DevrootTest, LaunchdListsTheJobsThatTheServiceControlToolLoads) {
    const std::string control = tool("corvanectl").string();
    EXPECT_EQ(FindLaunchJob("com.example.job"), std::nullopt);
    EXPECT_EQ(runCmd(control, {.args = {"enable", "service=com.example.job"}, .wantErrors = true}).status, 0);
    const auto listed = FindLaunchJob("com.example.job");
    ASSERT_TRUE(listed);
    EXPECT_NE(listed->find("\"Label\" = \"com.example.job\";"), std::string::npos);
    // Another label must still give nothing while one job is loaded, so the lookup cannot simply
    // be answering with whatever is listed.
    EXPECT_EQ(FindLaunchJob("com.example.other"), std::nullopt);
    EXPECT_EQ(runCmd(control, {.args = {"disable", "service=com.example.job"}}).status, 0);
    EXPECT_EQ(FindLaunchJob("com.example.job"), std::nullopt);
    // A service name that contains a path must be refused. The check after it makes sure that no
    // file has come about at var/run/escape either.
    EXPECT_NE(runCmd(control, {.args = {"enable", "service=../escape"}}).status, 0);
    EXPECT_FALSE(fs::exists(scratch.root() / "var/run/escape"));
}

// Starts the server through the control tool, where both default ports must answer 200, and then
// directly without -DWEBSERVICE_ON, where the page must be a 403 saying that websites are turned
// off.
TEST_F(DevrootTest, TheControlToolServesTheDefaultSite) {
    CORVANE_REQUIRE_PEER(testing::apacheBinary(), "apache2 (package apache2-bin)");
    CORVANE_REQUIRE_PEER(::geteuid() == 0, "root, to serve from a network namespace of the test's own");
    scratch.openToTheServer();
    const std::string control = tool("corvane-apachectl").string();
    // A new network namespace has its loopback interface down, hence the "ip link" step. ready()
    // polls up to 100 times, 0.1 s apart, and returns normally even if nothing answered; the fetch
    // after it then fails and "set -e" ends the script with curl's status. The pid file must be
    // gone before the second start, because the old server would otherwise still hold the ports.
    // fetch() prints the body, a space with the status code, and a newline.
    const std::string script =
        "set -e\n"
        "ip link set lo up\n"
        "fetch() { curl -s -o - -w ' %{http_code}' \"http://127.0.0.1:$1/\"; echo; }\n"
        "ready() { for i in $(seq 100); do curl -s -o /dev/null http://127.0.0.1:34580/ && return; sleep 0.1; done; }\n"
        "'" +
        control +
        "' start\n"
        "ready\n"
        "fetch 34580; fetch 34543\n"
        "'" +
        control +
        "' stop\n"
        "while [ -e '" +
        (scratch.root() / "var/run/apache2/httpd.pid").string() +
        "' ]; do sleep 0.1; done\n"
        "CORVANE_INSTALL_PATH_PREFIX='" +
        (scratch.root() / kInstallRoot).string() +
        "' MODULE_INSTALL_PATH_PREFIX= "
        "/usr/sbin/apache2 -f '" +
        mainFile().string() +
        "' -k start\n"
        "ready\n"
        "fetch 34580\n";
    // The namespace ends with the script, and every server in it with the namespace.
    const auto run = CVRunTask("/usr/bin/unshare",
                               {"-n", "-m", "-p", "-f", "--kill-child", "--mount-proc", "/bin/sh", "-c", script});
    // A start, stop or fetch that failed has ended the script early, so the output is only worth
    // reading when the status is 0.
    ASSERT_EQ(run.status, 0) << run.standardError.value_or("");
    const std::string output = run.standardOutput.value_or("");
    // The page itself ends in a newline, then come " 200" from curl's -w and the newline from
    // echo. That is why the code stands on a line of its own.
    EXPECT_NE(output.find("The web service is running.</h1></body></html>\n 200\n"), std::string::npos) << output;
    // The second search starts just past the first answer: " 200\n" has five characters, so its
    // position plus 5 is the first character after it. A hit from there on has to be the answer of
    // port 34543, as the third fetch gives a 403.
    EXPECT_NE(output.find("The web service is running.</h1></body></html>\n 200\n", output.find(" 200\n") + 5),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Websites are turned off.</h1></body></html>\n 403\n"), std::string::npos) << output;
}

TEST_F(DevrootTest, TheEngineReadsTheMetadataSeedAndWritesItBack) {
    const fs::path file = scratch.configDirectory() / "corvanemgr_web_apache2_config.plist";
    // The test is about read() making the live file out of the seed, so a live file that is
    // already there would prove nothing.
    ASSERT_FALSE(fs::exists(file)) << "the tree ships only the seed";
    // Passing true asks for a new process-wide instance, so nothing that an earlier test read or
    // collected is carried into this one.
    auto metadata = ConfigMetaData::defaultConfig(true);
    metadata->read();
    EXPECT_EQ(WebScratchRoot::read(file), WebScratchRoot::read(file.string() + ".default"));
    EXPECT_EQ(metadata->dataLocation(), (scratch.root() / "Library/Corvane/Web/Data").string());
    EXPECT_EQ(metadata->oldSites().size(), 2u);
    EXPECT_TRUE(metadata->oldWebAppNames().empty());
    for (const auto& [key, port] : {std::pair{"127.0.0.1:34580_", "34580"}, std::pair{"127.0.0.1:34543_", "34543"}}) {
        SCOPED_TRACE(key);
        const Dictionary* entry = metadata->oldSiteEntry(key);
        ASSERT_NE(entry, nullptr);
        const auto passPhrase = entry->find("SSLPassPhrase");
        ASSERT_NE(passPhrase, entry->end());
        const Value* sitePort = passPhrase->second.find("Port");
        // The port is stored as a string, not as a number. The pointer is tested first because
        // find() gives null for a missing key.
        ASSERT_TRUE(sitePort && sitePort->string());
        EXPECT_EQ(*sitePort->string(), port);
        for (const char* list : {"webApps", "Realms", "ServerAliases"}) {
            const auto found = entry->find(list);
            // An empty list is fine here, but it must be present and be an array.
            EXPECT_TRUE(found != entry->end() && found->second.array()) << list;
        }
    }

    // write() stores the new sites, not the old ones. Without this line the two default sites
    // would not be handed on to the written file.
    metadata->setNewSites(metadata->oldSites());
    metadata->write();
    // A second new instance has to take its values from the file, so the comparison covers the
    // whole way to disk and back instead of what the first one holds in memory.
    auto again = ConfigMetaData::defaultConfig(true);
    again->read();
    EXPECT_EQ(again->oldSites(), metadata->oldSites());
    EXPECT_EQ(again->dataLocation(), metadata->dataLocation());
}

// The first half checks what WebApp makes of the shipped definition and needs no server. The
// second half puts the resulting text into a site file and has Apache parse the tree with it.
TEST_F(DevrootTest, TheSampleWebAppLoadsAndTheWebServerAcceptsWhatItAddsToASite) {
    const fs::path definition = scratch.configDirectory() / "webapps/com.example.webapp.notes.plist";
    const Dictionary settings = plist(definition);
    WebApp app;
    app.setSettings(&settings);
    EXPECT_EQ(app.name, "com.example.webapp.notes");
    EXPECT_EQ(app.displayName, "Notes");
    EXPECT_FALSE(app.isService());
    EXPECT_FALSE(app.isGlobal());
    EXPECT_FALSE(app.isMainOnly());
    EXPECT_EQ(app.sslPolicy, WebApp::kOnEverySite);
    ASSERT_EQ(app.includeFiles.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(app.includeFiles.front())) << app.includeFiles.front();
    EXPECT_EQ(app.settings().at("name"), Value(app.name));

    SSLIdentityManager identities{"", ""};
    // This site never gets setRequiresSSL(true), unlike the one in the certificate test. An app
    // with the policy kOnEverySite must add its lines here as well.
    SSLConfig plainSite(&identities);
    std::set<std::string> includes, exclusions;
    const std::string text = app.reconstruct(&plainSite, includes, exclusions);
    // Apache takes the first ProxyPass that matches, in the order of the file. With the lines
    // swapped, /notes/static/a.css would already match /notes and go to port 34600, and the "!"
    // exception would have no effect.
    EXPECT_LT(text.find("\tProxyPass /notes/static !\n"),
              text.find("\tProxyPass /notes http://127.0.0.1:34600/notes\n"))
        << text;
    // Needed besides the comparison above: if this line were missing, its find() would give npos,
    // which is larger than any real position, and the comparison would still hold.
    EXPECT_NE(text.find("\tProxyPass /notes http://127.0.0.1:34600/notes\n"), std::string::npos) << text;
    EXPECT_EQ(includes, std::set<std::string>(app.includeFiles.begin(), app.includeFiles.end()));

    CORVANE_REQUIRE_PEER(testing::apacheBinary(), "apache2 (package apache2-bin)");
    // reconstruct() returns the include files through `includes` and not as lines in the text, so
    // the test writes the Include lines itself, inside the VirtualHost block where they apply to
    // this site alone.
    std::string site = "<VirtualHost 127.0.0.1:34580>\n\tServerName notes.example.com\n" + text;
    for (const auto& include : includes) site += "\tInclude \"" + include + "\"\n";
    site += "</VirtualHost>\n";
    const auto siteFile = scratch.write(scratch.configDirectory() / "sites/0000_127.0.0.1_34580_notes.conf", site);
    const auto check = syntaxCheck(mainFile());
    EXPECT_EQ(check.status, 0) << check.standardError.value_or("") << site;
}

// Follows one certificate through its two identifiers, the "SHA-256:" form and the older form with
// a name, a dot and 40 characters, and checks that both lead to the same files. The proxy
// configuration then uses them.
TEST_F(DevrootTest, TheCertificateToolsGiveTheDefaultCertificateInBothForms) {
    CORVANE_REQUIRE_PEER(fs::exists("/usr/bin/openssl"), "openssl");
    // No default certificate yet: the engine asks the administration tool to make one.
    const std::string certID = SSLIdentityManager::fetchDefaultCertID();
    const std::string oldCertID = SSLIdentityManager::fetchDefaultOldCertID();
    ASSERT_FALSE(certID.empty());
    EXPECT_TRUE(certID.starts_with("SHA-256:")) << certID;
    EXPECT_TRUE(SSLConfig::isSafeOldCertID(oldCertID)) << oldCertID;
    EXPECT_EQ(oldCertID.size() - oldCertID.rfind('.') - 1, 40u) << oldCertID;

    SSLIdentityManager identities{certID, oldCertID};
    SSLConfig secureSite(&identities);
    secureSite.setRequiresSSL(true);
    // The word "default" stands for the pair of identifiers given to `identities`, so the digest
    // worked out below from the certificate file must be certID again.
    secureSite.setCertIDFromPathOrNewOrOldID("default");
    for (const auto& file : {secureSite.certFilePath(), secureSite.keyFilePath(), secureSite.chainFilePath()})
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(KPLCreateDigestAndSubjectFromPemPath(secureSite.certFilePath()).value_or(""), certID);
    EXPECT_EQ(SSLConfig::certIDFromOldCertID(oldCertID), certID);
    // The mask keeps the group and other bits only, whatever the owner may do. Mode 0600 leaves 0
    // and passes; mode 0640 leaves 0040 and fails.
    EXPECT_EQ(fs::status(secureSite.keyFilePath()).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);

    // The default stays the same once made.
    EXPECT_EQ(SSLIdentityManager::fetchDefaultCertID(), certID);
    // Asking the tool outright for a default identity when there is one must succeed and leave the
    // existing one in place. A new one would orphan the identifiers that configuration files
    // already hold.
    EXPECT_EQ(runCmd(tool("corvaneadmin").string(), {.args = {"--create-default-self-signed-identity"}}).status, 0);
    EXPECT_EQ(SSLIdentityManager::fetchDefaultOldCertID(), oldCertID);

    CORVANE_REQUIRE_PEER(testing::apacheBinary(), "apache2 (package apache2-bin)");
    // The proxy custom-sites file as the engine writes it, one macro invocation per custom site.
    const fs::path customSites = proxyFile().parent_path() / "apache_gateward_customsites.conf";
    // Apache's macros take a fixed number of arguments. The quotes keep a whole ServerAlias line
    // together as one argument, and a site without aliases passes a comment line to fill the same
    // place.
    scratch.write(customSites,
                  "Use VHost80 * www.example.com \"ServerAlias example.com www2.example.com\"\n\n"
                  "Use VHost443 192.0.2.7 shop.example.com \"# No ServerAliases\" " +
                      oldCertID + " " + certID + "\n\n");
    const auto accepted = syntaxCheck(proxyFile());
    EXPECT_EQ(accepted.status, 0) << accepted.standardError.value_or("");
    // This identifier has the right form, a name, a dot and 40 characters, but belongs to no
    // certificate. The refusal shows that the syntax check really looks for the files, so the
    // acceptance above means something.
    scratch.write(customSites, "Use VHost443 * shop.example.com \"# No ServerAliases\" nosuch." + std::string(40, '0') +
                                   " " + certID + "\n\n");
    const auto refused = syntaxCheck(proxyFile());
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.standardError.value_or("").find("nosuch."), std::string::npos)
        << refused.standardError.value_or("");
    // The proxy configuration must also parse when there are no custom sites and their file does
    // not exist.
    fs::remove(customSites);
    const auto noCustomSites = syntaxCheck(proxyFile());
    EXPECT_EQ(noCustomSites.status, 0) << noCustomSites.standardError.value_or("");
}

// Moves the sites folder away and expects the promotion tool to build a new one holding only the
// default files and their ".default" copies.
TEST_F(DevrootTest, ThePromotionToolSetsUpTheDefaultSitesAgain) {
    const fs::path sites = scratch.configDirectory() / "sites";
    const std::string defaultSite = WebScratchRoot::read(sites / "0000_127.0.0.1_34580_.conf");
    // The extra site is written before the rename, so it goes away with the old folder. It must
    // not turn up in the new one.
    scratch.write(sites / "0000_127.0.0.1_34580_shop.conf", "<VirtualHost 127.0.0.1:34580>\n</VirtualHost>\n");
    fs::rename(sites, scratch.configDirectory() / "sites-previous-unusable-7");
    const std::string promotion = (scratch.root() / kInstallRoot / "usr/libexec/webservice/Sitelift").string();
    // wantErrors adds the tool's error text to `output`, which the next line shows when the run
    // fails.
    const auto run = runCmd(promotion, {.args = {"no-restart"}, .wantErrors = true});
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* site : {"0000_127.0.0.1_34580_.conf", "0000_127.0.0.1_34543_.conf", "virtual_host_global.conf"}) {
        EXPECT_TRUE(fs::is_regular_file(sites / site)) << site;
        EXPECT_TRUE(fs::is_regular_file(sites / (std::string(site) + ".default"))) << site;
    }
    // The text was read before the folder was moved, so this compares the new file with the one
    // originally laid out.
    EXPECT_EQ(WebScratchRoot::read(sites / "0000_127.0.0.1_34580_.conf"), defaultSite);
    EXPECT_FALSE(fs::exists(sites / "0000_127.0.0.1_34580_shop.conf"));
    EXPECT_NE(runCmd(promotion, {.args = {"--bogus"}}).status, 0);
}

}  // namespace
}  // namespace corvane::web
