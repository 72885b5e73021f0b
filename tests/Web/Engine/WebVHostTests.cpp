/*
 * Tests how a site file is read into the site model and how the model turns into the settings
 * dictionary. The fixture writes a file into the scratch sites folder, reads it and keeps the
 * resulting file and site, so a test can compare the model with the lines it came from. Further
 * tests cover the texts that identify a site, the metadata looked up under one of them, and files
 * that cannot be read. A shared identity with fixed values is installed once for the suite, which
 * makes the certificate identifiers predictable.
 */
#include "Web/RaisedConfigException.h"
#include "Web/WebScratchRoot.h"

#include "Web/Engine/ConfigMetaData.h"
#include "Web/Engine/SSLIdentityManagerTesting.h"
#include "Web/Engine/WebVHost.h"

#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/PropertyList.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace corvane::web {
namespace {

using corvane::testing::raised;
using corvane::testing::WebScratchRoot;

constexpr std::string_view kMetaDataPath = "/Library/Corvane/Web/Config/apache2/corvanemgr_web_apache2_config.plist";

class WebVHostTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite; the manager takes over the identity object and
    // later tests rely on its two texts.
    static void SetUpTestSuite() {
        setSharedSSLIdentityManagerForTesting(std::make_unique<SSLIdentityManager>(
            "SHA-256:beef:\"shared\"", "shared.1111111111111111111111111111111111111111"));
    }

    /// The site that the file `name` in the sites folder makes when it holds `text`.
    std::shared_ptr<WebVHost> site(const std::string& text, const std::string& name = "0000_127.0.0.1_34580_.conf") {
        // Each call replaces path and opened. A site returned earlier stays alive through its
        // shared pointer, but opened.file then belongs to the newest one.
        path = scratch.write(scratch.configDirectory() / "sites" / name, text).string();
        opened = WebVHost::readFile(path);
        return opened.site;
    }

    /// A block holding `body`, as the default site's file has it.
    static std::string block(const std::string& body, const std::string& listen = "127.0.0.1:34580") {
        return "<VirtualHost " + listen + ">\n" + body + "</VirtualHost>\n";
    }

    // Writes the entries as a binary property list where the metadata is looked for, then reads
    // them back, so the tests use the real reading code.
    ConfigMetaData metaData(const Array& sites) {
        auto bytes = writePropertyList(Value(Dictionary{{"Sites", sites}}), PropertyListFormat::Binary);
        scratch.write(underRoot(kMetaDataPath), std::string(bytes->begin(), bytes->end()));
        ConfigMetaData data;
        data.read();
        return data;
    }

    WebScratchRoot scratch;
    std::string path;
    WebVHost::SiteFile opened;
};

