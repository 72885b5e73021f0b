/*
 * Checks how the web records are read from settings, written back, copied and archived. One JSON
 * site with a value for every key feeds most tests: it becomes a Dictionary, then a record, and
 * the record's settings() or its decoded archive is compared with the start. The two ways in
 * differ. Settings are read leniently, with bad values dropped and some defaults filled in, while
 * decoding an archive refuses a value of the wrong class and fills in no defaults. Forged records
 * stand for archives that the real classes would not write.
 */
#include <CorvaneFoundation/Categories/PropertyListBridge.h>
#include <CorvaneFoundation/Platform/Json.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Web/Model/CVWebMainHost.h>
#include <CorvaneFoundation/Web/Model/CVWebVirtualHost.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

/// One site with something in every field, as the engine writes it, with the keys that the model does
/// not keep ("keysAndValues", an unknown key) left out.
constexpr std::string_view kSite = R"({
  "documentRoot": "/srv/shop", "identifier": "4711", "fileName": "/sites/0000_any_8080_shop.conf",
  "sslCertificateIdentifier": "shop.0123", "mstCertificateIdentifier": "SHA-256:01:\"shop\"",
  "requiresSSL": true,
  "proxies": {"/p": {"path": "/p", "urls": ["http://localhost:1/", "https://b.example/x?y=1#z"]}},
  "realms": {"/srv/shop/private": {"folder": "/srv/shop/private", "browseGroups": ["staff", "admin"]}},
  "errorDocuments": {"404": "/missing.html"},
  "webApps": [{"name": "com.example.app", "displayName": "App", "proxies": {"/q": {"path": "/q", "urls": []}},
               "includeFiles": ["/etc/x.conf"], "launchKeys": ["com.example.job"], "requiredModuleNames": ["m"],
               "requiredWebAppNames": ["r"], "requiredByWebAppNames": ["b"], "preflightCommand": "/bin/pre",
               "startCommand": "/bin/start", "stopCommand": "/bin/stop", "sslPolicy": 3, "requiresSSL": true}],
  "aliases": [{"matchType": 0, "urlPathOrRegularExpression": "/i", "fileSystemPath": "/srv/i"}],
  "redirects": [{"matchType": 1, "status": "301", "urlPathOrRegularExpression": "^/a", "destinationURL": "/b"}],
  "networkAccesses": [{"urlPath": "/n", "allowedAddresses": ["10.0.0.0/8"]}],
  "serverName": "shop", "serverAddress": "*", "port": 8080,
  "serverAliases": ["www.shop"], "directoryIndexes": ["start.html"], "fullSiteRedirectToOtherSite": "",
  "allowAllOverrides": true, "allowFolderListing": true, "allowCGIExecution": true,
  "enableServerSideIncludes": true, "errorLogPath": "/var/log/shop_error", "customLogPath": "/var/log/shop_access"
})";

// Uses EXPECT and then returns an empty dictionary, because ASSERT can't be used in a function
// that returns a value. A bad sample is thus reported with its text and the test goes on without a
// null dereference.
Dictionary json(std::string_view text) {
    auto value = readJson(text);
    EXPECT_TRUE(value && value->dictionary()) << text;
    return value && value->dictionary() ? *value->dictionary() : Dictionary{};
}

// Archives and decodes with secure coding on. An error from either step comes back as the result,
// so callers can test for refusal as well as for success.
Result<Value> codedRoundTrip(const Value& root) {
    auto archive = KeyedArchiver::archive(root, {.requiresSecureCoding = true});
    if (!archive) return tl::unexpected(archive.error());
    return KeyedUnarchiver::unarchive(*archive, CVSecureCodingClasses());
}

/// An object that archives as any class, with any fields: what a peer might send.
class ForgedRecord final : public CodedObject {
public:
    ForgedRecord(std::string className, Dictionary fields)
        : className_(std::move(className)), fields_(std::move(fields)) {}
    // The archive stores this name, so decoding builds the real class of that name from the forged
    // fields.
    std::string className() const override { return className_; }
    // Writes the fields as they are, with no check of their kinds. A field can hold another forged
    // record, which gives wrong classes at a deeper level.
    void encode(KeyedArchiver& archiver) const override {
        for (const auto& [key, value] : fields_) archiver.encode(key, value);
    }

private:
    std::string className_;
    Dictionary fields_;
};

Value forged(std::string className, Dictionary fields) {
    return Value(std::make_shared<ForgedRecord>(std::move(className), std::move(fields)));
}

