/*
 * Hands the text of the directive records to a real Apache and lets its syntax check decide
 * whether it is valid. The first test joins the output of the records by hand into one
 * VirtualHost. The second fills a WebVHost that was read from a template file, lets it write
 * itself, and then reads and writes the result once more. Both use writeMainFile to load the
 * modules and include the site, and both put the certificate files under the scratch root before
 * an SSLConfig looks them up by legacy ID.
 */
#include "System/Certificates/OpenSslCertificates.h"
#include "Web/ApachePeer.h"
#include "Web/WebScratchRoot.h"

#include "Web/Engine/Alias.h"
#include "Web/Engine/NetworkAccess.h"
#include "Web/Engine/OptionsConfig.h"
#include "Web/Engine/Realm.h"
#include "Web/Engine/Redirect.h"
#include "Web/Engine/SSLConfig.h"
#include "Web/Engine/ConfigMetaData.h"
#include "Web/Engine/ConfiggerPlist.h"
#include "Web/Engine/SSLIdentityManager.h"
#include "Web/Engine/SSLIdentityManagerTesting.h"
#include "Web/Engine/WebApp.h"
#include "Web/Engine/WebAppController.h"
#include "Web/Engine/WebVHost.h"

#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/X509.h>

#include <gtest/gtest.h>