// One block holds every directive form that the reader has to tell apart, including repeated
// lines, quoted arguments and lines that the engine itself would write.
TEST_F(WebVHostTest, ReadsTheDirectivesThatTheModelOwns) {
    const auto vhost = site(
        block("\tServerName http://shop:80\n"
              "\tServerAlias a b\n\tServerAlias b c\n"
              "\tDocumentRoot \"/srv/my  shop\"\n"
              "\tDirectoryIndex index.html \"my page.html\"\n"
              "\tAlias /icons \"/srv/the \\\"icons\\\"\"\n\tAliasMatch ^/x(.*) /srv/x$1\n"
              "\tRedirect 301 /a /b\n\tRedirect /c /d\n\tRedirect /e\n\tRedirectMatch ^/f(.*) https://g/$1\n"
              "\t<LocationMatch \"^/private/?\">\n\t\tRequire ip 10.0.0.0/8\n\t\tRequire local\n\t</LocationMatch>\n"
              "\t<LocationMatch \"^/open/?\">\n\t\tRequire local\n\t</LocationMatch>\n"
              "\tRewriteRule ^/a /b\n\tRewriteRule .* https://other/%{REQUEST_URI} [R]\n"
              "\tCustomLog \"/var/log/my access\" combined\n\tErrorLog /var/log/error\n"
              "\tErrorDocument 404 \"/errors/not found.html\"\n\tErrorDocument 403 /customerror/websitesoff403.html\n"
              // The same page once its control character is gone, as the site would be written.
              "\tErrorDocument 503 /customerror/websi\x01tesoff403.html\n"
              "\t<Directory \"/srv/my  shop\">\n\t\tOptions +Indexes -ExecCGI +Includes\n\t\tAllowOverride All\n"
              "\t\tDAV Off\n\t</Directory>\n"));
    ASSERT_TRUE(vhost);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The identifier is the file's inode number as decimal text.
    EXPECT_EQ(vhost->id, std::to_string(info.st_ino));
    EXPECT_EQ(vhost->filePath, path);
    EXPECT_EQ(vhost->configFile(), opened.file);
    EXPECT_EQ(vhost->container()->arg, "127.0.0.1:34580");
    EXPECT_EQ(vhost->serverAddress, "127.0.0.1");
    EXPECT_EQ(vhost->serverName, "shop");
    EXPECT_EQ(vhost->port, "34580");
    // Both spaces between the words survive, because the quoted argument is taken as it stands.
    EXPECT_EQ(vhost->documentRoot, "/srv/my  shop");
    EXPECT_EQ(vhost->directoryIndexes, (std::vector<std::string>{"index.html", "my page.html"}));
    EXPECT_EQ(vhost->customLogPath, "/var/log/my access");
    EXPECT_EQ(vhost->errorLogPath, "/var/log/error");
    // Only the rule that matches everything counts as a redirect of the whole site; the rule for
    // ^/a is passed over. The target is cut before %{REQUEST_URI}.
    EXPECT_EQ(vhost->fullSiteRedirectToOtherSite, "https://other/");
    EXPECT_EQ(vhost->override, "All");
    EXPECT_EQ(vhost->dav, "Off");
    EXPECT_FALSE(vhost->sslConfig.requiresSSL());

    const Dictionary settings = vhost->settings(ConfigMetaData());
    const Value aliases =
        Array{Dictionary{
                  {"matchType", 0}, {"urlPathOrRegularExpression", "/icons"}, {"fileSystemPath", "/srv/the \"icons\""}},
              Dictionary{{"matchType", 1}, {"urlPathOrRegularExpression", "^/x(.*)"}, {"fileSystemPath", "/srv/x$1"}}};
    EXPECT_EQ(settings.at("aliases"), aliases);
    // A redirect without a status gets 302, and "Redirect /e" is dropped because it has no
    // destination, so four lines of the file plus the match form shrink to these three plus
    // nothing for /e.
    const Value redirects = Array{
        Dictionary{{"matchType", 0}, {"status", "301"}, {"urlPathOrRegularExpression", "/a"}, {"destinationURL", "/b"}},
        Dictionary{{"matchType", 0}, {"status", "302"}, {"urlPathOrRegularExpression", "/c"}, {"destinationURL", "/d"}},
        Dictionary{{"matchType", 1},
                   {"status", "302"},
                   {"urlPathOrRegularExpression", "^/f(.*)"},
                   {"destinationURL", "https://g/$1"}}};
    EXPECT_EQ(settings.at("redirects"), redirects);
    // The pattern ^/private/? comes back as the path /private/. "Require local" is not listed as
    // an address, and the /open block, which holds nothing else, gives no entry.
    EXPECT_EQ(settings.at("networkAccesses"),
              Value(Array{Dictionary{{"allowedAddresses", Array{"10.0.0.0/8"}}, {"urlPath", "/private/"}}}));
    // The 403 and 503 lines both name the engine's own page, the second one once its control
    // character is removed, so neither is reported as a setting of the site.
    EXPECT_EQ(settings.at("errorDocuments"), Value(Dictionary{{"404", "/errors/not found.html"}}));
    // The two ServerAlias lines are merged, and b, named in both, appears once.
    EXPECT_EQ(settings.at("serverAliases"), Value(Array{"a", "b", "c"}));
    EXPECT_EQ(settings.at("allowAllOverrides"), Value(true));
    EXPECT_EQ(settings.at("allowFolderListing"), Value(true));
    EXPECT_EQ(settings.at("allowCGIExecution"), Value(false));
    EXPECT_EQ(settings.at("enableServerSideIncludes"), Value(true));
    EXPECT_EQ(settings.at("serverName"), Value("shop"));
    // The model keeps the port as text, while the settings carry it as an integer.
    EXPECT_EQ(settings.at("port"), Value(34580));
    EXPECT_EQ(settings.at("identifier"), Value(vhost->id));
    EXPECT_EQ(settings.at("fileName"), Value(path));
    EXPECT_EQ(settings.at("proxies"), Value(Dictionary{}));
    EXPECT_EQ(settings.at("realms"), Value(Dictionary{}));
    EXPECT_EQ(settings.at("webApps"), Value(Array{}));

    // Reading the same lines again gives the same site, not doubled lists.
    vhost->parse();
    // Parsing has to clear the lists first, otherwise the aliases and redirects would be there
    // twice.
    EXPECT_EQ(vhost->settings(ConfigMetaData()), settings);
}

