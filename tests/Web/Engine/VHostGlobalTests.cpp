/*
 * Checks how VHostGlobal gathers the Listen lines of a set of sites and writes them to
 * virtual_host_global.conf. The tests describe sites by short specs, hand them to update() and
 * compare the text of reconstruct() or the set from nameVirtualHosts(); write() then puts that
 * text into the scratch configuration folder. Two things besides the sites matter: a property file
 * that turns the redirect to TLS on or off, and an optional main host that is told about a module
 * the sites need.
 */
#include "Web/Engine/ConfigException.h"
#include "Web/Engine/ConfigFile.h"
#include "Web/Engine/MainHost.h"
#include "Web/Engine/VHostGlobal.h"
#include "Web/Engine/WebVHost.h"
#include "Web/WebScratchRoot.h"

#include <CorvaneFoundation/Platform/Exception.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace corvane::web {
namespace {

namespace fs = std::filesystem;
using testing::WebScratchRoot;

struct SiteSpec {
    std::string address;
    std::string port;
    bool requiresSSL = false;
    bool serverSideIncludes = false;
};

std::shared_ptr<WebVHost> makeSite(const SiteSpec& spec) {
    auto site = std::make_shared<WebVHost>();
    site->serverAddress = spec.address;
    site->port = spec.port;
    site->serverName = "www.example.com";
    site->sslConfig.setRequiresSSL(spec.requiresSSL);
    OptionsConfig options;
    options.enableServerSideIncludes = spec.serverSideIncludes;
    site->optionsConfig = options;
    return site;
}

// Puts the two loopback sites, 34580 without TLS and 34543 with it, ahead of the custom ones. That
// is why the expected lists hold both entries unless a site for every address takes over the port.
std::vector<std::shared_ptr<WebVHost>> sitesWith(std::vector<SiteSpec> custom) {
    std::vector<SiteSpec> specs{{"127.0.0.1", "34580"}, {"127.0.0.1", "34543", true}};
    specs.insert(specs.end(), custom.begin(), custom.end());
    std::vector<std::shared_ptr<WebVHost>> sites;
    for (const auto& spec : specs) sites.push_back(makeSite(spec));
    return sites;
}

// Builds the expected text in the order given, so callers list the entries sorted as text: "*"
// comes before digits, and digits before "[".
std::string listenText(const std::vector<std::string>& listens) {
    std::string text(VHostGlobal::kPrefixText);
    for (const auto& listen : listens) text += "Listen\t" + listen + "\n";
    return text;
}

struct VHostGlobalTest : ::testing::Test {
    fs::path globalFile() const { return scratch.configDirectory() / "sites/virtual_host_global.conf"; }
    /// Sets the engine property; each time with a modification date of its own, so that it is read again.
    void redirectToSSL(bool on) {
        const auto path =
            scratch.write(scratch.configDirectory() / "WebConfigProperties.plist",
                          std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                      "<key>WebConfig</key><dict><key>CreateRedirectToSSLVirtualHost</key>") +
                              (on ? "<true/>" : "<false/>") + "</dict></dict></plist>\n");
        // The growing count sets the dates of successive versions apart, even if two writes fall
        // into the same tick of the file system's clock.
        fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(++edits));
    }

    WebScratchRoot scratch;
    int edits = 0;
};

