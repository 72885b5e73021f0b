// The public model against the real web server: the sample product tree under a scratch root, the web
// server run by the tree's control tool inside a network namespace of the test's own, and HTTP
// requests from inside it as the judge.

#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/X509.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>
#include <CorvaneFoundation/Web/Model/CVWebConfig.h>
#include <CorvaneFoundation/Web/Model/CVWebConfigChangeKeys.h>

#include "System/Certificates/OpenSslCertificates.h"
#include "Web/ApachePeer.h"
#include "Web/Engine/Realm.h"
#include "Web/Engine/SSLIdentityManagerTesting.h"
#include "Web/ServingNamespace.h"
#include "Web/WebScratchRoot.h"
#include "support/ChildProgram.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::WebScratchRoot;

// Fixture that gives each test a fresh scratch tree, a namespace and a model already read from
// that tree. A test builds sites, adds them to the model, calls synchronize, and then judges the
// result by HTTP status codes fetched inside the namespace rather than by the text of the
// configuration.
struct CVWebConfigOnApache : ::testing::Test {
    // The order matters: the control tool handed to the namespace lives in the product tree, so
    // the tree is laid out first, and the switch is written before the model is read. A fatal
    // failure here makes GoogleTest skip the test body, so the tests use config without checking
    // it.
    void SetUp() override {
        CORVANE_REQUIRE_PEER(testing::apacheBinary(), "apache2 (package apache2-bin)");
        CORVANE_REQUIRE_PEER(::geteuid() == 0, "root, to serve from a namespace of the test's own");
        ASSERT_TRUE(scratch.layOutProductTree());
        scratch.openToTheServer();
        ASSERT_TRUE(space.runToolInside(scratch.root() /
                                        "Applications/Corvane.app/Contents/CorvaneRoot/usr/sbin/corvane-apachectl"))
            << "no namespace";
        switchWebService(true);
        // Certificates come from the tree's files rather than from the daemon; once for the process,
        // as the manager that one replaces stays alive.
        static const bool certificatesFromFiles = [] {
            // Runs in the initializer of a function-local static, so the first SetUp in the
            // process installs the manager and later fixtures reuse it.
            web::setSharedSSLIdentityManagerForTesting(std::make_unique<web::SSLIdentityManager>("", ""));
            return true;
        }();
        (void)certificatesFromFiles;
        config = std::make_shared<CVWebConfig>();
        ASSERT_TRUE(config->read());
    }

    /// The web properties' switch for the web service, which the tree's control tool reads at start.
    void switchWebService(bool on) const {
        // Replaces the whole property list, so a test may call this again to override the value
        // from SetUp, provided it does so before the synchronize that brings the server up. For
        // true the key is followed by <true/>, for false by <false/>.
        scratch.write(scratch.configDirectory() / "WebConfigProperties.plist",
                      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                  "<key>WebConfig</key><dict><key>WebServiceOn</key>") +
                          (on ? "<true/>" : "<false/>") + "</dict></dict></plist>\n");
    }

    /// A new site on every address and `port`, serving `page` as its index.
    std::shared_ptr<CVWebVirtualHost> siteServing(std::string name, std::uint16_t port, std::string_view page) {
        // Builds the site and writes its page to disk, but does not add it to any model. The
        // caller pushes it and synchronizes, which also lets a test use a model other than the
        // fixture's.
        auto site = std::make_shared<CVWebVirtualHost>();
        site->serverName = std::move(name);
        site->serverAddress = "*";
        site->port = port;
        // Reads the name back from the site because the parameter was moved from above. Each
        // server name gets its own folder: "shop.example" is served from srv/shop.example under
        // the scratch root.
        site->documentRoot = (scratch.root() / "srv" / *site->serverName).string();
        // The tree's logs, not the system's: the control tool makes their folder.
        site->errorLogPath = (scratch.root() / "var/log/apache2/error_log").string();
        site->customLogPath = (scratch.root() / "var/log/apache2/access_log").string();
        scratch.write(fs::path(*site->documentRoot) / "index.html", page);
        return site;
    }

    /// Adds a site that uses the sample web app and writes the configuration.
    void synchronizeSiteWithNotesApp(std::string name, std::uint16_t port, std::string_view page) {
        // An ASSERT in a helper returns from the helper alone, so callers must check
        // HasFatalFailure before they go on; otherwise they would send requests to a site that was
        // never written.
        auto site = siteServing(std::move(name), port, page);
        CVWebApp notes;
        notes.name = "com.example.webapp.notes";
        site->webApps.push_back(notes);
        config->customVirtualHosts().push_back(site);
        auto written = config->synchronize();
        ASSERT_TRUE(written) << written.error().description();
    }

    // Members are destroyed in reverse order of declaration: the model first, then the namespace,
    // and the scratch tree last, so the files outlast the namespace whose tool was taken from
    // them.
    WebScratchRoot scratch;
    testing::ServingNamespace space;
    std::shared_ptr<CVWebConfig> config;
};