// The copy of a file brings its lines along, so the new site starts with the template's document
// root and alias, while each file keeps its own site as owner.
TEST_F(WebVHostTest, ANewSiteStartsFromTheLinesItIsGiven) {
    const auto templateSite = site(block("\tDocumentRoot /srv/template\n\tAlias /a /b\n"));
    const auto copy = opened.file->makeCopyForPath((scratch.configDirectory() / "sites/0000_any_80_new.conf").string());
    const auto made = WebVHost::makeForFile(copy);
    EXPECT_EQ(copy->owner(), made);
    EXPECT_EQ(made->configFile(), copy);
    EXPECT_EQ(made->filePath, copy->filePath());
    EXPECT_EQ(made->documentRoot, "/srv/template");
    EXPECT_EQ(made->aliases.size(), 1U);
    // Making a site for the copy must not take the original file away from the template's site.
    EXPECT_EQ(opened.file->owner(), templateSite);
}

TEST_F(WebVHostTest, ServerNameForms) {
    struct Case {
        std::string line;
        std::string name;
        std::string port;
    };
    // With a scheme, the public ports map to the internal ones, 443 to 34543 and 80 to 34580, and
    // another port such as 8080 gives way to the listening port. Without a scheme the port in the
    // name is taken as it stands. The name httpd.example checks that a host beginning with http is
    // not mistaken for a scheme.
    const Case cases[] = {
        {"ServerName https://shop:443", "shop", "34543"},
        {"ServerName http://shop:80", "shop", "34580"},
        {"ServerName http://shop:8080", "shop", "9000"},
        {"ServerName shop:8080", "shop", "8080"},
        {"ServerName httpd.example:8080", "httpd.example", "8080"},
        {"ServerName _default_", "*", "9000"},
        {"ServerName default", "*", "9000"},
        {"ServerName shop", "shop", "9000"},
        {"#ServerName other", "*", "9000"},
    };
    for (const Case& c : cases) {
        // The block listens on 9000, a port that no ServerName line uses, so the result tells
        // which of the two supplied the port.
        const auto vhost = site(block("\t" + c.line + "\n", "127.0.0.1:9000"));
        EXPECT_EQ(vhost->serverName, c.name) << c.line;
        EXPECT_EQ(vhost->port, c.port) << c.line;
    }
}

TEST_F(WebVHostTest, ACommentedOutLineIsNoSetting) {
    const auto vhost =
        site(block("\tDocumentRoot /new\n\t#DocumentRoot /old\n"
                   "\t#DirectoryIndex\n"
                   "\t#Alias /a /b\n\t#Redirect 301 /a /b\n\t#RewriteRule .* https://other/%{REQUEST_URI} [R]\n"
                   "\t#SSLCertificateFile default\n\t#ErrorLog /var/log/old\n"
                   "\t#<LocationMatch \"^/private/?\">\n\t\t#Require ip 10.0.0.0/8\n\t#</LocationMatch>\n"));
    // The commented line comes after the real one, so a reader that ignored the comment sign would
    // end up with /old.
    EXPECT_EQ(vhost->documentRoot, "/new");
    EXPECT_TRUE(vhost->directoryIndexes.empty());
    EXPECT_TRUE(vhost->aliases.empty());
    EXPECT_TRUE(vhost->redirects.empty());
    EXPECT_TRUE(vhost->networkAccesses.empty());
    EXPECT_EQ(vhost->fullSiteRedirectToOtherSite, "");
    // Without an active ErrorLog line the path falls back to /dev/null and is not left empty.
    EXPECT_EQ(vhost->errorLogPath, "/dev/null");
    EXPECT_FALSE(vhost->sslConfig.requiresSSL());
    EXPECT_EQ(vhost->optionsConfig, OptionsConfig{});
}

TEST_F(WebVHostTest, ACertificateFileMakesTheSiteSecure) {
    const auto vhost = site(block("\tServerName shop\n\tSSLCertificateFile \"default\"\n", "127.0.0.1:34543"));
    EXPECT_TRUE(vhost->sslConfig.requiresSSL());
    const Dictionary settings = vhost->settings(ConfigMetaData());
    EXPECT_EQ(settings.at("requiresSSL"), Value(true));
    // The file name "default" stands for the shared identity, so both identifiers are those
    // installed for the suite.
    EXPECT_EQ(settings.at("mstCertificateIdentifier"), Value("SHA-256:beef:\"shared\""));
    EXPECT_EQ(settings.at("sslCertificateIdentifier"), Value("shared.1111111111111111111111111111111111111111"));
}

