/*
 * Covers the proxy that stands before the web server, from the text of its configuration up to a
 * page fetched through it. The proxy's file holds one macro invocation for each custom site on an
 * internal port, and the first test compares that text without touching the disk. The fixture's
 * tests then check when the file is written or removed and how the proxy's job is queried and
 * restarted, using small shell scripts in place of the tools. The last test starts real servers in
 * a network namespace and needs the file, the site and both control tools to be in place before
 * anything is started.
 */
#include "Web/ApachePeer.h"
#include "Web/Engine/ProxyServer.h"
#include "Web/Engine/SSLIdentityManager.h"
#include "Web/Engine/WebServer.h"
#include "Web/Engine/WebVHost.h"
#include "Web/ServingNamespace.h"
#include "Web/WebScratchRoot.h"

#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace corvane::web {
namespace {

namespace fs = std::filesystem;
using testing::WebScratchRoot;

// Both identifiers carry the site's name. The second has it in quotation marks, which is why
// writing it as a macro argument may need escaping.
const std::string kOldCertID = "www.example.com." + std::string(40, 'A');
const std::string kCertID = "SHA-256:" + std::string(64, 'a') + ":\"www.example.com\"";

// Filled by position in the tests, so the order of the fields matters. The certificates come last
// and have defaults, which lets most cases leave them out.
struct SiteSpec {
    std::string address;
    std::string port;
    std::string name;
    std::vector<std::string> aliases;
    std::string oldCertID = kOldCertID;
    std::string certID = kCertID;
};

// Plain sites get certificate identifiers as well; they do not show up in the text for port 34580.
std::shared_ptr<WebVHost> makeSite(const SiteSpec& spec) {
    auto site = std::make_shared<WebVHost>();
    site->serverAddress = spec.address;
    site->port = spec.port;
    site->serverName = spec.name;
    site->serverAliases = spec.aliases;
    site->sslConfig.setOldCertID(spec.oldCertID);
    site->sslConfig.setCertID(spec.certID);
    return site;
}

// Puts the two default sites first, one on each internal port, as they must never produce an
// invocation themselves.
std::vector<std::shared_ptr<WebVHost>> sitesWith(const std::vector<SiteSpec>& custom) {
    std::vector<std::shared_ptr<WebVHost>> sites{makeSite({"127.0.0.1", "34580", "*"}),
                                                 makeSite({"127.0.0.1", "34543", "*"})};
    for (const auto& spec : custom) sites.push_back(makeSite(spec));
    return sites;
}

TEST(ProxyServerText, OneMacroInvocationForEachCustomSiteOnAnInternalPort) {
    struct Case {
        const char* what;
        std::vector<SiteSpec> custom;
        std::string text;
    };
    // Neither identifier contains a blank, so both are expected bare. "My Shop" does, so there
    // each identifier is put in quotation marks and the inner marks are escaped.
    const std::string tls = " " + kOldCertID + " " + kCertID + "\n\n";
    const Case cases[] = {
        {"only the default sites", {}, ""},
        {"a plain site on the loopback is announced on every address",
         {{"127.0.0.1", "34580", "www.example.com", {"example.com", "www2.example.com"}}},
         "Use VHost80 * www.example.com \"ServerAlias example.com www2.example.com\"\n\n"},
        {"a TLS site without aliases",
         {{"192.0.2.7", "34543", "shop.example.com"}},
         "Use VHost443 192.0.2.7 shop.example.com \"# No ServerAliases\"" + tls},
        {"other ports are not forwarded", {{"192.0.2.7", "8080", "www.example.com"}, {"*", "80", "a.example.com"}}, ""},
        {"an IPv6 address in brackets",
         {{"2001:db8::7", "34580", "www.example.com"}},
         "Use VHost80 [2001:db8::7] www.example.com \"# No ServerAliases\"\n\n"},
        {"a certificate whose name has a blank is one argument",
         {{"*",
           "34543",
           "shop.example.com",
           {},
           "My Shop." + std::string(40, 'B'),
           "SHA-256:" + std::string(64, 'b') + ":\"My Shop\""}},
         "Use VHost443 * shop.example.com \"# No ServerAliases\" \"My Shop." + std::string(40, 'B') +
             "\" \"SHA-256:" + std::string(64, 'b') + ":\\\"My Shop\\\"\"\n\n"},
        {"hostile names and addresses leave their site out",
         {{"*", "34580", "www.example.com\nUse VHost80 * evil.example.com \"\""},
          {"*", "34580", "a b"},
          {"* evil.example.com", "34580", "www.example.com"},
          {"*", "34580", "${APACHE_RUN_USER}"},
          {"*", "34580", ""}},
         ""},
        {"a hostile alias is left out, the others stay",
         {{"*", "34580", "www.example.com", {"good.example.com", "bad\" example.com", "#x", "also.example.com"}}},
         "Use VHost80 * www.example.com \"ServerAlias good.example.com also.example.com\"\n\n"},
        {"a TLS site whose certificate cannot be named is left out",
         {{"*", "34543", "a.example.com", {}, ""},
          {"*", "34543", "b.example.com", {}, "../../etc/passwd"},
          {"*", "34543", "c.example.com", {}, "x\".y"},
          {"*", "34543", "d.example.com", {}, kOldCertID, "SHA-256:00:\"${X}\""}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The result is compared as a whole, so a refused site must not leave even an empty line
        // behind.
        EXPECT_EQ(ProxyServer::proxyCustomSitesText(sitesWith(c.custom)), c.text);
    }
}

struct ProxyServerTest : ::testing::Test {
    fs::path customSites() const {
        return scratch.root() / "Library/Corvane/Web/Config/Proxy/apache_gateward_customsites.conf";
    }
    WebScratchRoot scratch;
};

TEST_F(ProxyServerTest, TheFileIsWrittenWithCustomSitesAndRemovedWithout) {
    // The directory has to exist beforehand, as writing the file does not create it; the failure
    // at the end of this test relies on that.
    fs::create_directories(customSites().parent_path());
    // Having nothing to write and no file to remove still counts as success.
    EXPECT_TRUE(ProxyServer::reconstructProxyCustomSitesConfig(sitesWith({})));
    EXPECT_FALSE(fs::exists(customSites()));
    const auto sites = sitesWith({{"*", "34580", "www.example.com"}});
    EXPECT_TRUE(ProxyServer::reconstructProxyCustomSitesConfig(sites));
    EXPECT_EQ(WebScratchRoot::read(customSites()), ProxyServer::proxyCustomSitesText(sites));
    // Port 8080 is not forwarded, so the text is empty and the file from the step before has to
    // go, or the proxy would keep announcing the old site.
    EXPECT_TRUE(ProxyServer::reconstructProxyCustomSitesConfig(sitesWith({{"*", "8080", "www.example.com"}})));
    EXPECT_FALSE(fs::exists(customSites()));
    // A failure is logged and answered, so that a write of the settings can report it.
    fs::remove_all(customSites().parent_path());
    EXPECT_FALSE(ProxyServer::reconstructProxyCustomSitesConfig(sites));
    EXPECT_FALSE(fs::exists(customSites()));
}

TEST_F(ProxyServerTest, TheJobIsAskedForAndRestartedThroughTheProductTools) {
    const fs::path jobs = scratch.root() / "var/run/launchd";
    // This launchctl prints the label only if a file of that name lies in the jobs directory, so
    // creating the file is enough to make the job look loaded. The path is in single quotation
    // marks and the label is joined to it by the shell.
    scratch.writeScript("bin/launchctl", "[ \"$1\" = list ] && [ -f '" + jobs.string() + "/'\"$2\" ] && echo \"$2\"");
    const fs::path calls = scratch.root() / "calls";
    // The tool's path is absolute, and joining it directly would discard the scratch root, so its
    // root is taken off first. The script records its arguments and exits with 3, a status easy to
    // tell from success.
    scratch.writeScript(fs::path(ProxyServer::controlToolPath).relative_path(),
                        "echo \"$@\" >>'" + calls.string() + "'; echo restarted; exit 3");
    EXPECT_FALSE(ProxyServer::isRunning());
    scratch.write(jobs / ProxyServer::launchLabel, "");
    EXPECT_TRUE(ProxyServer::isRunning());
    const RunCmdResult restarted = ProxyServer::restart();
    // The tool's own status and output are handed back unchanged.
    EXPECT_EQ(restarted.status, 3);
    EXPECT_EQ(restarted.output, "restarted\n");
    // A single line shows that the tool ran once, with "restart" as its only argument.
    EXPECT_EQ(WebScratchRoot::read(calls), "restart\n");
}

TEST_F(ProxyServerTest, TheServiceProxyForwardsTheCustomSitesThatTheFileNames) {
    CORVANE_REQUIRE_PEER(testing::apacheBinary(), "apache2 (package apache2-bin)");
    CORVANE_REQUIRE_PEER(fs::exists("/usr/bin/openssl"), "openssl");
    CORVANE_REQUIRE_PEER(::geteuid() == 0, "root, to serve from a namespace of the test's own");
    ASSERT_TRUE(scratch.layOutProductTree());
    scratch.openToTheServer();
    const std::string certID = SSLIdentityManager::fetchDefaultCertID();
    const std::string oldCertID = SSLIdentityManager::fetchDefaultOldCertID();
    // With an empty identifier the TLS site below would be left out of the proxy's text, and that
    // part of the configuration would go unchecked.
    ASSERT_FALSE(oldCertID.empty());

    // One custom site of the web server, on the loopback's plain port.
    const fs::path documents = scratch.root() / "Library/Corvane/Web/Data/Sites/www";
    // The page holds the site's name, so the body of an answer tells which site served it.
    scratch.write(documents / "index.html", "www.example.com");
    // The site listens on the loopback's internal port, to which the proxy passes requests that
    // arrive on port 80.
    scratch.write(
        scratch.configDirectory() / "sites/0000_127.0.0.1_34580_www.example.com.conf",
        "<VirtualHost 127.0.0.1:34580>\n\tServerName www.example.com\n\tServerAlias example.com *.example.org\n"
        "\tDocumentRoot \"" +
            documents.string() + "\"\n\t<Directory \"" + documents.string() +
            "\">\n\t\tRequire all granted\n\t</Directory>\n</VirtualHost>\n");
    // Only the first site has a configuration on the web server. The others put the bracketed
    // address, the TLS macro and a certificate name with a blank before the real configuration
    // check.
    ASSERT_TRUE(ProxyServer::reconstructProxyCustomSitesConfig(sitesWith(
        {{"127.0.0.1", "34580", "www.example.com", {"example.com", "*.example.org"}},
         {"2001:db8::7", "34580", "v6.example.com"},
         {"192.0.2.7", "34543", "shop.example.com", {}, oldCertID, certID},
         {"*", "34543", "blank.example.com", {}, oldCertID, "SHA-256:" + std::string(64, 'b') + ":\"My Shop\""}})));
    ASSERT_TRUE(fs::exists(customSites()));
    WebServer server(true);
    // Runs after the custom sites are written, so they are part of what is checked. On failure the
    // generated text is printed beside the message.
    EXPECT_TRUE(server.proxyConfigIsValid()) << server.configCheckMessage() << WebScratchRoot::read(customSites());

    testing::ServingNamespace space;
    // Both control tools are set up to run inside the namespace before the first start, so the
    // servers and the fetches below share one network.
    ASSERT_TRUE(space.runToolInside(scratch.root() / fs::path(ProxyServer::controlToolPath).relative_path()));
    ASSERT_TRUE(space.runToolInside(scratch.root() / fs::path(kWebServerControlToolPath).relative_path()));
    ASSERT_EQ(server.start().status, 0);
    // Restarting a proxy that is not running starts it.
    EXPECT_EQ(ProxyServer::restart().status, 0);
    const auto page = [&](std::string_view host) {
        const auto fetched =
            CVRunTask("/usr/bin/nsenter", {"-t", std::to_string(space.pid()), "-n", "--", "/usr/bin/curl", "-s", "-H",
                                           "Host: " + std::string(host), "http://127.0.0.1/"});
        return fetched.standardOutput.value_or("");
    };
    // page() asks just once, so this fetch comes first and makes sure that the servers answer.
    EXPECT_EQ(space.fetchWhenServing("http://127.0.0.1/", {"-H", "Host: www.example.com"}), 200);
    // The three names reach the site by its own name, by its alias and by the wildcard
    // "*.example.org", which covers shop.example.org.
    for (const char* host : {"www.example.com", "example.com", "shop.example.org"})
        EXPECT_EQ(page(host), "www.example.com") << host;
    (void)CVRunTask((scratch.root() / fs::path(ProxyServer::controlToolPath).relative_path()).string(), {"stop"});
    (void)server.stop();
}

}  // namespace
}  // namespace corvane::web