TEST_F(CVWebConfigOnApache, ANewSiteIsServedAndReadBackWithItsFile) {
    config->customVirtualHosts().push_back(siteServing("shop.example", 8080, "shop\n"));
    auto written = config->synchronize();
    ASSERT_TRUE(written) << written.error().description();
    // The URL holds just an address, so the Host header is what names the site. The first request
    // after a synchronize goes through fetchWhenServing, and later ones can use plain fetch.
    EXPECT_EQ(space.fetchWhenServing("http://127.0.0.1:8080/index.html", {"-H", "Host: shop.example"}), 200);
    // A 404 for an absent page shows that the 200 above was for the file itself and not an answer
    // given to any path.
    EXPECT_EQ(space.fetch("http://127.0.0.1:8080/missing.html", {"-H", "Host: shop.example"}), 404);

    // Reads the configuration again before the lookup, so that the identifier, file name and port
    // checked below are those of the stored site.
    ASSERT_TRUE(config->read());
    const auto sites = config->virtualHostsWithServerName("shop.example");
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_NE(sites.front()->identifier(), "");
    EXPECT_TRUE(fs::exists(sites.front()->fileName())) << sites.front()->fileName();
    EXPECT_EQ(sites.front()->port, 8080);
}

TEST_F(CVWebConfigOnApache, AnAliasAndARedirectTakeEffect) {
    auto site = siteServing("files.example", 8081, "front\n");
    // The folder srv/shared lies beside the site's document root, srv/files.example, and not
    // inside it. A request can therefore reach doc.txt only through the alias.
    const fs::path shared = scratch.write("srv/shared/doc.txt", "shared\n").parent_path();
    CVWebAlias alias;
    alias.urlPathOrRegularExpression = "/shared";
    alias.fileSystemPath = shared.string();
    site->aliases.push_back(alias);
    CVWebRedirect redirect;
    redirect.status = "301";
    redirect.urlPathOrRegularExpression = "/old";
    redirect.destinationURL = Url{"http://files.example:8081/index.html"};
    site->redirects.push_back(redirect);
    config->customVirtualHosts().push_back(site);
    auto written = config->synchronize();
    ASSERT_TRUE(written) << written.error().description();

    const std::vector<std::string> host{"-H", "Host: files.example"};
    ASSERT_EQ(space.fetchWhenServing("http://127.0.0.1:8081/index.html", host), 200);
    EXPECT_EQ(space.fetch("http://127.0.0.1:8081/shared/doc.txt", host), 200);
    // Expects the redirect's own status. The destination is a page that answers 200, so a fetch
    // that followed the redirect would not report 301.
    EXPECT_EQ(space.fetch("http://127.0.0.1:8081/old", host), 301);
    // The same file name without the /shared prefix must fail, which shows that the alias maps
    // that prefix alone and does not add the folder to the site's root.
    EXPECT_EQ(space.fetch("http://127.0.0.1:8081/doc.txt", host), 404);

    // Read back as they were set.
    ASSERT_TRUE(config->read());
    const auto sites = config->virtualHostsWithServerName("files.example");
    ASSERT_EQ(sites.size(), 1u);
    ASSERT_EQ(sites.front()->aliases.size(), 1u);
    // The local alias and redirect are still intact, as push_back copied them into the site, so
    // they serve as the expected values.
    EXPECT_EQ(sites.front()->aliases.front().fileSystemPath, alias.fileSystemPath);
    ASSERT_EQ(sites.front()->redirects.size(), 1u);
    EXPECT_EQ(sites.front()->redirects.front().destinationURL, redirect.destinationURL);
}

