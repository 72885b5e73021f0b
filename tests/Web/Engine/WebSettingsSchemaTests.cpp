/*
 * Checks the validation of a settings document against the schema of its objects. One sample text
 * with many kinds of object must pass, and a table of small broken documents must each be refused
 * with an exact message. Each text goes through the JSON reader first, so the schema check works
 * on parsed values and not on text.
 */
#include <CorvaneFoundation/Platform/Json.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include <gtest/gtest.h>

namespace corvane::web {
namespace {

/// A settings text as the engine writes it, with one of every object.
constexpr std::string_view kSettings = R"({
  "mainHost": {"maxClients": "256", "keepAliveTimeout": "15"},
  "defaultSite": {"identifier": "12", "port": 34580, "serverName": "", "requiresSSL": false},
  "defaultSecureSite": {"identifier": "13", "port": 34543, "sslCertificateIdentifier": "web1.0123"},
  "customSites": [{
    "identifier": "", "serverName": "shop", "serverAddress": "*", "port": 8080.0,
    "proxies": {"/p": {"path": "/p", "urls": ["http://localhost:1/"], "keysAndValues": ""}},
    "realms": {"/srv/shop/private": {"folder": "/srv/shop/private", "browseGroups": ["staff"]}},
    "errorDocuments": {"404": "/missing.html"},
    "webApps": [{"name": "com.example.app"}],
    "aliases": [{"matchType": 0, "urlPathOrRegularExpression": "/i", "fileSystemPath": "/srv/i"}],
    "redirects": [{"matchType": 1, "status": "301", "urlPathOrRegularExpression": "^/a", "destinationURL": "/b"}],
    "networkAccesses": [{"urlPath": "/n", "allowedAddresses": ["10.0.0.0/8"]}],
    "serverAliases": ["www.shop"], "directoryIndexes": ["index.html"], "allowAllOverrides": true,
    "documentRoot": null, "someFutureKey": {"anything": [1, 2]}
  }],
  "dataLocation": "/Library/Corvane/Web/Data",
  "definedWebApps": [{"name": "com.example.app", "sslPolicy": 3, "requiresSSL": false,
                      "proxies": {"/q": {"path": "/q"}}, "includeFiles": ["/etc/x.conf"]}],
  "version": "1.2"
})";

// The sample also pins what is tolerated: 8080.0 passes as an integer, null passes for
// documentRoot, an unknown key is ignored, and a timeout may be a text.
TEST(WebSettingsSchema, AcceptsWhatTheEngineWrites) {
    auto settings = readJson(kSettings);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(checkWebSettings(*settings));
    EXPECT_TRUE(checkWebSettings(Value(Dictionary{}))) << "every key is optional";
    // The counts pin the key lists, so adding or removing a key in the schema makes this test fail
    // until the number is changed too.
    EXPECT_EQ(webSettingsKeys(WebSettingsObject::site).size(), 25u);
    EXPECT_EQ(webSettingsKeys(WebSettingsObject::webApp).size(), 13u);
}

// The message leads to the bad value: keys are joined by dots, array positions count from 0 and
// keys of free-form objects stand quoted in brackets. A bad port in the second custom site thus
// gives customSites[1].port.
TEST(WebSettingsSchema, NamesTheFirstKeyOfTheWrongType) {
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"([])", "settings: expected an object"},
        {R"({"customSites": {}})", "customSites: expected an array of objects"},
        {R"({"customSites": [{}, {"port": "80"}]})", "customSites[1].port: expected an integer"},
        {R"({"customSites": [{"port": 80.5}]})", "customSites[0].port: expected an integer"},
        {R"({"defaultSite": {"requiresSSL": 1}})", "defaultSite.requiresSSL: expected a boolean"},
        {R"({"defaultSite": {"serverAliases": ["a", 2]}})", "defaultSite.serverAliases: expected an array of texts"},
        {R"({"defaultSite": {"errorDocuments": {"404": 1}}})",
         "defaultSite.errorDocuments: expected an object of texts"},
        {R"({"defaultSite": {"realms": {"/f": {"browseGroups": "staff"}}}})",
         "defaultSite.realms[\"/f\"].browseGroups: expected an array of texts"},
        {R"({"mainHost": {"keepAliveTimeout": true}})", "mainHost.keepAliveTimeout: expected a number or a text"},
        {R"({"definedWebApps": [{"proxies": {"/p": []}}]})", "definedWebApps[0].proxies[\"/p\"]: expected an object"},
        {R"({"customSites": [{"redirects": [{"destinationURL": 5}]}]})",
         "customSites[0].redirects[0].destinationURL: expected a text"},
    };
    for (const auto& c : cases) {
        auto settings = readJson(c.json);
        // A case whose text is not JSON would be a mistake in the table, so it stops here instead
        // of passing for a schema error.
        ASSERT_TRUE(settings) << c.json;
        auto checked = checkWebSettings(*settings);
        ASSERT_FALSE(checked) << c.json;
        EXPECT_EQ(checked.error().domain(), kCocoaErrorDomain);
        EXPECT_EQ(checked.error().code(), 3840);
        // The whole text is compared, so the wording and the path are both part of what callers
        // can rely on.
        EXPECT_EQ(checked.error().localizedDescription(), c.message) << c.json;
    }
}

}  // namespace
}  // namespace corvane::web
