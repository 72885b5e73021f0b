/*
 * Checks how a web app record is filled from a dictionary, classified, turned into proxy
 * directives and kept in a list. Dictionaries go in through setSettings and come back through
 * settings(), while reconstruct returns directive text and reports include files and excluded keys
 * through two sets that the caller owns. The fixture supplies a scratch root and an identity
 * manager, which the tests of property files and TLS sites rely on. Expected texts are compared
 * whole, so a change in order, tabs or line ends fails them.
 */
#include "Web/WebScratchRoot.h"

#include "Web/Engine/SSLConfig.h"
#include "Web/Engine/SSLIdentityManager.h"
#include "Web/Engine/WebApp.h"

#include <CorvaneFoundation/Platform/Exception.h>

#include <gtest/gtest.h>

namespace corvane::web {
namespace {

using corvane::testing::WebScratchRoot;

// Callers pass temporaries, so the pointer handed to setSettings is good only until the full
// expression that calls this function ends.
std::shared_ptr<WebApp> webApp(const Dictionary& definition) {
    auto app = std::make_shared<WebApp>();
    app->setSettings(&definition);
    return app;
}

// The path inside the entry is separate from the key it is filed under in "proxies"; a test below
// makes the two differ on purpose.
Dictionary proxyEntry(std::string path, Array urls) {
    return {{"path", std::move(path)}, {"urls", std::move(urls)}};
}

class WebAppTest : public ::testing::Test {
protected:
    // The config is built on a pointer to identities_, so it must not outlive the fixture.
    SSLConfig site(bool tls) {
        SSLConfig config(&identities_);
        config.setRequiresSSL(tls);
        return config;
    }