TEST_F(WebVHostTest, TheFileNameAddressAnyIsEveryAddress) {
    const auto vhost = site(block("\tServerName shop\n"), "0000_any_34580_shop.conf");
    EXPECT_EQ(vhost->serverAddress, "*");
    EXPECT_EQ(vhost->vhid(), "any_34580_shop");
    EXPECT_EQ(vhost->metaDataKey(), "*:34580_shop");
    EXPECT_EQ(vhost->configFilePath(), path);

    // Three shapes of realm: a complete one, one without groups, which yields just its folder, and
    // one without an _id_, which has no key to stand under and is left out.
    const Array realms{Dictionary{{"_id_", "/srv/private"}, {"BrowseGroups", Array{"staff"}}},
                       Dictionary{{"_id_", "/srv/nobody"}}, Dictionary{{"BrowseGroups", Array{"lost"}}}};
    const Array webApps{Dictionary{{"name", "com.example.webapp.wiki"}}};
    // The first entry has the key that the listening address would give. Its webApps must not turn
    // up, which shows that the lookup goes by the site's own address.
    const ConfigMetaData data =
        metaData({Dictionary{{"_id_", "127.0.0.1:34580_shop"}, {"webApps", Array{"wrong"}}},
                  Dictionary{{"_id_", "*:34580_shop"}, {"Realms", realms}, {"webApps", webApps}}});
    const Dictionary settings = vhost->settings(data);
    EXPECT_EQ(
        settings.at("realms"),
        Value(Dictionary{{"/srv/private", Dictionary{{"folder", "/srv/private"}, {"browseGroups", Array{"staff"}}}},
                         {"/srv/nobody", Dictionary{{"folder", "/srv/nobody"}}}}));
    EXPECT_EQ(settings.at("webApps"), Value(webApps));
    EXPECT_EQ(settings.at("serverAddress"), Value("*"));
}

TEST_F(WebVHostTest, IdentityTexts) {
    WebVHost secure;
    secure.serverAddress = "127.0.0.1";
    secure.port = "34543";
    // With no name set, the identity text still ends in the separator, and the file path is that
    // text between "0000_" and ".conf".
    EXPECT_EQ(secure.vhid(), "127.0.0.1_34543_");
    EXPECT_EQ(secure.metaDataKey(), "127.0.0.1:34543_");
    EXPECT_EQ(secure.configFilePath(), (scratch.configDirectory() / "sites/0000_127.0.0.1_34543_.conf").string());

    WebVHost unbound;
    EXPECT_EQ(unbound.vhid(), "");
    unbound.serverAddress = "10.0.0.1";
    unbound.port = "";
    // The identity needs both an address and a port; with either one missing it is empty, not a
    // partial text.
    EXPECT_EQ(unbound.vhid(), "");
    const Dictionary settings = unbound.settings(ConfigMetaData());
    // An empty port is reported as 34580, so the settings still carry an integer.
    EXPECT_EQ(settings.at("port"), Value(34580));
    EXPECT_EQ(settings.at("serverName"), Value(""));
    // With no options read from a file the key is left out, which keeps "not given" apart from
    // false.
    EXPECT_FALSE(settings.contains("allowFolderListing"));
}

TEST_F(WebVHostTest, KeyAndValue) {
    struct Case {
        std::string text;
        std::vector<std::string> parts;
    };
    // The text splits at the first gap into at most two parts. The rest stays whole, inner double
    // spaces included, and loses its surrounding quotes.
    const Case cases[] = {
        {"404 \"/errors/not  found.html\"", {"404", "/errors/not  found.html"}},
        {"500 The server  is ill", {"500", "The server  is ill"}},
        {"/only", {"/only"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(WebVHost::scanKeyAndValue(c.text), c.parts) << c.text;
    // The result has three states: 1 for the pattern form, 0 for the plain form and no value for a
    // directive of another family.
    EXPECT_EQ(WebVHost::isAliasMatch("aliasmatch"), 1);
    EXPECT_EQ(WebVHost::isAliasMatch("redirect"), std::nullopt);
    EXPECT_EQ(WebVHost::isRedirectMatch("redirect"), 0);
}

TEST_F(WebVHostTest, AFileThatCannotBeReadIsNeverTakenForAnEmptySite) {
    const std::string text = block("\tDocumentRoot /srv/shop\n");
    // The byte 0xFF cannot occur in UTF-8 text, so reading has to raise an error and not return a
    // site with missing lines.
    const auto damaged = scratch.write(scratch.configDirectory() / "sites/0000_127.0.0.1_34580_.conf",
                                       "<VirtualHost 127.0.0.1:34580>\n\tDocumentRoot /srv/\xff\n</VirtualHost>\n");
    EXPECT_NE(raised([&] { (void)WebVHost::readFile(damaged.string()); }), "");

    const auto vhost = site(text);
    scratch.write(path, "\xfe\xff");
    // Reading the damaged bytes into the open file does not raise by itself; the error comes from
    // the parse after it, which must leave the model's earlier values in place.
    opened.file->read();
    EXPECT_NE(raised([&] { vhost->parse(); }), "");
    EXPECT_EQ(vhost->documentRoot, "/srv/shop");
}

TEST_F(WebVHostTest, AFileWithoutAVirtualHostBlockMakesNoSite) {
    // A readable file without a block is no error: the site pointer is simply null, so callers
    // have to test it.
    EXPECT_FALSE(site("# no site here\nListen 80\n"));
}

}  // namespace
}  // namespace corvane::web
