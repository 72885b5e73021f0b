#include "System/Certificates/OpenSslCertificates.h"
#include "Web/ApachePeer.h"
#include "Web/WebScratchRoot.h"

#include "Web/Engine/Alias.h"
#include "Web/Engine/NetworkAccess.h"
#include "Web/Engine/OptionsConfig.h"
#include "Web/Engine/Realm.h"
#include "Web/Engine/Redirect.h"
#include "Web/Engine/SSLConfig.h"
#include "Web/Engine/SSLIdentityManager.h"
#include "Web/Engine/WebApp.h"

#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/X509.h>

#include <gtest/gtest.h>

namespace corvane::web {
namespace {

using corvane::testing::WebScratchRoot;

constexpr const char* kModules[] = {
    "mpm_event",   "authz_core",    "authz_host", "authz_user", "authz_groupfile", "authn_core",  "authn_file",
    "auth_digest", "alias",         "proxy",      "proxy_http", "proxy_balancer",  "slotmem_shm", "lbmethod_byrequests",
    "ssl",         "socache_shmcb", "dav",        "include",
};

/// Every kind of directive that the records write, with ordinary values and with values that hold
/// blanks, quotes and backslashes, inside one site; Apache's own syntax check is the judge.
TEST(DirectivesOnApache, TheServerAcceptsEveryKindOfDirective) {
    CORVANE_REQUIRE_PEER(corvane::testing::apacheBinary(), "apache2 (package apache2-bin)");
    WebScratchRoot root;
    const std::string scratch = root.root().string();
    const std::string docs = scratch + "/docs";
    std::filesystem::create_directories(docs + "/odd \"name\" here");

    // A certificate as the product exports them.
    corvane::testing::OpenSslCertificates openssl;
    const std::string pem = openssl.selfSigned("web1", "/CN=web1");
    auto der = X509Certificate::importAll(*readFile(pem));
    const std::string legacyID = "web1." + hexString(sha1(der->front().der()));
    for (const char* suffix : {".cert.pem", ".chain.pem"})
        root.write(underRoot("/etc/certificates/" + legacyID + suffix), WebScratchRoot::read(pem));
    root.write(underRoot("/etc/certificates/" + legacyID + ".key.pem"), WebScratchRoot::read(openssl.keyPath()));
    SSLIdentityManager identities("", "");
    SSLConfig ssl(&identities);
    ssl.setRequiresSSL(true);
    ssl.setCertIDFromPathOrNewOrOldID(legacyID);
    ASSERT_FALSE(ssl.certID().empty());

    std::string site = "<VirtualHost 127.0.0.1:34580>\n\tServerName shop:8080\n";
    site += "\tDocumentRoot \"" + docs + "\"\n\t<Directory \"" + docs + "\">\n";
    site += OptionsConfig::fromArgs({"+Indexes", "+ExecCGI", "+Includes", "-MultiViews"}).reconstruct();
    site += "\t\tAllowOverride None\n";
    Realm documentRootRealm;
    documentRootRealm.folder = docs;
    documentRootRealm.isDocumentRootRealm = true;
    documentRootRealm.browseGroups = std::vector<std::string>{"staff", "web team", "quote\"group"};
    site += documentRootRealm.reconstruct() + "\t</Directory>\n";

    Realm odd;
    odd.folder = docs + "/odd \"name\" here";
    site += odd.reconstruct();

    for (const auto& [type, url, path] : {std::tuple<int, const char*, std::string>{0, "/icons", docs},
                                          {0, "/with blank", docs + "/odd \"name\" here"},
                                          {1, "^/docs/(.*)$", docs + "/$1"},
                                          {1, "^/back\\\\slash(.*)", docs + "/$1"}}) {
        Alias alias(type);
        alias.urlPathOrRegularExpression = url;
        alias.fileSystemPath = path;
        site += alias.reconstruct();
    }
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
    site += "\t<IfModule mod_mst.c>\n" + ssl.reconstructMST() + "\t</IfModule>\n";
    site += "</VirtualHost>\n";

    std::string main = "ServerRoot \"" + scratch + "\"\nPidFile \"" + scratch + "/httpd.pid\"\nErrorLog \"" + scratch +
                       "/error.log\"\nListen 127.0.0.1:34580\n";
    for (const char* module : kModules)
        main += std::string("LoadModule ") + module + "_module /usr/lib/apache2/modules/mod_" + module + ".so\n";
    main += "<AuthzProviderAlias all no-user denied>\n</AuthzProviderAlias>\n";
    main += "Include \"" + scratch + "/site.conf\"\n";
    root.write(scratch + "/httpd.conf", main);
    root.write(scratch + "/site.conf", site);

    const auto run = corvane::testing::runApache({"-t", "-f", scratch + "/httpd.conf", "-DWEBSERVICE_ON"});
    EXPECT_EQ(run.status, 0) << run.output << run.errors << "\n" << site;
}

}  // namespace
}  // namespace corvane::web