    // Declared before identities_, so the scratch root exists when the manager is constructed and
    // goes away after it.
    WebScratchRoot root_;
    SSLIdentityManager identities_{"", ""};
};

TEST_F(WebAppTest, DefinitionsFillTheRecordAndClassifyIt) {
    const auto onlyName = webApp({{"name", "com.example.plain"}});
    EXPECT_TRUE(onlyName->isGlobal());
    EXPECT_FALSE(onlyName->isMainOnly());
    EXPECT_EQ(onlyName->displayName, "");

    const auto modules = webApp({{"name", "m"}, {"requiredModuleNames", Array{"php7_module"}}});
    EXPECT_TRUE(modules->isMainOnly());
    EXPECT_FALSE(modules->isGlobal());

    // A proxy entry without URLs is enough to stop the app from being global, and it does not make
    // it main-only either.
    const auto proxied = webApp({{"name", "p"}, {"proxies", Dictionary{{"/p", proxyEntry("/p", {})}}}});
    EXPECT_FALSE(proxied->isGlobal());
    EXPECT_FALSE(proxied->isMainOnly());

    // A later definition replaces only what it names; proxies are added under their keys.
    auto app = webApp({{"name", "a"},
                       {"displayName", "A"},
                       {"sslPolicy", 1},
                       {"launchKeys", Array{"com.example.job"}},
                       {"proxies", Dictionary{{"/one", proxyEntry("/one", Array{"http://localhost:1/"})}}}});
    // The flag and the policy arrive as strings here, though the policy was first given as the
    // number 1; "3" must read back as the integer 3. launchKeys is left out, so its old value has
    // to survive.
    const Dictionary more{{"displayName", "B"},
                          {"requiresSSL", "YES"},
                          {"sslPolicy", "3"},
                          {"proxies", Dictionary{{"/two", proxyEntry("/two", Array{})}}}};
    app->setSettings(&more);
    EXPECT_EQ(app->displayName, "B");
    EXPECT_EQ(app->sslPolicy, 3);
    EXPECT_TRUE(app->requiresSSL);
    EXPECT_EQ(app->launchKeys, std::vector<std::string>{"com.example.job"});
    EXPECT_EQ(app->proxies.size(), 2u);

    const Dictionary settings = app->settings();
    // The count covers keys that neither definition gave: startCommand comes back as an empty
    // string and requiredByWebAppNames as an empty array.
    EXPECT_EQ(settings.size(), 13u);
    EXPECT_EQ(Value(settings.at("proxies")),
              Value(Dictionary{
                  {"/one", Dictionary{{"path", "/one"}, {"urls", Array{"http://localhost:1/"}}, {"keysAndValues", ""}}},
                  {"/two", Dictionary{{"path", "/two"}, {"urls", Array{}}, {"keysAndValues", ""}}}}));
    EXPECT_EQ(Value(settings.at("requiredByWebAppNames")), Value(Array{}));
    EXPECT_EQ(Value(settings.at("startCommand")), Value(""));
}

TEST_F(WebAppTest, ServicesAreNamedSoUnlessThePropertiesSayOtherwise) {
    // wiki has the same name prefix as calendar, so only its listing under NotAService can make
    // the answer differ.
    root_.write(underRoot("/Library/Corvane/Web/Config/apache2/WebConfigProperties.plist"),
                R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>NotAService</key><array><string>com.tarvik.webapp.wiki</string></array></dict></plist>)");
    EXPECT_TRUE(webApp({{"name", "com.tarvik.webapp.calendar"}})->isService());
    EXPECT_FALSE(webApp({{"name", "com.tarvik.webapp.wiki"}})->isService());
    EXPECT_FALSE(webApp({{"name", "com.example.webapp.calendar"}})->isService());
}

TEST_F(WebAppTest, ProxyTextFollowsThePolicyAndTheOrderOfPaths) {
    auto app = webApp({{"name", "W"},
                       {"includeFiles", Array{"/etc/w.conf"}},
                       {"proxies", Dictionary{{"/a", proxyEntry("/a", Array{"http://localhost:1/"})},
                                              {"/a/b", proxyEntry("/a/b", Array{"http://localhost:2/"})},
                                              {"/x", proxyEntry("/x", Array{})},
                                              {"nokey", proxyEntry("/n", Array{"http://localhost:3/"})}}}});
    // Paths come out in descending order because Apache takes the first ProxyPass that matches:
    // with /a first, a request for /a/b would go to port 1 instead of 2. An entry without URLs
    // becomes "!", which keeps its path from being proxied. The entry filed under "nokey" yields
    // no text at all.
    const std::string full =
        "\tProxyPass /x !\n"
        "\tProxyPass /a/b http://localhost:2/\n\tProxyPassReverse /a/b http://localhost:2/\n"
        "\tProxyPass /a http://localhost:1/\n\tProxyPassReverse /a http://localhost:1/\n";

    // Policies 0 and 2 place the text on both kinds of site, and policy 1 only on TLS. Policy 3
    // places it only on the plain site, and is the one case that also fills the exclusions.
    const struct {
        std::int64_t policy;
        bool tls;
        bool placed;
        bool excluded;
    } cases[] = {
        {0, false, true, false}, {0, true, true, false}, {1, false, false, false}, {1, true, true, false},
        {2, false, true, false}, {2, true, true, false}, {3, false, true, true},   {3, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "policy " << c.policy << (c.tls ? " on TLS" : " on plain"));
        app->sslPolicy = c.policy;
        const SSLConfig ssl = site(c.tls);
        // New sets for each case, so names collected for an earlier policy cannot satisfy a later
        // check.
        std::set<std::string> includes, exclusions;
        EXPECT_EQ(app->reconstruct(&ssl, includes, exclusions), c.placed ? full : "");
        EXPECT_EQ(includes, c.placed ? std::set<std::string>{"/etc/w.conf"} : std::set<std::string>{});
        // Exclusions hold the keys of "proxies", not the paths: "nokey" is expected rather than
        // "/n", even though that entry adds no text.
        const std::set<std::string> allKeys{"/a", "/a/b", "/x", "nokey"};
        EXPECT_EQ(exclusions, c.excluded ? allKeys : std::set<std::string>{});
    }

    std::set<std::string> includes, exclusions;
    try {
        (void)app->reconstruct(nullptr, includes, exclusions);
        FAIL() << "a missing certificate reference must raise";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), "ConfigException");
        EXPECT_EQ(e.reason(), "nil sslConfig");
    }
}

TEST_F(WebAppTest, ListsHoldEachNameOnceAndFindItWithoutAScan) {
    WebAppList list;
    EXPECT_TRUE(list.addUnique(webApp({{"name", "a"}})));
    EXPECT_TRUE(list.addUnique(webApp({{"name", "b"}})));
    // Same name but another displayName, so the lookup further down can tell which of the two
    // objects the list kept.
    const auto second = webApp({{"name", "a"}, {"displayName", "second"}});
    EXPECT_FALSE(list.addUnique(second));
    EXPECT_FALSE(list.addUnique(nullptr));
    EXPECT_FALSE(list.addUnique(std::make_shared<WebApp>())) << "a web app without a name";
    EXPECT_EQ(list.names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(list.find("a")->displayName, "");
    EXPECT_EQ(list.find("c"), nullptr);
    EXPECT_TRUE(list.remove("a"));
    EXPECT_FALSE(list.remove("a"));
    // Removing "a" moves "b" from second place to first, and the lookup must still give the same
    // object.
    EXPECT_EQ(list.find("b"), list.items().front());
    // Once removed, a name is free again, and the new holder goes to the end instead of the old
    // place.
    EXPECT_TRUE(list.addUnique(second));
    EXPECT_EQ(list.names(), (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace corvane::web
