/*
 * Tests the way back from the site model to the site file: regenerating the text, checking it,
 * moving the file and recording its metadata entry. Reconstruction walks the lines already in the
 * file and puts the model's values at their places, so a test usually reads a file, changes the
 * model and then compares the text. Many tests read or regenerate the result a second time,
 * because a written file has to be a stable input for the next pass. The properties, the web app
 * controller and the metadata are shared by the whole process, and the fixture renews them before
 * each test.
 */
#include "Web/RaisedConfigException.h"
#include "Web/WebScratchRoot.h"

#include "Web/Engine/ConfigMetaData.h"
#include "Web/Engine/ConfiggerPlist.h"
#include "Web/Engine/SSLIdentityManagerTesting.h"
#include "Web/Engine/WebAppController.h"
#include "Web/Engine/WebVHost.h"

#include <CorvaneFoundation/Platform/Exception.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace corvane::web {
namespace {

namespace fs = std::filesystem;
using corvane::testing::raised;
using corvane::testing::WebScratchRoot;

/// A site file with a place for every family of directives, as the site template has them.
constexpr std::string_view kTemplate =
    "<VirtualHost 127.0.0.1:34580>\n"
    "\tServerName template\n"
    "\tSSLEngine Off\n"
    "\tSSLProxyProtocol all\n"
    "\tMSTProxyProtocolRange TLSv1.2 TLSv1.2\n"
    "</VirtualHost>\n";

class WebVHostWriteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setSharedSSLIdentityManagerForTesting(std::make_unique<SSLIdentityManager>(
            "SHA-256:beef:\"shared\"", "shared.1111111111111111111111111111111111111111"));
    }

    // The properties file has to exist before it is opened. Populating document roots is switched
    // off, as the sites here name folders such as "/srv/my shop" that lie outside the scratch
    // tree. The controller and the metadata are then renewed, so nothing registered by one test
    // reaches the next.
    void SetUp() override {
        scratch.write(scratch.configDirectory() / "WebConfigProperties.plist",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>WebConfig</key>"
                      "<dict><key>InsureDocumentRootIsPopulated</key><false/></dict></dict></plist>\n");
        ConfiggerPlist::open();
        WebAppController::defaultController(true);
        ConfigMetaData::defaultConfig(true);
    }

    // The default file name matches a site called shop on every address at port 34580, so a site
    // given that name is written back to the same path.
    std::shared_ptr<WebVHost> site(std::string_view text, const std::string& name = "0000_any_34580_shop.conf") {
        path = scratch.write(scratch.configDirectory() / "sites" / name, text).string();
        opened = WebVHost::readFile(path);
        return opened.site;
    }

    // Builds the path that writing is expected to choose for an identity text such as
    // any_34580_shop.
    fs::path sitePath(const std::string& vhid) const {
        return scratch.configDirectory() / "sites" / ("0000_" + vhid + ".conf");
    }

    WebScratchRoot scratch;
    std::string path;
    WebVHost::SiteFile opened;
};