TEST(WebRecords, ANewSiteHasItsDefaultsAndCopiesShareNothing) {
    CVWebVirtualHost site;
    EXPECT_EQ(site.serverName, "*");
    EXPECT_EQ(site.serverAddress, "");
    EXPECT_EQ(site.port, 34580);
    EXPECT_EQ(site.documentRoot, std::nullopt);
    EXPECT_EQ(site.directoryIndexes, (std::vector<std::string>{"index.html", "index.php", "default.html"}));
    EXPECT_EQ(site.errorLogPath, "/var/log/apache2/error_log");
    EXPECT_EQ(site.customLogPath, "/var/log/apache2/access_log");
    EXPECT_EQ(site.identifier(), "");

    // First with the defaults, both by the copy constructor and by copy(), which returns a new
    // object.
    CVWebVirtualHost copy = site;
    EXPECT_EQ(copy, site);
    auto described = site.copy();
    EXPECT_TRUE(described->isEqual(site));

    // The full sample replaces the defaults here, because a new site has no realms or web apps
    // whose nested values could be changed.
    site = CVWebVirtualHost(json(kSite));
    copy = site;
    // Changes the copy two levels down. The original must keep its two groups and its one proxy,
    // which would fail if the nested records were shared.
    copy.realms.begin()->second.browseGroups.push_back("guests");
    copy.webApps.front().proxies.clear();
    EXPECT_EQ(site.realms.begin()->second.browseGroups, (std::vector<std::string>{"staff", "admin"}));
    EXPECT_EQ(site.webApps.front().proxies.size(), 1u);
    EXPECT_FALSE(copy == site);
    ASSERT_NE(site.webAppWithName("com.example.app"), nullptr);
    EXPECT_EQ(site.webAppWithName("com.example.app")->displayName, "App");
    // An unknown name gives a null pointer, so callers have to check before they use the result.
    EXPECT_EQ(site.webAppWithName("none"), nullptr);
}

TEST(WebRecords, SettingsComeBackAsTheyWereGiven) {
    const Dictionary given = json(kSite);
    const CVWebVirtualHost site(given);
    // Compared as whole dictionaries, so a key that is lost, added or changed in kind fails the
    // test.
    EXPECT_EQ(Value(site.settings()), Value(given));
    EXPECT_EQ(site.identifier(), "4711");
    EXPECT_EQ(site.fileName(), "/sites/0000_any_8080_shop.conf");
    EXPECT_EQ(CVWebVirtualHost(site.settings()), site);

    // What the engine adds and the model does not keep.
    Dictionary engine = given;
    // One unknown key at the top and one inside a proxy. Both must disappear, and the rest must
    // stay equal to the sample.
    engine["someFutureKey"] = Array{1, 2};
    (*engine["proxies"].dictionary())["/p"].dictionary()->emplace("keysAndValues", "retry=0");
    EXPECT_EQ(Value(CVWebVirtualHost(engine).settings()), Value(given));

    // An absent value leaves out its own key and nothing else.
    CVWebVirtualHost bare;
    // The full sample has 25 keys. A new site has no documentRoot and this one has no serverName
    // either, which leaves the 23 expected below. Empty lists and empty texts still count as keys.
    bare.serverName.reset();
    const Dictionary settings = bare.settings();
    EXPECT_EQ(settings.count("documentRoot"), 0u);
    EXPECT_EQ(settings.count("serverName"), 0u);
    EXPECT_EQ(settings.size(), 23u);
    EXPECT_EQ(Value(CVWebRedirect(json(R"({"matchType": 0, "destinationURL": "/x"})")).settings()),
              Value(json(R"({"matchType": 0, "destinationURL": "/x"})")));
}

TEST(WebRecords, SettingsAreReadAsTheFormatSays) {
    // An empty object: what the format gives each missing key.
    const CVWebVirtualHost empty{Dictionary{}};
    // Differs from a new site, which has "*" and 34580: a missing name or address is null and a
    // missing port is 0. The index names and the log path, however, still get their defaults.
    EXPECT_EQ(empty.serverName, std::nullopt);
    EXPECT_EQ(empty.serverAddress, std::nullopt);
    EXPECT_EQ(empty.port, 0);
    EXPECT_EQ(empty.identifier(), "");
    EXPECT_EQ(empty.sslCertificateIdentifier, "");
    EXPECT_EQ(empty.directoryIndexes.size(), 3u);
    EXPECT_EQ(empty.errorLogPath, "/var/log/apache2/error_log");

    // One site with many faults. A value that can't be used costs only itself: the site is still
    // built and its good values are kept.
    const CVWebVirtualHost site(json(R"({
      "port": 70000, "serverAliases": [], "directoryIndexes": [], "serverName": 5, "requiresSSL": "yes",
      "proxies": {"/p": {"urls": ["http://ok/", "not a url", "http://bad%zz/", 7, "h://ok/#a#b"]}, "/x": 3},
      "redirects": [{"destinationURL": "\"http://quoted.example/\""}, {"destinationURL": "bad url"}, "junk"]
    })"));
    // 70000 - 65536 = 4464. The reader wraps the number and does not refuse it.
    EXPECT_EQ(site.port, 4464) << "the low 16 bits of 70000";
    EXPECT_TRUE(site.serverAliases.empty());
    // An empty list of index names counts as no list and gives the three defaults, while an empty
    // list of aliases stays empty.
    EXPECT_EQ(site.directoryIndexes.size(), 3u);
    EXPECT_EQ(site.serverName, std::nullopt) << "a value of another kind is absent";
    EXPECT_FALSE(site.requiresSSL);
    ASSERT_EQ(site.proxies.size(), 1u);
    // One of the five entries is left: the number, the text with spaces, the bad percent escape
    // and the address with a second "#" are dropped. The entry "/x" goes too, as its value is no
    // object.
    EXPECT_EQ(site.proxies.at("/p").urls, (std::vector<Url>{{"http://ok/"}}));
    ASSERT_EQ(site.redirects.size(), 2u);
    // The quotes inside the text are taken off on reading and are not put back by settings().
    EXPECT_EQ(site.redirects[0].destinationURL, Url{"http://quoted.example/"});
    EXPECT_EQ(*site.redirects[0].settings().at("destinationURL").string(), "http://quoted.example/");
    // A redirect with a bad destination stays in the list without one, while "junk", which is no
    // object, is left out. That is why two of the three entries remain.
    EXPECT_EQ(site.redirects[1].destinationURL, std::nullopt);

    // The timeout may arrive as the text "15" or as a number, and both end up as a number.
    const CVWebMainHost engine(json(R"({"maxClients": "256", "keepAliveTimeout": "15"})"));
    EXPECT_EQ(engine.maxClients, "256");
    EXPECT_EQ(engine.keepAliveTimeout, 15.0);
    const CVWebMainHost model(json(R"({"keepAliveTimeout": 0.1})"));
    // The value goes through single precision, so 0.1 comes back as the float nearest to it and is
    // no longer equal to the double 0.1. Comparing with a plain 0.1 would fail.
    EXPECT_EQ(model.keepAliveTimeout, static_cast<double>(0.1f));
    EXPECT_NE(model.keepAliveTimeout, 0.1);
    EXPECT_EQ(model.settings().at("keepAliveTimeout").doubleValue(), static_cast<double>(0.1f));
    EXPECT_EQ(model.settings().count("maxClients"), 0u);
}