TEST_F(CVWebConfigOnApache, ARealmAsksForThePasswordOfAMemberOfItsGroup) {
    auto site = siteServing("team.example", 8082, "front\n");
    // The path has to agree with the document root that siteServing derives from "team.example",
    // so that the protected folder is reachable as /private.
    const fs::path folder = scratch.write("srv/team.example/private/index.html", "private\n").parent_path();
    CVWebRealm realm;
    realm.folder = folder.string();
    realm.browseGroups = {"staff"};
    // Realms are kept in a map keyed by their folder, so the key repeats the folder stored in the
    // realm.
    site->realms.emplace(*realm.folder, realm);
    config->customVirtualHosts().push_back(site);

    // The users and groups that the tree's realms check, in the forms htdigest and htgroup write.
    const std::string authName = web::Realm::authNameForFolder(folder.string());
    // The text is passed as $0 and not pasted into the script, so the shell does not interpret
    // characters in the realm name. printf %s adds no newline, which would otherwise become part
    // of the hashed text.
    const auto digest = CVRunTask("/bin/sh", {"-c", "printf %s \"$0\" | md5sum", "alice:" + authName + ":secret"});
    ASSERT_EQ(digest.status, 0);
    // md5sum prints 32 hexadecimal digits followed by a file name column; the digits alone belong
    // in the user file.
    const std::string hash = digest.standardOutput.value_or("").substr(0, 32);
    scratch.write(scratch.configDirectory() / "realm_users",
                  "alice:" + authName + ":" + hash + "\nbob:" + authName + ":" + hash + "\n");
    scratch.write(scratch.configDirectory() / "realm_groups", "staff: alice\n");

    auto written = config->synchronize();
    ASSERT_TRUE(written) << written.error().description();
    const std::string url = "http://127.0.0.1:8082/private/index.html";
    // The front page lies outside the protected folder and must open without a password, so the
    // 401 answers below come from the realm and not from the site as a whole.
    ASSERT_EQ(space.fetchWhenServing("http://127.0.0.1:8082/index.html", {"-H", "Host: team.example"}), 200);
    EXPECT_EQ(space.fetch(url, {"-H", "Host: team.example"}), 401);
    EXPECT_EQ(space.fetch(url, {"-H", "Host: team.example", "--digest", "-u", "alice:wrong"}), 401);
    EXPECT_EQ(space.fetch(url, {"-H", "Host: team.example", "--digest", "-u", "bob:secret"}), 401)
        << "bob is not in the group";
    EXPECT_EQ(space.fetch(url, {"-H", "Host: team.example", "--digest", "-u", "alice:secret"}), 200);
}