// Covers the whole regeneration at once: lines that are replaced, lines kept as they are, lines
// dropped, and lines added because the file had no place for them.
TEST_F(WebVHostWriteTest, RegeneratesTheFileFromTheModelAtThePlacesOfItsLines) {
    // Several lines are here to vanish: the comment before the block, the empty line, the
    // commented Alias, the second Include of the same file, the httpd_wsgi.conf Include, the
    // Include without a path, the ProxyPass with "!" and the second Directory block. The commented
    // Header line, by contrast, is kept.
    const auto vhost = site(
        "# The shop\n"
        "<VirtualHost 127.0.0.1:34580>\n"
        "\tServerName template\n"
        "\tServerAlias old.example\n"
        "\tDocumentRoot \"/old\"\n"
        "\n"
        "\tDirectoryIndex index.html\n"
        "\tHeader   set X-Frame-Options DENY\n"
        "\t#Alias /gone /x\n"
        "\t#Header unset Server\n"
        "\tRewriteEngine On\n"
        "\tInclude /etc/apache2/shared.conf\n"
        "\tInclude \"/etc/apache2/shared.conf\"\n"
        "\tInclude /etc/apache2/httpd_wsgi.conf\n"
        "\tInclude\n"
        "\tProxyPass /skip !\n"
        "\tProxyPass /other http://elsewhere.example/\n"
        "\tProxyPass /app http://localhost:8008/\n"
        "\tErrorDocument 404 /missing.html\n"
        "\tCustomLog \"/var/log/access_log\" combined\n"
        "\tErrorLog /var/log/error_log\n"
        "\t<IfModule mod_ssl.c>\n"
        "\t\tSSLEngine On\n\t\tSSLProtocol all\n\t\tSSLProxyProtocol all\n"
        "\t</IfModule>\n"
        "\t<IfModule mod_mst.c>\n\t\tMSTProxyProtocolRange TLSv1.2 TLSv1.2\n\t</IfModule>\n"
        "\t<Directory \"/old\">\n\t\tOptions FollowSymLinks\n\t\tAllowOverride All\n\t</Directory>\n"
        "\t<Directory \"/old/second\">\n\t\tRequire all granted\n\t</Directory>\n"
        "</VirtualHost>\n");
    ASSERT_TRUE(vhost);
    vhost->serverName = "shop";
    // The second alias holds a space, so it has to come out in quotes while the first does not.
    vhost->serverAliases = {"www.shop", "shop two"};
    vhost->documentRoot = "/srv/my shop";
    vhost->directoryIndexes = {"index.html", "my page.html"};
    vhost->errorDocuments = {{"404", "/not found.html"}};
    vhost->customLogPath = "/var/log/shop access";
    vhost->override.reset();  // neither the file nor the settings give one: None
    vhost->dav.reset();
    Alias alias;
    alias.urlPathOrRegularExpression = "/icons";
    alias.fileSystemPath = "/srv/icons";
    vhost->aliases = {alias};
    Redirect redirect;
    redirect.status = "301";
    redirect.urlPathOrRegularExpression = "/old";
    redirect.destinationURL = "https://shop/new";
    vhost->redirects = {redirect};
    vhost->networkAccesses = {NetworkAccess{"/private", std::vector<std::string>{"10.0.0.0/8"}}};
    Realm rootRealm;
    rootRealm.folder = "/srv/my shop";
    rootRealm.browseGroups = std::vector<std::string>{"staff"};
    Realm privateRealm;
    privateRealm.folder = "/srv/private";
    // The map stores copies, so what reconstruction changes in them does not show in the local
    // realms. The first realm's folder equals the document root, which makes it part of the
    // Directory block.
    vhost->realms = {{rootRealm.folder, rootRealm}, {"/srv/private", privateRealm}};
    vhost->fullSiteRedirectToOtherSite = "https://other.example/";

    auto app = std::make_shared<WebApp>();
    app->name = "com.example.webapp.shop";
    // The proxy for /app also stands in the file. The app's lines replace it, so the expected text
    // has it once, together with its ProxyPassReverse line.
    const Dictionary definition{
        {"proxies", Dictionary{{"/app", Dictionary{{"path", "/app"}, {"urls", Array{"http://localhost:8008/"}}}}}},
        {"includeFiles", Array{"/etc/apache2/shop app.conf"}}};
    app->setSettings(&definition);
    app->requiredByWebAppNames = {app->name};
    // The app is registered with the shared controller as well as with the site.
    WebAppController::defaultController()->webApps().addUnique(app);
    vhost->webApps.addUnique(app);

    // Reconstruction sets this mark on the realm in the site's map. The local copy needs it too,
    // so that its text below is the one for a document root realm.
    rootRealm.isDocumentRootRealm = true;
    // The web app's lines come before the file's own Include and ProxyPass lines. The aliases,
    // redirects and network accesses have no line of their own to replace, so they go just before
    // the closing tag. The ErrorLog line stays because the model's value was not changed.
    const std::string expected =
        "<VirtualHost 127.0.0.1:34580>\n"
        "\tServerName http://shop:80\n"
        "\tServerAlias www.shop \"shop two\"\n"
        "\tDocumentRoot \"/srv/my shop\"\n"
        "\tDirectoryIndex index.html \"my page.html\"\n"
        "\tHeader set X-Frame-Options DENY\n"
        "\t#Header unset Server\n"
        "\tRewriteEngine On\n"
        "\tRewriteCond %{HTTP_HOST} !(^localhost|^127.0.0.1|^::1)\n"
        "\tRewriteCond %{REQUEST_URI} !^/ferrow/ [NC]\n"
        "\tRewriteRule .* https://other.example/%{REQUEST_URI} [R]\n"
        "\tProxyPass /app http://localhost:8008/\n"
        "\tProxyPassReverse /app http://localhost:8008/\n"
        "\tInclude \"/etc/apache2/shop app.conf\"\n"
        "\tInclude /etc/apache2/shared.conf\n"
        "\tProxyPass /other http://elsewhere.example/\n"
        "\tErrorDocument 404 \"/not found.html\"\n"
        "\tCustomLog \"/var/log/shop access\" combined\n"
        "\tErrorLog /var/log/error_log\n"
        "\t<IfModule mod_ssl.c>\n"
        "\t\tSSLEngine Off\n\t\tSSLProtocol -all +TLSv1.2\n\t\tSSLProxyProtocol -all +TLSv1.2\n"
        "\t</IfModule>\n"
        "\t<IfModule mod_mst.c>\n\t\tMSTProxyProtocolRange TLSv1.2 TLSv1.2\n\t</IfModule>\n"
        "\t<Directory \"/srv/my shop\">\n"
        "\t\tOptions  -Indexes -ExecCGI -Includes +MultiViews\n"
        "\t\tAllowOverride None\n"
        "\t\t<IfModule mod_dav.c>\n\t\t\tDAV Off\n\t\t</IfModule>\n"
        "\t\t<IfDefine !WEBSERVICE_ON>\n\t\t\tRequire all denied\n"
        "\t\t\tErrorDocument 403 /customerror/websitesoff403.html\n\t\t</IfDefine>\n" +
        rootRealm.reconstruct() + "\t</Directory>\n" + privateRealm.reconstruct() +
        "\tAlias /icons \"/srv/icons\"\n"
        "\tRedirect 301 /old https://shop/new\n"
        "\t<LocationMatch \"^/private/?\">\n\t\tRequire ip 10.0.0.0/8\n\t\tRequire local\n\t</LocationMatch>\n"
        "</VirtualHost>\n";
    EXPECT_EQ(vhost->reconstruct(), expected);
    EXPECT_TRUE(vhost->fullSiteRedirectsDone);
    // The mark follows from comparing each realm's folder with the document root: "/srv/my shop"
    // matches and /srv/private does not.
    EXPECT_TRUE(vhost->realms.at("/srv/my shop").isDocumentRootRealm);
    EXPECT_FALSE(vhost->realms.at("/srv/private").isDocumentRootRealm);
    // The second pass over the rewritten lines gives the same text.
    EXPECT_EQ(vhost->reconstruct(), expected);
}