namespace corvane::web {
namespace {

using corvane::testing::WebScratchRoot;

// A directive is known to Apache only when its module is loaded, so a new kind of directive in the
// records may need its module here. mod_mst is not in the list, so Apache passes over the blocks
// marked <IfModule mod_mst.c>.
constexpr const char* kModules[] = {
    "mpm_event",   "authz_core",    "authz_host", "authz_user", "authz_groupfile", "authn_core",  "authn_file",
    "auth_digest", "alias",         "proxy",      "proxy_http", "proxy_balancer",  "slotmem_shm", "lbmethod_byrequests",
    "ssl",         "socache_shmcb", "dav",        "include",    "rewrite",         "dir",
};

/// A main file that loads the modules and includes `site`, in `scratch`; its path.
std::string writeMainFile(const WebScratchRoot& root, const std::string& scratch, const std::string& site) {
    std::string main = "ServerRoot \"" + scratch + "\"\nPidFile \"" + scratch + "/httpd.pid\"\nErrorLog \"" + scratch +
                       "/error.log\"\nListen 127.0.0.1:34580\n";
    // One name serves for both the module identifier and the file: "proxy" gives proxy_module and
    // mod_proxy.so.
    for (const char* module : kModules)
        main += std::string("LoadModule ") + module + "_module /usr/lib/apache2/modules/mod_" + module + ".so\n";
    // Realms write "Require no-user", which is not a provider that Apache brings along. This alias
    // defines it as "all denied", and it has to precede the Include because Apache looks the
    // provider up when it reaches the Require line.
    main += "<AuthzProviderAlias all no-user denied>\n</AuthzProviderAlias>\n";
    main += "Include \"" + site + "\"\n";
    return root.write(scratch + "/httpd.conf", main).string();
}

/// A certificate as the product exports them, under the root; its legacy ID.
std::string exportCertificate(const WebScratchRoot& root, corvane::testing::OpenSslCertificates& openssl) {
    const std::string pem = openssl.selfSigned("web1", "/CN=web1");
    auto der = X509Certificate::importAll(*readFile(pem));
    // The ID is the name, a dot and the SHA-1 of the certificate's DER form in hex. It is also the
    // stem of the file names written below. The certificate is self-signed, so the same PEM text
    // serves as its chain.
    const std::string legacyID = "web1." + hexString(sha1(der->front().der()));
    for (const char* suffix : {".cert.pem", ".chain.pem"})
        root.write(underRoot("/etc/certificates/" + legacyID + suffix), WebScratchRoot::read(pem));
    root.write(underRoot("/etc/certificates/" + legacyID + ".key.pem"), WebScratchRoot::read(openssl.keyPath()));
    return legacyID;
}

/// Every kind of directive that the records write, with ordinary values and with values that hold
/// blanks, quotes and backslashes, inside one site; Apache's own syntax check is the judge.
TEST(DirectivesOnApache, TheServerAcceptsEveryKindOfDirective) {
    CORVANE_REQUIRE_PEER(corvane::testing::apacheBinary(), "apache2 (package apache2-bin)");
    WebScratchRoot root;
    const std::string scratch = root.root().string();
    const std::string docs = scratch + "/docs";
    // The folder has blanks and quotes in its name and exists on disk; a realm and an alias below
    // both point to it.
    std::filesystem::create_directories(docs + "/odd \"name\" here");

    // A certificate as the product exports them.
    corvane::testing::OpenSslCertificates openssl;
    // The same steps as exportCertificate, written out here, so a change to the ID or the file
    // names has to be made in both places.
    const std::string pem = openssl.selfSigned("web1", "/CN=web1");
    auto der = X509Certificate::importAll(*readFile(pem));
    const std::string legacyID = "web1." + hexString(sha1(der->front().der()));
    for (const char* suffix : {".cert.pem", ".chain.pem"})
        root.write(underRoot("/etc/certificates/" + legacyID + suffix), WebScratchRoot::read(pem));
    root.write(underRoot("/etc/certificates/" + legacyID + ".key.pem"), WebScratchRoot::read(openssl.keyPath()));
    // Declared before `ssl`, which is given its address, so that it is destroyed after it.
    SSLIdentityManager identities("", "");
    SSLConfig ssl(&identities);
    ssl.setRequiresSSL(true);
    ssl.setCertIDFromPathOrNewOrOldID(legacyID);
    // An ID shows that the manager found the exported files; without one the SSL text added below
    // would hold no certificate to judge.
    ASSERT_FALSE(ssl.certID().empty());

    std::string site = "<VirtualHost 127.0.0.1:34580>\n\tServerName shop:8080\n";
    site += "\tDocumentRoot \"" + docs + "\"\n\t<Directory \"" + docs + "\">\n";
    site += OptionsConfig::fromArgs({"+Indexes", "+ExecCGI", "+Includes", "-MultiViews"}).reconstruct();
    site += "\t\tAllowOverride None\n";
    // Written between the Directory lines added by hand, since a document root realm brings none
    // of its own. Its groups cover a plain name, one with a blank and one with a quote.
    Realm documentRootRealm;
    documentRootRealm.folder = docs;
    documentRootRealm.isDocumentRootRealm = true;
    documentRootRealm.browseGroups = std::vector<std::string>{"staff", "web team", "quote\"group"};
    site += documentRootRealm.reconstruct() + "\t</Directory>\n";

    // An ordinary realm writes its own Directory block and therefore stands outside the one above.
    // It has no groups, so both of its Limit blocks hold "Require no-user".
    Realm odd;
    odd.folder = docs + "/odd \"name\" here";
    site += odd.reconstruct();

    // The first element is the match type. The last pattern holds two backslashes once C++ has
    // read the literal, which as a regular expression match a single one; both must survive the
    // quoting or the expression changes its meaning.
    for (const auto& [type, url, path] : {std::tuple<int, const char*, std::string>{0, "/icons", docs},
                                          {0, "/with blank", docs + "/odd \"name\" here"},
                                          {1, "^/docs/(.*)$", docs + "/$1"},
                                          {1, "^/back\\\\slash(.*)", docs + "/$1"}}) {
        Alias alias(type);
        alias.urlPathOrRegularExpression = url;
        alias.fileSystemPath = path;
        site += alias.reconstruct();
    }
    // The status may be a number, a word such as "permanent", or absent, in which case the
    // directive goes straight to the path. The blank in one target and the quotes in one path need
    // quoting to stay single arguments.
    for (const auto& [type, status, url, target] :
         {std::tuple<int, std::optional<std::string>, const char*, const char*>{0, "301", "/old", "https://shop/new"},
          {0, std::nullopt, "/plain", "/icons"},
          {1, "302", "^/r/(.*)", "https://shop/a b/$1"},
          {0, "permanent", "/quoted \"path\"", "https://shop/q"}}) {
        Redirect redirect(type);
        redirect.status = status;
        redirect.urlPathOrRegularExpression = url;
        redirect.destinationURL = target;
        site += redirect.reconstruct();
    }
    site += NetworkAccess{"/private", std::vector<std::string>{"10.0.0.0/8", "192.168.1.7", "fe80::/10"}}.reconstruct();
    site += NetworkAccess{"/a \"b\"", std::vector<std::string>{"127.0.0.2"}}.reconstruct();

    WebApp app;
    app.name = "com.example.app";
    // One proxy for each shape that Proxy writes: /x without URLs is an exclusion, /app is written
    // directly, /auth goes through a balancer despite its single URL, and /app/b has a balancer
    // with two members.
    const Dictionary definition{
        {"proxies", Dictionary{{"/x", Dictionary{{"path", "/x"}, {"urls", Array{}}}},
                               {"/app", Dictionary{{"path", "/app"}, {"urls", Array{"http://localhost:8008/"}}}},
                               {"/auth", Dictionary{{"path", "/auth"}, {"urls", Array{"http://localhost:8009/"}}}},
                               {"/app/b", Dictionary{{"path", "/app/b"},
                                                     {"urls", Array{"http://localhost:1/", "http://localhost:2/"}}}}}}};
    app.setSettings(&definition);
    std::set<std::string> includes, exclusions;
    site += app.reconstruct(&ssl, includes, exclusions);

    site += "\tSSLEngine On\n" + ssl.reconstruct();
    // Since that module is not loaded, Apache skips the directives in this block and its verdict
    // says nothing about them.
    site += "\t<IfModule mod_mst.c>\n" + ssl.reconstructMST() + "\t</IfModule>\n";
    site += "</VirtualHost>\n";

    root.write(scratch + "/site.conf", site);
    // -t stops after the syntax check. Defining WEBSERVICE_ON makes Apache skip the realms'
    // <IfDefine !WEBSERVICE_ON> parts, the state in which the sites are meant to answer.
    const auto run = corvane::testing::runApache(
        {"-t", "-f", writeMainFile(root, scratch, scratch + "/site.conf"), "-DWEBSERVICE_ON"});
    EXPECT_EQ(run.status, 0) << run.output << run.errors << "\n" << site;
}

/// A site written from a model that holds every kind of directive, over the lines of the site
/// template: Apache accepts the file, and reading and writing it again changes nothing.
TEST(DirectivesOnApache, TheServerAcceptsARegeneratedSite) {
    CORVANE_REQUIRE_PEER(corvane::testing::apacheBinary(), "apache2 (package apache2-bin)");
    WebScratchRoot root;
    const std::string scratch = root.root().string();
    // Installed before the site is read, because this test hands the site's SSLConfig no manager
    // of its own, as the first test does.
    setSharedSSLIdentityManagerForTesting(std::make_unique<SSLIdentityManager>("", ""));
    // Written before ConfiggerPlist::open(), so that the setting which turns web app preflights
    // off is already on disk by then.
    root.write(root.configDirectory() / "WebConfigProperties.plist",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>WebConfig</key>"
               "<dict><key>WebAppPreflightsEnabled</key><false/></dict></dict></plist>\n");
    ConfiggerPlist::open();
    ConfigMetaData::defaultConfig(true)->setDataLocation(scratch + "/Data");
    corvane::testing::OpenSslCertificates openssl;
    const std::string legacyID = exportCertificate(root, openssl);

    // The site template as the product has it.
    const std::string sitePath = (root.configDirectory() / "sites/0000_127.0.0.1_8443_shop.conf").string();
    root.write(sitePath,
               "<VirtualHost 127.0.0.1:34580>\n\tServerName template\n\tDocumentRoot \"/tmp\"\n"
               "\tDirectoryIndex index.html\n\tCustomLog \"" +
                   scratch +
                   "/access_log\" combined\n"
                   "\tErrorLog \"" +
                   scratch +
                   "/error_log\"\n\t<IfModule mod_ssl.c>\n\t\tSSLEngine Off\n"
                   "\t\tSSLProtocol -all +TLSv1.2\n\t\tSSLProxyEngine On\n\t\tSSLProxyProtocol -all +TLSv1.2\n"
                   "\t</IfModule>\n\t<IfModule mod_mst.c>\n\t\tMSTProxyProtocolRange TLSv1.2 TLSv1.2\n\t</IfModule>\n"
                   "\t<Directory \"/tmp\">\n\t\tOptions FollowSymLinks MultiViews\n\t\tAllowOverride None\n"
                   "\t</Directory>\n</VirtualHost>\n");
    const auto opened = WebVHost::readFile(sitePath);
    ASSERT_TRUE(opened.site);
    // A reference to the object that `opened` holds, so `opened` has to stay in scope for the rest
    // of the test.
    WebVHost& site = *opened.site;
    site.serverAddress = "127.0.0.1";
    site.port = "8443";
    site.serverName = "shop";
    site.serverAliases = {"www.shop", "shop.example"};
    // Lies under the data location set above and does not exist yet: no line before write()
    // creates it, which is what the directory check afterwards relies on.
    const std::string docs = scratch + "/Data/Sites/my \"shop\"";
    site.documentRoot = docs;
    site.directoryIndexes = {"index.html", "my page.html"};
    site.optionsConfig = OptionsConfig::fromArgs({"+Indexes", "+ExecCGI", "+Includes"});
    site.override = "All";
    site.errorDocuments = {{"404", "/not found.html"}, {"500", "/oops.html"}};
    site.fullSiteRedirectToOtherSite = "https://other.example/";
    Alias alias;
    alias.urlPathOrRegularExpression = "/icons";
    alias.fileSystemPath = docs;
    Alias aliasMatch(1);
    aliasMatch.urlPathOrRegularExpression = "^/docs/(.*)$";
    aliasMatch.fileSystemPath = docs + "/$1";
    site.aliases = {alias, aliasMatch};
    Redirect redirect;
    redirect.status = "301";
    redirect.urlPathOrRegularExpression = "/old";
    redirect.destinationURL = "https://shop/new";
    Redirect redirectMatch(1);
    redirectMatch.urlPathOrRegularExpression = "^/r/(.*)";
    redirectMatch.destinationURL = "https://shop/$1";
    site.redirects = {redirect, redirectMatch};
    site.networkAccesses = {NetworkAccess{"/private", std::vector<std::string>{"10.0.0.0/8", "fe80::/10"}}};
    Realm rootRealm;
    rootRealm.folder = docs;
    rootRealm.browseGroups = std::vector<std::string>{"staff", "web team"};
    Realm teamRealm;
    teamRealm.folder = docs + "/team";
    // The map is keyed by folder, so each key must equal the folder of its realm. The first is the
    // document root itself, the second a folder inside it.
    site.realms = {{rootRealm.folder, rootRealm}, {teamRealm.folder, teamRealm}};
    site.sslConfig.setCertIDFromPathOrNewOrOldID(legacyID);
    site.sslConfig.setRequiresSSL(true);
    ASSERT_FALSE(site.sslConfig.certID().empty());

    // Apache refuses an Include of a plain file name that does not exist, so the file which the
    // web app includes has to be on disk before the check.
    root.write(scratch + "/webapp.conf", "AddDefaultCharset utf-8\n");
    const Dictionary definition{
        {"name", "com.example.webapp.notes"},
        {"includeFiles", Array{scratch + "/webapp.conf"}},
        {"proxies", Dictionary{{"/x", Dictionary{{"path", "/x"}, {"urls", Array{}}}},
                               {"/app", Dictionary{{"path", "/app"}, {"urls", Array{"http://localhost:8008/"}}}},
                               {"/auth", Dictionary{{"path", "/auth"}, {"urls", Array{"http://localhost:8009/"}}}},
                               {"/app/b", Dictionary{{"path", "/app/b"},
                                                     {"urls", Array{"http://localhost:1/", "http://localhost:2/"}}}}}}};
    const auto plist = writePropertyList(Value(definition), PropertyListFormat::Xml);
    root.write(WebAppController::definitionDirectory() / "com.example.webapp.notes.plist",
               std::string(plist->begin(), plist->end()));
    // Asked for after the definition has been written to the definition directory, so that the web
    // app can be found there by name.
    const auto controller = WebAppController::defaultController(true);
    const auto app = controller->webAppWithName("com.example.webapp.notes");
    ASSERT_TRUE(app);
    app->requiredByWebAppNames = {app->name};
    // The same web app goes into the controller's list and into the site's own; `again` below is
    // given it too.
    controller->webApps().addUnique(app);
    site.webApps.addUnique(app);

    site.write();
    const std::string written = WebScratchRoot::read(sitePath);
    EXPECT_TRUE(std::filesystem::is_directory(docs));  // made and filled by the write
    // The template says SSLEngine Off and has no proxy, rewrite or certificate lines, so these
    // pieces can only come from the model. They are EXPECT checks, so one run reports all that are
    // missing.
    for (const char* expected : {"\tSSLEngine On\n", "\t\tSSLCertificateFile ", "ProxyPass /app http://localhost:8008/",
                                 "BalancerMember ", "\tRewriteRule .* https://other.example/%{REQUEST_URI} [R]\n",
                                 "Include ", "\tServerName shop:8443\n", "<VirtualHost 127.0.0.1:8443>"})
        EXPECT_NE(written.find(expected), std::string::npos) << expected << "\n" << written;

    // The site uses port 8443 while the main file listens on 34580. The two need not agree,
    // because -t ends before any port is opened.
    const auto run =
        corvane::testing::runApache({"-t", "-f", writeMainFile(root, scratch, sitePath), "-DWEBSERVICE_ON"});
    EXPECT_EQ(run.status, 0) << run.output << run.errors << "\n" << written;

    // Read again, with the realms and web apps that the metadata keeps, and written again: the same text.
    const auto again = WebVHost::readFile(sitePath);
    ASSERT_TRUE(again.site);
    again.site->realms = site.realms;
    again.site->webApps.addUnique(app);
    again.site->write();
    // Exact equality shows that nothing piles up from one write to the next: a line repeated,
    // moved or added at the end would appear here.
    EXPECT_EQ(WebScratchRoot::read(sitePath), written);
}

}  // namespace
}  // namespace corvane::web