TEST(WebRecords, CodingKeepsEveryFieldAndAllowsEachKeyItsOwnClasses) {
    CVWebVirtualHost::registerClasses();
    const auto site = std::make_shared<CVWebVirtualHost>(json(kSite));
    auto decoded = codedRoundTrip(Value(std::shared_ptr<const CodedObject>(site)));
    ASSERT_TRUE(decoded) << decoded.error().description();
    auto back = decoded->objectAs<CVWebVirtualHost>();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *site);
    // Checked through the accessors too, so that the identity and the file name are seen to
    // survive the archive.
    EXPECT_EQ(back->identifier(), "4711");
    EXPECT_EQ(back->fileName(), "/sites/0000_any_8080_shop.conf");

    auto main = std::make_shared<CVWebMainHost>(json(R"({"maxClients": "9", "keepAliveTimeout": 2.5})"));
    decoded = codedRoundTrip(Value(std::shared_ptr<const CodedObject>(main)));
    ASSERT_TRUE(decoded && decoded->objectAs<CVWebMainHost>());
    EXPECT_EQ(*decoded->objectAs<CVWebMainHost>(), *main);

    // A missing key leaves null, 0 or false, not the initial value.
    decoded = codedRoundTrip(forged("CVWebVirtualHost", {{"port", 70000}, {"documentRoot", "/d"}}));
    ASSERT_TRUE(decoded) << decoded.error().description();
    back = decoded->objectAs<CVWebVirtualHost>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->port, 4464);
    EXPECT_EQ(back->documentRoot, "/d");
    EXPECT_EQ(back->serverName, std::nullopt);
    // Reading settings would give three index names and a log path here. Decoding leaves both
    // empty, so the two ways in can't be swapped. The port wraps in the same manner in both.
    EXPECT_TRUE(back->directoryIndexes.empty());
    EXPECT_EQ(back->errorLogPath, "");

    // Each root has one value of a wrong class, either directly in a field or inside a collection.
    // The realms case holds a class that is valid as a root but not under that key, so the classes
    // are checked key by key.
    const struct {
        const char* what;
        Value root;
    } refused[] = {
        {"a web app whose proxies hold another record",
         forged("CVWebApp", {{"proxies", Dictionary{{"/p", forged("CVWebAlias", {})}}}})},
        {"a web app whose proxies hold a text", forged("CVWebApp", {{"proxies", Dictionary{{"/p", "text"}}}})},
        {"a site whose port is a text", forged("CVWebVirtualHost", {{"port", "80"}})},
        {"a site whose realms hold a site",
         forged("CVWebVirtualHost", {{"realms", Dictionary{{"/r", forged("CVWebVirtualHost", {})}}}})},
        {"a proxy whose urls hold texts", forged("CVWebProxy", {{"urls", Array{"http://x/"}}})},
        {"a realm whose groups hold a number", forged("CVWebRealm", {{"browseGroups", Array{1}}})},
    };
    // Decoding must fail as a whole. Dropping the bad value and returning the rest, as the
    // settings reader does, would not pass.
    for (const auto& c : refused) EXPECT_FALSE(codedRoundTrip(c.root)) << c.what;
}

}  // namespace
}  // namespace corvane