// The written listening address, server name and TLS engine state depend on the port, the name and
// whether there is a certificate, so each row gives the inputs and then the three expected texts.
TEST_F(WebVHostWriteTest, ListenNameAndTLSFollowTheKindOfSite) {
    struct Case {
        bool isDefault;
        std::string address, port, name;
        bool requiresSSL;
        std::string virtualHost, serverName, engine;
        bool certificates;  ///< just before the SSLProxyProtocol line
        // Defaults to true so that a row spells it out only where a site asks for TLS without
        // having a certificate.
        bool withCertificate = true;
    };
    const Case cases[] = {
        {true, "127.0.0.1", "34543", "*", true, "127.0.0.1:34543", "default", "Off", true},
        {false, "*", "34543", "shop", true, "127.0.0.1:34543", "https://shop:443", "Off", true},
        {false, "fe80::1", "8443", "shop", true, "[fe80::1]:8443", "shop:8443", "On", true},
        {false, "*", "34580", "*", false, "127.0.0.1:34580", "default", "Off", false},
        // A plain custom site keeps no certificate lines: they would read back as TLS switched on.
        {false, "10.0.0.1", "8080", "shop", false, "10.0.0.1:8080", "shop:8080", "Off", false},
        // Without a certificate to serve, TLS stays off: Apache would refuse the whole configuration.
        {false, "10.0.0.1", "8443", "shop", true, "10.0.0.1:8443", "shop:8443", "Off", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.virtualHost + " " + c.name);
        // The file starts with an old certificate line, which must disappear in every row, also in
        // those that write no certificate.
        const auto vhost = site(
            "<VirtualHost 127.0.0.1:34580>\n\tServerName template\n\tSSLEngine Off\n"
            "\tSSLCertificateFile /etc/certificates/old.cert.pem\n\tSSLProxyProtocol all\n"
            "\tMSTProxyProtocolRange TLSv1.2 TLSv1.2\n</VirtualHost>\n");
        vhost->isDefaultSite = c.isDefault;
        vhost->serverAddress = c.address;
        vhost->port = c.port;
        vhost->serverName = c.name;
        if (c.withCertificate) vhost->sslConfig.setCertIDFromPathOrNewOrOldID("default");
        vhost->sslConfig.setRequiresSSL(c.requiresSSL);
        const std::string certificates = vhost->sslConfig.reconstruct();
        // Guards the search below: if the certificate lines were unexpectedly empty, looking for
        // them would succeed without proving anything.
        ASSERT_EQ(certificates.empty(), !c.withCertificate);
        const std::string text = vhost->reconstruct();

        EXPECT_TRUE(text.starts_with("<VirtualHost " + c.virtualHost + ">\n\tServerName " + c.serverName + "\n"))
            << text;
        const std::string engine = "\tSSLEngine " + c.engine + "\n";
        EXPECT_NE(text.find(engine), std::string::npos) << text;
        EXPECT_EQ(text.find("old.cert.pem"), std::string::npos) << text;
        const std::string proxyProtocol = "\tSSLProxyProtocol -all +TLSv1.2\n";
        // The three parts are searched for as one text, so the certificate lines must sit exactly
        // between the engine and the proxy protocol line, and where none are expected nothing may
        // stand between those two.
        EXPECT_NE(text.find(engine + (c.certificates ? certificates : "") + proxyProtocol), std::string::npos) << text;
        // The MST lines have to come directly before the MSTProxyProtocolRange line, which marks
        // their place in the file.
        EXPECT_NE(text.find(vhost->sslConfig.reconstructMST() + "\tMSTProxyProtocolRange"), std::string::npos);
    }
}