TEST_F(CVWebConfigOnApache, RenamingAndDeletingASiteTakeEffect) {
    config->customVirtualHosts().push_back(siteServing("old.example", 8083, "page\n"));
    ASSERT_TRUE(config->synchronize());
    // No Host header is needed here: this is the one site on port 8083, so Apache uses it for
    // whatever name the request carries.
    ASSERT_EQ(space.fetchWhenServing("http://127.0.0.1:8083/index.html"), 200);
    ASSERT_TRUE(config->read());
    auto found = config->virtualHostsWithServerName("old.example");
    ASSERT_EQ(found.size(), 1u);
    // The path is kept as a string before the rename, since the site read back afterwards reports
    // its new file.
    const std::string oldFile = found.front()->fileName();

    // The lookup returns shared pointers to the model's own sites, so changing the name here is
    // enough for the next synchronize to see it. The document root stays srv/old.example, which is
    // why the page is still found under the new name.
    found.front()->serverName = "new.example";
    ASSERT_TRUE(config->synchronize());
    ASSERT_TRUE(config->read());
    EXPECT_TRUE(config->virtualHostsWithServerName("old.example").empty());
    found = config->virtualHostsWithServerName("new.example");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(fs::exists(oldFile)) << oldFile;
    EXPECT_TRUE(fs::exists(found.front()->fileName())) << found.front()->fileName();
    EXPECT_EQ(space.fetchWhenServing("http://127.0.0.1:8083/index.html", {"-H", "Host: new.example"}), 200);

    auto& sites = config->customVirtualHosts();
    // Compares shared pointers, not contents, so the site must come from the lookup made after the
    // latest read. The pointer in found keeps the site alive after the erase, and its file name
    // can still be asked for below.
    sites.erase(std::remove(sites.begin(), sites.end(), found.front()), sites.end());
    ASSERT_TRUE(config->synchronize());
    ASSERT_TRUE(config->read());
    EXPECT_TRUE(config->virtualHostsWithServerName("new.example").empty());
    EXPECT_FALSE(fs::exists(found.front()->fileName()));
    // The graceful restart lets go of the site's port.
    int status = 200;
    // A status of 0 means that no HTTP answer came. The loop starts from 200 so that it runs at
    // least once, and allows up to 100 tries with a pause of 100 ms after each one that was still
    // answered, about 10 seconds plus the time of the requests.
    for (int attempt = 0; attempt < 100 && status != 0; ++attempt) {
        status = space.fetch("http://127.0.0.1:8083/index.html");
        if (status != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(status, 0) << "the deleted site is still served";
    // The default site must still answer; otherwise the 0 above could simply mean that the whole
    // server had stopped.
    EXPECT_EQ(space.fetch("http://127.0.0.1:34580/"), 200);
}

TEST_F(CVWebConfigOnApache, ANetworkAccessRefusesOtherAddresses) {
    // Two more addresses in the namespace, neither of them the local host's.
    ASSERT_GT(space.pid(), 0);
    const auto added =
        CVRunTask("/usr/bin/nsenter", {"-t", std::to_string(space.pid()), "-n", "--", "/bin/sh", "-c",
                                       "for a in 1 2 3; do ip addr add 10.9.9.$a/32 dev lo || exit 1; done"});
    ASSERT_EQ(added.status, 0) << added.standardError.value_or("");

    auto site = siteServing("lan.example", 8084, "open\n");
    scratch.write(fs::path(*site->documentRoot) / "staff/index.html", "staff\n");
    CVWebNetworkAccess access;
    access.urlPath = "/staff";
    access.allowedAddresses = {"10.9.9.2"};
    site->networkAccesses.push_back(access);
    config->customVirtualHosts().push_back(site);
    auto written = config->synchronize();
    ASSERT_TRUE(written) << written.error().description();

    // Builds the option that sets the source address of a request, which is what the server
    // compares with the allowed list.
    const auto from = [](const char* address) { return std::vector<std::string>{"--interface", address}; };
    ASSERT_EQ(space.fetchWhenServing("http://10.9.9.1:8084/index.html", from("10.9.9.3")), 200);
    EXPECT_EQ(space.fetch("http://10.9.9.1:8084/staff/index.html", from("10.9.9.3")), 403);
    EXPECT_EQ(space.fetch("http://10.9.9.1:8084/staff/index.html", from("10.9.9.2")), 200);
    EXPECT_EQ(space.fetch("http://127.0.0.1:8084/staff/index.html"), 200) << "the local host may";
}

TEST_F(CVWebConfigOnApache, ATLSSiteOnItsOwnPortServesItsCertificate) {
    // A certificate as the product exports it, under its legacy ID.
    testing::OpenSslCertificates openssl;
    const std::string pem = openssl.selfSigned("secure", "/CN=secure.example");
    const auto certificates = X509Certificate::importAll(*readFile(pem));
    ASSERT_TRUE(certificates && !certificates->empty());
    // The ID is the common name, a dot and the SHA-1 of the certificate's DER bytes in
    // hexadecimal. Hashing the PEM text would give a different value, and the files written below
    // would not match.
    const std::string legacyID = "secure.example." + hexString(sha1(certificates->front().der()));
    // A self-signed certificate is its own chain, so the same PEM serves for both files. The key
    // goes into a third file with the same ID as its prefix.
    for (const char* suffix : {".cert.pem", ".chain.pem"})
        scratch.write(underRoot("/etc/certificates/" + legacyID + suffix), WebScratchRoot::read(pem));
    scratch.write(underRoot("/etc/certificates/" + legacyID + ".key.pem"), WebScratchRoot::read(openssl.keyPath()));

    auto site = siteServing("secure.example", 8443, "secure\n");
    site->requiresSSL = true;
    site->sslCertificateIdentifier = legacyID;
    config->customVirtualHosts().push_back(site);
    auto written = config->synchronize();
    ASSERT_TRUE(written) << written.error().description();

    // Only the served certificate is trusted, and its name must match the site's.
    const std::vector<std::string> trusting{"--cacert", pem, "--resolve", "secure.example:8443:127.0.0.1"};
    ASSERT_EQ(space.fetchWhenServing("https://secure.example:8443/index.html", trusting), 200);
    EXPECT_EQ(space.fetchBody("https://secure.example:8443/index.html", trusting), "secure\n");
    EXPECT_EQ(space.fetch("http://127.0.0.1:8443/index.html"), 400) << "plain HTTP on the TLS port";
    EXPECT_EQ(space.fetch("http://127.0.0.1:34580/"), 200) << "the default site still starts beside it";
}

TEST_F(CVWebConfigOnApache, AWebAppsProxyReachesItsBackEnd) {
    // The sample web app sends /notes to a back end on 127.0.0.1:34600, all but its static files.
    const fs::path backEnd = scratch.root() / "backend";
    // The notes folder is part of the path on the back end because the proxied request arrives
    // there with /notes still in it.
    scratch.write(backEnd / "notes/index.html", "from the back end\n");
    ASSERT_GT(space.pid(), 0);
    test::ChildProgram server("/usr/bin/nsenter",
                              {"-t", std::to_string(space.pid()), "-n", "--", "/usr/bin/python3", "-u", "-m",
                               "http.server", "--bind", "127.0.0.1", "--directory", backEnd.string(), "34600"});
    // The message appears once the port is bound, so waiting for it keeps the first proxied
    // request from arriving too early.
    ASSERT_TRUE(server.waitForOutput("Serving HTTP")) << server.errors();

    synchronizeSiteWithNotesApp("app.example", 8085, "front\n");
    if (HasFatalFailure()) return;

    const std::vector<std::string> host{"-H", "Host: app.example"};
    ASSERT_EQ(space.fetchWhenServing("http://127.0.0.1:8085/index.html", host), 200);
    // Compares the body, since a 200 alone would not tell which server supplied the page.
    EXPECT_EQ(space.fetchBody("http://127.0.0.1:8085/notes/index.html", host), "from the back end\n");
    // The back end's folder has no notes/static, so this 200 can come only from the product tree.
    EXPECT_EQ(space.fetch("http://127.0.0.1:8085/notes/static/index.txt", host), 200) << "from the tree";
    // nsenter with just -n replaces itself with Python instead of forking, so the kill hits the
    // back end itself. Waiting for its exit makes sure the port is closed before the next request.
    server.kill();
    (void)server.wait();
    EXPECT_EQ(space.fetch("http://127.0.0.1:8085/notes/index.html", host), 503) << "the back end is gone";
}

TEST_F(CVWebConfigOnApache, WithTheWebServiceOffTheSiteAnswers403) {
    // A web app that the site uses still needs the server, so it runs, without the web service.
    switchWebService(false);
    synchronizeSiteWithNotesApp("off.example", 8086, "page\n");
    if (HasFatalFailure()) return;

    const std::vector<std::string> host{"-H", "Host: off.example"};
    // The page exists on disk, so the 403 is due to the switch. The body is checked as well,
    // because a plain permission error would give the same status.
    EXPECT_EQ(space.fetchWhenServing("http://127.0.0.1:8086/index.html", host), 403);
    EXPECT_NE(space.fetchBody("http://127.0.0.1:8086/index.html", host).find("Websites are turned off"),
              std::string::npos);
}

TEST_F(CVWebConfigOnApache, AMissingCriticalFileIsRestoredAtOpen) {
    const fs::path global = scratch.configDirectory() / "sites/virtual_host_global.conf";
    fs::remove(global);
    // The fixture's model was read while the file was still there, so a second model is opened to
    // meet the missing file, and its read is what must restore it.
    auto reopened = std::make_shared<CVWebConfig>();
    ASSERT_TRUE(reopened->read());
    const auto status = reopened->configChangeStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status->at(std::string(CVWebConfigChangeActionType)).string(),
              CVWebConfigChangeActionRestoredPreviousOrDefaultFile);
    EXPECT_TRUE(fs::exists(global));

    // Carries on with the reopened model to show that the restored file is good enough for Apache
    // to load and serve a new site.
    reopened->customVirtualHosts().push_back(siteServing("back.example", 8087, "back\n"));
    auto written = reopened->synchronize();
    ASSERT_TRUE(written) << written.error().description();
    EXPECT_EQ(space.fetchWhenServing("http://127.0.0.1:8087/index.html", {"-H", "Host: back.example"}), 200);
}

TEST_F(CVWebConfigOnApache, AFactoryRestoreKeepsTheOldSitesInItsBackupFolder) {
    config->customVirtualHosts().push_back(siteServing("gone.example", 8088, "gone\n"));
    ASSERT_TRUE(config->synchronize());
    ASSERT_EQ(space.fetchWhenServing("http://127.0.0.1:8088/index.html"), 200);
    ASSERT_TRUE(config->read());
    // Taken before the restore removes the site. Here at(0) throws if the lookup finds nothing,
    // which fails the test instead of reading past an empty vector.
    const std::string siteFile = config->virtualHostsWithServerName("gone.example").at(0)->fileName();

    auto restored = config->restoreFactorySettings();
    ASSERT_TRUE(restored) << restored.error().description();
    const auto status = config->configChangeStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status->at(std::string(CVWebConfigChangeActionType)).string(),
              CVWebConfigChangeActionFactoryRestoreServiceWithBackup);
    const fs::path backup = *status->at(std::string(CVWebConfigChangeConfigBackupPath)).string();
    // Only the last component of the path is appended: joining an absolute path would replace the
    // backup folder, and the check would look at the original place.
    EXPECT_TRUE(fs::exists(backup / fs::path(siteFile).filename())) << backup;
    EXPECT_FALSE(fs::exists(siteFile));

    // Reads again so that the empty list reflects what the restore left on disk, and not just what
    // the model held in memory.
    ASSERT_TRUE(config->read());
    EXPECT_TRUE(config->customVirtualHosts().empty());
    EXPECT_EQ(space.fetchWhenServing("http://127.0.0.1:34580/"), 200) << "the default site is served again";
}

}  // namespace
}  // namespace corvane
