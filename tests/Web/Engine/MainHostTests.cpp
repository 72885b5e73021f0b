/*
 * Checks how the main server configuration is read, changed and written back in place. Each test
 * gives the fixture a configuration text, gets a host built on the parsed file, changes its limits
 * or module needs, and compares the file on disk after write(). Limits are put only into lines
 * that exist, and modules are switched by adding or removing the comment sign before their
 * LoadModule line. The host does not keep its file alive, so the fixture holds the shared pointer
 * for as long as the host is used.
 */
#include "Web/Engine/ConfigException.h"
#include "Web/Engine/MainHost.h"
#include "Web/WebScratchRoot.h"

#include <gtest/gtest.h>

namespace corvane::web {
namespace {

using testing::WebScratchRoot;

// mainHost() has to run before written(), because it sets the path that written() reads.
struct MainHostTest : ::testing::Test {
    std::shared_ptr<MainHost> mainHost(const std::string& text, ModuleRequirementsSource modules = {}) {
        path = scratch.write(scratch.configDirectory() / "httpd_corvane_app.conf", text).string();
        file = ConfigFile::open(path);
        file->read();
        return MainHost::makeForFile(file, std::move(modules));
    }
    std::string written() const { return WebScratchRoot::read(path); }

    WebScratchRoot scratch;
    std::string path;
    std::shared_ptr<ConfigFile> file;
};

TEST_F(MainHostTest, MaxClientsBecomesMaxRequestWorkers) {
    // The value is untouched, yet writing renames the directive and reduces the three blanks to
    // one. The line feed at the end of the text is not written back.
    const auto host =
        mainHost("ServerRoot \"/usr\"\n<IfModule mpm_prefork_module>\n    MaxClients   150\n</IfModule>\n");
    EXPECT_EQ(host->maxClients(), "150");
    EXPECT_EQ(host->settings(), (Dictionary{{"maxClients", "150"}}));
    host->write();
    EXPECT_EQ(written(), "ServerRoot \"/usr\"\n<IfModule mpm_prefork_module>\n    MaxRequestWorkers 150\n</IfModule>");
}

TEST_F(MainHostTest, TheLimitsGoIntoTheFirstActiveLineOfEach) {
    // Reading answers the last active line, so 7 wins over 150. Writing goes to the first active
    // line of each directive, skips commented ones and leaves the later 7s alone.
    const auto host = mainHost(
        "\n#MaxRequestWorkers 10\nMaxRequestWorkers  150\nServerLimit 150\n#KeepAliveTimeout 99\n"
        "KeepAliveTimeout 5\n#KeepAliveTimeout 98\nMaxRequestWorkers 7\nServerLimit 7\n\n");
    EXPECT_EQ(host->maxClients(), "7");
    EXPECT_EQ(host->keepAliveTimeout(), "5");
    // One maxClients value fills both MaxRequestWorkers and ServerLimit, and the number 15.0 is
    // written as "15".
    const Dictionary settings{{"maxClients", "400"}, {"keepAliveTimeout", 15.0}};
    host->setSettings(&settings);
    host->write();
    EXPECT_EQ(written(),
              "#MaxRequestWorkers 10\nMaxRequestWorkers 400\nServerLimit 400\n#KeepAliveTimeout 99\n"
              "KeepAliveTimeout 15\n#KeepAliveTimeout 98\nMaxRequestWorkers 7\nServerLimit 7");
}

TEST_F(MainHostTest, MissingLimitLinesAreNotAdded) {
    const auto host = mainHost("Listen 80\n#ServerLimit 3\n");
    // The commented ServerLimit does not count as a value, so the built-in 256 is answered.
    EXPECT_EQ(host->maxClients(), "256");
    EXPECT_EQ(host->keepAliveTimeout(), std::nullopt);
    EXPECT_EQ(host->settings(), (Dictionary{{"maxClients", "256"}}));
    // Null settings are accepted and change nothing.
    host->setSettings(nullptr);
    // A null entry is treated like a missing one: keepAliveTimeout stays unset and does not appear
    // in the settings read back.
    const Dictionary settings{{"maxClients", 300}, {"keepAliveTimeout", nullptr}};
    host->setSettings(&settings);
    EXPECT_EQ(host->settings(), (Dictionary{{"maxClients", "300"}}));
    host->write();
    EXPECT_EQ(written(), "Listen 80\n#ServerLimit 3");
}

TEST_F(MainHostTest, LimitsFromSettingsAreOneArgumentOrRefused) {
    const auto host = mainHost("MaxRequestWorkers 150\nKeepAliveTimeout 5\n");
    // The cases share one host and their order matters, as each starts from the values the one
    // before left. After "7" is accepted, the refused cases must still show "7" and "150". Numbers
    // for the timeout lose their fraction, 2.4 giving "2", while maxClients takes 64.0 as "64" but
    // refuses 2.5.
    struct Case {
        Dictionary settings;
        bool accepted;
        std::string maxClients;
        std::optional<std::string> keepAlive;
    } cases[] = {
        {{{"keepAliveTimeout", 2.4}}, true, "150", "2"},
        {{{"keepAliveTimeout", "500ms"}}, true, "150", "500ms"},
        {{{"keepAliveTimeout", "7"}}, true, "150", "7"},
        {{{"keepAliveTimeout", "5 \nLoadModule evil_module /tmp/evil.so"}}, false, "150", "7"},
        {{{"keepAliveTimeout", -1.0}}, false, "150", "7"},
        {{{"maxClients", "150\nLoadModule evil_module /tmp/evil.so"}}, false, "150", "7"},
        {{{"maxClients", "1 2"}}, false, "150", "7"},
        {{{"maxClients", true}}, false, "150", "7"},
        {{{"maxClients", 2.5}}, false, "150", "7"},
        {{{"maxClients", 64.0}}, true, "64", "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Value(c.settings).description());
        bool accepted = true;
        try {
            host->setSettings(&c.settings);
        } catch (const Exception& e) {
            EXPECT_TRUE(isConfigException(e));
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted);
        // Checked after refusals too: a refused value must leave both limits as they were.
        EXPECT_EQ(host->maxClients(), c.maxClients);
        EXPECT_EQ(host->keepAliveTimeout(), c.keepAlive);
    }
}

TEST_F(MainHostTest, OnlyTheModulesOfWebAppsAreSwitched) {
    // The last line names no module, so it is in neither list and is written back as it stands.
    const std::string text =
        "#LoadModule php7_module /php.so\n"
        "LoadModule wsgi_module /wsgi.so\n"
        "LoadModule include_module /include.so\n"
        "LoadModule  rewrite_module  /rewrite.so\n"
        "#LoadModule dav_module /dav.so\n"
        "LoadModule\n";
    // The first part lists module names directly, the second groups them under an identifier.
    // After a write, only the names from the second part are found in
    // additionalRequiredModuleNames().
    ModuleRequirements requirements{{"php7_module", "dav_module"}, {{"com.example.global", {"rewrite_module"}}}};
    // Captured by reference, so the requirements assigned further down are what the second write
    // sees.
    const auto host = mainHost(text, [&] { return requirements; });
    EXPECT_EQ(host->enabledModules(), (std::vector<std::string>{"wsgi_module", "include_module", "rewrite_module"}));
    EXPECT_EQ(host->disabledModules(), (std::vector<std::string>{"php7_module", "dav_module"}));

    host->write();
    EXPECT_EQ(written(),
              "LoadModule php7_module /php.so\n"
              "#LoadModule wsgi_module /wsgi.so\n"
              "#LoadModule include_module /include.so\n"
              "LoadModule  rewrite_module  /rewrite.so\n"
              "LoadModule dav_module /dav.so\n"
              "LoadModule");
    EXPECT_EQ(host->additionalRequiredModuleNames(), std::vector<std::string>{"rewrite_module"});

    // A site with server-side includes keeps its module loaded.
    requirements = {{}, {}};
    // The list is returned by reference, and a name added to it counts in the next write even
    // though the source no longer asks for anything.
    host->additionalRequiredModuleNames().push_back("include_module");
    host->write();
    // The leading line feed in the search text rules out a match inside "#LoadModule
    // include_module".
    EXPECT_NE(written().find("\nLoadModule include_module /include.so\n"), std::string::npos);
    EXPECT_NE(written().find("#LoadModule php7_module /php.so\n"), std::string::npos);
}

TEST_F(MainHostTest, WithoutAModuleSourceEveryModuleKeepsItsState) {
    // No source is passed, which differs from a source that answers empty requirements: the latter
    // comments out modules, as the second write of the test above shows.
    const auto host = mainHost("#LoadModule php7_module /php.so\nLoadModule wsgi_module /wsgi.so\n");
    host->write();
    EXPECT_EQ(written(), "#LoadModule php7_module /php.so\nLoadModule wsgi_module /wsgi.so");
}

TEST_F(MainHostTest, WritingWithoutItsFileRaises) {
    const auto host = mainHost("Listen 80\n");
    // Has to come before the reset, which empties the pointer. Once the fixture lets go of the
    // file, the host can no longer reach it and write() raises.
    file->setOwner(nullptr);
    file.reset();
    EXPECT_THROW(host->write(), Exception);
}

}  // namespace
}  // namespace corvane::web