// Every failure has to happen before anything changes: the file keeps its text and no metadata
// entry is recorded.
TEST_F(WebVHostWriteTest, ASiteThatCannotBeRegeneratedIsNotWritten) {
    struct Case {
        std::string text;
        std::function<void(WebVHost&)> change;
        std::string reason;  ///< its start
    };
    // For rows whose fault lies in the file's text; the site keeps the valid name that the loop
    // gives it.
    const auto named = [](WebVHost&) {};
    // The first two rows each lack the line that marks a place for directives, and the third lacks
    // the closing tag. The others start from a complete file and spoil one value: a name that is
    // empty, holds a path or holds a port, a port that is two numbers, an address that would close
    // the tag and open another block, and an address with the underscore that separates the parts
    // of the file name.
    const Case cases[] = {
        {"<VirtualHost 127.0.0.1:34580>\n\tServerName a\n\tSSLProxyProtocol all\n</VirtualHost>\n", named,
         "No place to put MST directives, vhost shop"},
        {"<VirtualHost 127.0.0.1:34580>\n\tServerName a\n\tMSTProxyProtocolRange a b\n</VirtualHost>\n", named,
         "No place to put SSL directives, vhost shop"},
        {"<VirtualHost 127.0.0.1:34580>\n\tSSLProxyProtocol all\n\tMSTProxyProtocolRange a b\n", named,
         "No place to put proxies, vhost shop"},
        {std::string(kTemplate), [](WebVHost& s) { s.serverName = ""; }, "The site with address"},
        {std::string(kTemplate), [](WebVHost& s) { s.serverName = "../../../etc"; }, "The site with address"},
        {std::string(kTemplate), [](WebVHost& s) { s.serverName = "a:99"; }, "The site with address"},
        {std::string(kTemplate), [](WebVHost& s) { s.port = "80 443"; }, "The site with address"},
        {std::string(kTemplate), [](WebVHost& s) { s.serverAddress = "1.2.3.4>\n<Directory /"; },
         "The site with address"},
        {std::string(kTemplate), [](WebVHost& s) { s.serverAddress = "a_b"; }, "The site with address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Renewed for each row, so that the check for no new entries concerns this row alone.
        ConfigMetaData::defaultConfig(true);
        const auto vhost = site(c.text);
        vhost->serverName = "shop";
        // Runs after the valid name is set, so a row can overwrite it, with an empty name for
        // example.
        c.change(*vhost);
        // Only the start of the message is compared, as the rest depends on the site's values.
        EXPECT_TRUE(raised([&] { vhost->write(); }).starts_with(c.reason));
        EXPECT_EQ(WebScratchRoot::read(path), c.text);
        EXPECT_TRUE(ConfigMetaData::defaultConfig()->newSites().empty());
        std::error_code ignored;
        fs::remove(path, ignored);
    }
}

TEST_F(WebVHostWriteTest, WritingMovesTheFileToItsNameAndRecordsTheMetadataEntry) {
    // The file already has the name that this default secure site gets, so writing leaves it at
    // the same path.
    const auto vhost = site(kTemplate, "0000_127.0.0.1_34543_.conf");
    vhost->isDefaultSite = true;
    vhost->port = "34543";
    vhost->serverName = "*";
    vhost->sslConfig.setCertIDFromPathOrNewOrOldID("default");
    vhost->sslConfig.setRequiresSSL(true);
    vhost->serverAliases = {"secure.example"};
    vhost->write();
    EXPECT_NE(WebScratchRoot::read(path).find("ServerName default"), std::string::npos);

    // The certificate part of the entry. The name "*" is recorded as an empty ServerName, and both
    // identifiers are those of the shared identity.
    const Dictionary certificate{
        {"Port", "34543"},
        {"SSLCertificateKeyFile", vhost->sslConfig.keyFilePath()},
        {"sslCertificateIdentifier", "shared.1111111111111111111111111111111111111111"},
        {"mstCertificateIdentifier", "SHA-256:beef:\"shared\""},
        {"ServerName", ""},
        {"enabled", true},
    };
    // The same certificate is recorded again for the public port, with nothing but the port
    // changed.
    Dictionary proxyCertificate = certificate;
    proxyCertificate.insert_or_assign("Port", "443");
    // A secure default site makes two entries in this order: its own, with apps, realms and
    // aliases, and one under *:443_ that holds just the certificate.
    const Array expected{
        Dictionary{{"_id_", "127.0.0.1:34543_"},
                   {"webApps", Array{}},
                   {"Realms", Array{}},
                   {"SSLPassPhrase", certificate},
                   {"ServerAliases", Array{"secure.example"}}},
        Dictionary{{"_id_", "*:443_"}, {"SSLPassPhrase", proxyCertificate}},
    };
    EXPECT_EQ(Value(ConfigMetaData::defaultConfig()->newSites()), Value(expected));

    // A new name moves the file; it never lands on the file of another site.
    ConfigMetaData::defaultConfig(true);
    // The site is read from the file for shop; changing its name changes the path that writing
    // must use.
    const auto shop = site(kTemplate, "0000_any_34580_shop.conf");
    shop->serverName = "shop2";
    shop->write();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_NE(WebScratchRoot::read(sitePath("any_34580_shop2")).find("ServerName http://shop2:80"), std::string::npos);
    // The target for shop3 is taken by another site's file, so writing has to raise an error and
    // leave that file's text as it was.
    const auto other = scratch.write(sitePath("any_34580_shop3"), "<VirtualHost 127.0.0.1:34580>\n</VirtualHost>\n");
    shop->serverName = "shop3";
    EXPECT_NE(raised([&] { shop->write(); }), "");
    EXPECT_EQ(WebScratchRoot::read(other), "<VirtualHost 127.0.0.1:34580>\n</VirtualHost>\n");
    // The refused write must not add an entry; the one that remains comes from the successful
    // write as shop2. Being a plain site, it has no second entry for port 443.
    EXPECT_EQ(ConfigMetaData::defaultConfig()->newSites().size(), 1U);
    const auto* entry = ConfigMetaData::defaultConfig()->newSites().front().dictionary();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->at("_id_"), Value("*:34580_shop2"));
    // The certificate part is there for a site without TLS too, but with an empty key path.
    EXPECT_EQ(*entry->at("SSLPassPhrase").find("SSLCertificateKeyFile"), Value(""));
}