TEST_F(VHostGlobalTest, ListenLinesFollowTheSites) {
    struct Case {
        const char* what;
        std::vector<SiteSpec> custom;
        bool redirectToSSL;
        std::vector<std::string> listens;
    };
    const Case cases[] = {
        {"only the default sites", {}, false, {"127.0.0.1:34543", "127.0.0.1:34580"}},
        {"every address on port 80 takes the plain port from the loopback",
         {{"*", "80"}},
         false,
         {"*:34580", "127.0.0.1:34543"}},
        {"every address on port 443", {{"*", "443"}}, false, {"*:34543", "127.0.0.1:34580"}},
        {"the address that site files write as any", {{"any", "34580"}}, false, {"*:34580", "127.0.0.1:34543"}},
        {"IPv6 in brackets, with the plain port for the redirect to TLS",
         {{"2001:db8::7", "443", true}},
         true,
         {"127.0.0.1:34543", "127.0.0.1:34580", "[2001:db8::7]:34543", "[2001:db8::7]:34580"}},
        {"no redirect without the property",
         {{"192.0.2.7", "443", true}},
         false,
         {"127.0.0.1:34543", "127.0.0.1:34580", "192.0.2.7:34543"}},
        {"another port as it is",
         {{"192.0.2.7", "8080"}},
         false,
         {"127.0.0.1:34543", "127.0.0.1:34580", "192.0.2.7:8080"}},
        {"two sites on one line",
         {{"192.0.2.7", "80"}, {"192.0.2.7", "34580"}},
         false,
         {"127.0.0.1:34543", "127.0.0.1:34580", "192.0.2.7:34580"}},
        {"hostile addresses and ports are left out",
         {{"192.0.2.7\nListen 9", "80"},
          {"192.0.2.8", "80 81"},
          {"\"192.0.2.9", "80"},
          {"", "80"},
          {"192.0.2.10", "0"}},
         false,
         {"127.0.0.1:34543", "127.0.0.1:34580"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written before the update, so that the update works with this case's value.
        redirectToSSL(c.redirectToSSL);
        VHostGlobal global;
        global.update(sitesWith(c.custom), nullptr);
        EXPECT_EQ(global.reconstruct(), listenText(c.listens));
    }
}

TEST_F(VHostGlobalTest, AnUpdateDescribesOnlyItsOwnSites) {
    VHostGlobal global;
    global.update(sitesWith({{"192.0.2.7", "8080"}}), nullptr);
    EXPECT_TRUE(global.nameVirtualHosts().contains("192.0.2.7:8080"));
    // The entry for 8080 has to vanish, so each update must start from an empty set and not add to
    // the last one.
    global.update(sitesWith({}), nullptr);
    EXPECT_EQ(global.nameVirtualHosts(), (std::set<std::string>{"127.0.0.1:34543", "127.0.0.1:34580"}));
    // Without any sites the TLS loopback entry remains, while the plain one goes with its site.
    global.update({}, nullptr);
    EXPECT_EQ(global.nameVirtualHosts(), (std::set<std::string>{"127.0.0.1:34543"}));
}

TEST_F(VHostGlobalTest, ServerSideIncludesRequireTheirModuleOnce) {
    const auto path = scratch.write(scratch.configDirectory() / "httpd_corvane_app.conf", "Listen 80\n");
    const auto file = ConfigFile::open(path.string());
    file->read();
    const auto host = MainHost::makeForFile(file);
    VHostGlobal global;
    global.update(sitesWith({{"192.0.2.7", "80"}}), host.get());
    EXPECT_TRUE(host->additionalRequiredModuleNames().empty());
    // Two sites in two passes give four occasions to ask for the module, and the list may still
    // name it once.
    for (int pass = 0; pass < 2; ++pass) {
        global.update(sitesWith({{"192.0.2.7", "80", false, true}, {"192.0.2.8", "80", false, true}}), host.get());
    }
    EXPECT_EQ(host->additionalRequiredModuleNames(), std::vector<std::string>{"include_module"});
    // Without a main host the need is only logged.
    global.update(sitesWith({{"192.0.2.7", "80", false, true}}), nullptr);
}

TEST_F(VHostGlobalTest, WritingReplacesTheFileAndKeepsTheOldOne) {
    // One Listen line, where the update below yields two, so the kept copy and the new file cannot
    // be mistaken for each other.
    const std::string old = listenText({"127.0.0.1:34580"});
    scratch.write(globalFile(), old);
    VHostGlobal global;
    EXPECT_EQ(global.filePath(), globalFile().string());
    global.update(sitesWith({{"*", "80"}}), nullptr);
    global.write();
    EXPECT_EQ(WebScratchRoot::read(globalFile()), global.reconstruct());
    EXPECT_EQ(WebScratchRoot::read(globalFile().string() + ".prev"), old);
    ASSERT_NE(global.configFile(), nullptr);
    EXPECT_EQ(global.configFile()->owner(), nullptr);
}

TEST_F(VHostGlobalTest, AFileThatCannotBeOpenedIsNeverWritten) {
    VHostGlobal global;
    global.update(sitesWith({}), nullptr);
    // ADD_FAILURE is reached only if write() returns. An exception of another type is not caught
    // here and fails the test by itself.
    const auto raises = [&](const char* what) {
        SCOPED_TRACE(what);
        try {
            global.write();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& exception) {
            EXPECT_TRUE(isConfigException(exception)) << exception.name();
        }
    };
    // The failed attempt must not leave a new file behind.
    raises("missing, with no default copy");
    EXPECT_FALSE(fs::exists(globalFile()));

    // A missing file is restored from its default copy first, and then written.
    scratch.write(globalFile().string() + ".default", "Listen 1\n");
    // The same object works again after its failure. The restored "Listen 1" is just the starting
    // point and must be gone once the new text is written.
    global.write();
    EXPECT_EQ(WebScratchRoot::read(globalFile()), global.reconstruct());

    fs::remove(globalFile());
    // The default copy goes too, so that nothing is left to restore from when write() meets a
    // directory in the file's place.
    fs::remove(globalFile().string() + ".default");
    fs::create_directory(globalFile());
    raises("not a file that can be read");
    EXPECT_TRUE(fs::is_directory(globalFile()));
}

}  // namespace
}  // namespace corvane::web