// Values with quotes, backslashes, line breaks and control characters go through writing and
// reading. What can be escaped comes back equal; line breaks and control characters cannot stay
// and are replaced or removed.
TEST_F(WebVHostWriteTest, ValuesReadBackUnchangedAndCannotStartDirectives) {
    // The file holds a line for each family of directives, so each value set below has a place to
    // be written to.
    const auto vhost = site(
        "<VirtualHost 127.0.0.1:34580>\n\tServerName t\n\tServerAlias a\n\tDocumentRoot /a\n\tDirectoryIndex i\n"
        "\tCustomLog /a combined\n\tErrorLog /a\n\tErrorDocument 404 /a\n\tSSLProxyProtocol all\n"
        "\tMSTProxyProtocolRange a b\n\t<Directory /a>\n\t\tAllowOverride None\n\t</Directory>\n</VirtualHost>\n");
    vhost->serverName = "shop";
    // The final backslash is the awkward part: written unescaped, it would escape the closing
    // quote of the argument.
    vhost->documentRoot = "/srv/a \"b\" c\\";
    // The quote tries to end the argument and the line break to start an Include line. The break
    // becomes a space, so the text stays inside the quoted path.
    vhost->customLogPath = "/var/log/a b\"\n\tInclude /etc/shadow";
    vhost->errorLogPath = "/var/log/\"quoted\" error";
    vhost->directoryIndexes = {"my page.html", "\"q\".html"};
    // The last alias equals "c" once its control character is removed, so two aliases are expected
    // back, not three.
    vhost->serverAliases = {"a b", "c", "c\x01"};
    // An octal escape takes at most three digits, so the second key is the control character 1
    // followed by "500". It is expected back as plain 500.
    vhost->errorDocuments = {{"404", "/not \"found\".html"}, {"\001500", "/busy.html"}};
    vhost->override = "All\n\tInclude /etc/shadow";
    vhost->write();

    const auto again = WebVHost::readFile(sitePath("any_34580_shop").string());
    ASSERT_TRUE(again.site);
    // No Include may have become a directive of its own; the file's text is printed if one did.
    EXPECT_TRUE(again.file->includePaths().empty()) << again.file->fileContents();
    const WebVHost& read = *again.site;
    EXPECT_EQ(read.documentRoot, vhost->documentRoot);
    EXPECT_EQ(read.customLogPath, "/var/log/a b\" Include /etc/shadow");
    EXPECT_EQ(read.errorLogPath, vhost->errorLogPath);
    EXPECT_EQ(read.directoryIndexes, vhost->directoryIndexes);
    EXPECT_EQ(read.errorDocuments,
              (std::map<std::string, std::string>{{"404", "/not \"found\".html"}, {"500", "/busy.html"}}));
    // Compared as sets, because the order of the aliases does not matter here.
    EXPECT_EQ(std::set<std::string>(read.serverAliases.begin(), read.serverAliases.end()),
              (std::set<std::string>{"a b", "c"}));
    EXPECT_EQ(read.override, "All Include /etc/shadow");
    // Regenerating what was written changes nothing.
    EXPECT_EQ(again.site->reconstruct(), again.file->fileContents());
}

// A directive without arguments is not dropped but turned into a comment, and the comment has to
// survive later passes without being marked a second time.
TEST_F(WebVHostWriteTest, ALineWithoutArgumentsIsKeptCommentedOutThroughEveryRegeneration) {
    // In the second and third rows the quotes make the whole line one word, so there is a name but
    // no argument. The fourth has an opening quote that is never closed and comes out quoted and
    // escaped; the fifth gets quotes around its # character. The indentation of the line is kept,
    // so the fourth has none.
    const struct {
        std::string line, written;
    } cases[] = {
        {"\tHeader", "\t#Header (Commented out because no args)\n"},
        {"\t'Header  x'", "\t#'Header  x' (Commented out because no args)\n"},
        {"\t\"RewriteEngine\"", "\t#\"RewriteEngine\" (Commented out because no args)\n"},
        {"\"Header x>", "#\"\\\"Header x>\" (Commented out because no args)\n"},
        {"\tHeader#", "\t#\"Header#\" (Commented out because no args)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = "<VirtualHost 127.0.0.1:34580>\n\tServerName t\n" + c.line +
                                 "\n\tSSLProxyProtocol all\n\tMSTProxyProtocolRange a b\n</VirtualHost>\n";
        const std::string regenerated = site(text)->reconstruct();
        // The leading newline ties the match to the start of a line, so the indentation is
        // compared as well.
        EXPECT_NE(regenerated.find("\n" + c.written), std::string::npos) << regenerated;
        EXPECT_EQ(site(regenerated)->reconstruct(), regenerated);
    }
}

TEST_F(WebVHostWriteTest, AnEmptiedIndexListReadsBackEmptyAndCanBeSetAgain) {
    // The commented index line comes before the active one. It must not survive as a setting or as
    // text, whichever of the two lines is used as the place for the list.
    const auto vhost = site(
        "<VirtualHost 127.0.0.1:34580>\n\tServerName t\n\t#DirectoryIndex old.html\n\tDirectoryIndex index.html\n"
        "\tSSLProxyProtocol all\n\tMSTProxyProtocolRange a b\n</VirtualHost>\n");
    vhost->serverName = "shop";
    vhost->directoryIndexes.clear();
    vhost->write();
    // The site's name fits the default file name, so writing did not move the file and path still
    // leads to it.
    auto again = WebVHost::readFile(path);
    EXPECT_TRUE(again.site->directoryIndexes.empty());
    EXPECT_EQ(again.file->fileContents().find("old.html"), std::string::npos);

    // The list is set on the site as read back, which shows that the emptied file still has a
    // place for a DirectoryIndex line.
    again.site->directoryIndexes = {"home.html"};
    again.site->write();
    again = WebVHost::readFile(path);
    EXPECT_EQ(again.site->directoryIndexes, std::vector<std::string>{"home.html"});
    EXPECT_NE(again.file->fileContents().find("\tDirectoryIndex home.html\n"), std::string::npos);
}

// The redirect to TLS is switched on by a property and concerns the plain default site. Paths of
// web apps that work on plain sites alone must be exempt, or they could not be reached.
TEST_F(WebVHostWriteTest, ADefaultSiteCanRedirectToTLSButForThePathsOfPlainOnlyWebApps) {
    const auto properties = scratch.write(
        scratch.configDirectory() / "WebConfigProperties.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>WebConfig</key><dict>"
        "<key>InsureDocumentRootIsPopulated</key><false/><key>CreateRedirectToSSLVirtualHost</key><true/>"
        "</dict></dict></plist>\n");
    // The setup wrote and opened the same file a moment ago. A time ten seconds ahead makes this
    // version clearly newer, so that reopening does not depend on how finely the file system keeps
    // time.
    fs::last_write_time(properties, fs::file_time_type::clock::now() + std::chrono::seconds(10));
    ConfiggerPlist::open();
    const std::string redirect =
        "\tRewriteCond %{REQUEST_URI} !^/ferrow/ [NC]\n"
        "\tRewriteRule (.*) https://%{SERVER_NAME}%{REQUEST_URI} [R]\n";

    const std::string defaultFile = "0000_127.0.0.1_34580_.conf";
    auto vhost = site(kTemplate, defaultFile);
    vhost->isDefaultSite = true;
    vhost->serverName = "*";
    // The line after RewriteEngine gets one more tab than the rest, so the extra tab stands here
    // and not in the shared redirect text.
    EXPECT_EQ(vhost->reconstructWebApps(), "\tRewriteEngine On\n\t" + redirect);

    auto plainOnly = std::make_shared<WebApp>();
    const Dictionary definition{
        {"name", "plain"},
        {"sslPolicy", WebApp::kOnlyOnPlainSites},
        {"proxies", Dictionary{{"/plain", Dictionary{{"path", "/plain"}, {"urls", Array{"http://localhost:9/"}}}}}}};
    plainOnly->setSettings(&definition);
    plainOnly->requiredByWebAppNames = {plainOnly->name};
    WebAppController::defaultController()->webApps().addUnique(plainOnly);
    vhost->webApps.addUnique(plainOnly);
    // The exemption has to come before the redirect: its "-" leaves the address unchanged and [L]
    // ends the rewriting, so a request for /plain does not get to the rule that would send it to
    // https.
    EXPECT_EQ(vhost->reconstructWebApps(),
              "\tProxyPass /plain http://localhost:9/\n\tProxyPassReverse /plain http://localhost:9/\n"
              "\tRewriteEngine On\n\t\tRewriteRule /plain - [L]\n" +
                  redirect);

    // The redirect is the engine's own: read back, it is no whole-site redirect of the site's, and
    // regenerating the file changes nothing.
    vhost->write();
    const std::string written = WebScratchRoot::read(path);
    // The file is read into a new site, which is then marked as the default site and given the app
    // again before its text is compared.
    vhost = site(written, defaultFile);
    ASSERT_TRUE(vhost) << written;
    EXPECT_EQ(vhost->fullSiteRedirectToOtherSite, "");
    vhost->isDefaultSite = true;
    vhost->webApps.addUnique(plainOnly);
    EXPECT_EQ(vhost->reconstruct(), written);
    // The default secure site is reached through TLS already: the rule would send it to itself.
    vhost = site(kTemplate, "0000_127.0.0.1_34543_.conf");
    vhost->isDefaultSite = true;
    vhost->port = "34543";
    EXPECT_EQ(vhost->reconstructWebApps(), "");
    // The same rule in a custom site is that site's own redirect.
    vhost = site(
        "<VirtualHost 127.0.0.1:34580>\n\tServerName shop\n"
        "\tRewriteRule (.*) https://%{SERVER_NAME}%{REQUEST_URI} [R]\n</VirtualHost>\n");
    // Here the same rule does count as the site's own, and its target is again cut before
    // %{REQUEST_URI}.
    EXPECT_EQ(vhost->fullSiteRedirectToOtherSite, "https://%{SERVER_NAME}");
}

// Covers three cases: a site without a document root gets a folder named after it and filled with
// default pages, a folder that already has content is left alone, and a name that leads elsewhere
// gets no folder.
TEST_F(WebVHostWriteTest, AnEmptyDocumentRootGetsTheDefaultPages) {
    const fs::path pages = scratch.root() / "Applications/Corvane.app/Contents/CorvaneRoot";
    scratch.write(pages / "Library/Corvane/Web/Data/Sites/Default/Corvane.png", "png");
    // Changes the shared metadata; the fixture's setup replaces it before the next test.
    ConfigMetaData::defaultConfig()->setDataLocation((scratch.root() / "Data").string());

    WebVHost named;
    named.serverName = "shop";
    // Called directly, the method fills the folder even though the setup has switched the property
    // of the same name off.
    named.insureDocumentRootIsPopulated();
    EXPECT_EQ(named.documentRoot, (scratch.root() / "Data/Sites/shop").string());
    std::size_t links = 0;
    for (const auto& entry : fs::directory_iterator(named.documentRoot)) links += entry.is_symlink() ? 1 : 0;
    EXPECT_EQ(links, 10U);
    // The page's suffix zh-CN has to lead to the folder zh_CN.lproj, with an underscore. Reading
    // the link compares its target as a path, whether or not a file exists there.
    EXPECT_EQ(fs::read_symlink(named.documentRoot + "/default.html.zh-CN"),
              pages / "usr/share/web/locales/zh_CN.lproj/custom-default.html");
    EXPECT_EQ(WebScratchRoot::read(named.documentRoot + "/Corvane.png"), "png");
    // The mask keeps the nine permission bits and ignores special ones, such as a set-group bit
    // that a folder can take from its parent.
    EXPECT_EQ(fs::status(named.documentRoot).permissions() & fs::perms::all, fs::perms(0755));

    WebVHost filled;
    filled.documentRoot = (scratch.root() / "filled").string();
    scratch.write(fs::path(filled.documentRoot) / "index.html", "hello");
    filled.insureDocumentRootIsPopulated();
    // The single entry is the index.html written above, so nothing was added beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(filled.documentRoot), fs::directory_iterator()), 1);

    // A name cannot lead the document root out of the sites folder.
    WebVHost escaping;
    // Appended to the sites folder, this name would mean the folder above it; the document root
    // has to stay empty instead.
    escaping.serverName = "..";
    escaping.insureDocumentRootIsPopulated();
    EXPECT_EQ(escaping.documentRoot, "");
}

}  // namespace
}  // namespace corvane::web
