/*
 * Builds a fresh product tree for each test and gives tests short ways to drive a WebConfig engine
 * against it. SetUp lays out the tree, then puts scripts in place of three control tools; the
 * scripts append to one log, which takeCalls reads and empties. Settings pass through as JSON
 * text: readSettings parses what the engine reads, a test edits the Dictionary, and writeSettings
 * sends it back.
 */
#pragma once

#include "Web/Engine/SSLIdentityManagerTesting.h"
#include "Web/Engine/WebConfig.h"
#include "Web/WebScratchRoot.h"

#include <CorvaneFoundation/Platform/Json.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::web {

// Relative, because it is joined to the scratch root: with a leading slash, the path operator
// would drop the root before it.
inline constexpr std::string_view kInstallRoot = "Applications/Corvane.app/Contents/CorvaneRoot";

/// The sample product tree, with the web server's and the service proxy's control tools and the
/// service-control tool replaced by ones that note their arguments in "calls" (and exit with the
/// status in "<tool>.status" when there is one), and a default certificate that needs no tool.
class WebConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.layOutProductTree());
        for (const char* tool : {"corvane-apachectl", "razuzedidiv", "corvanectl"}) stub(tool);
        // Once for the process: the manager that one replaces stays alive.
        static const bool certificatesFromMemory = [] {
            // The static's initializer runs in the first SetUp of the process; later fixtures skip
            // it and keep this manager.
            setSharedSSLIdentityManagerForTesting(std::make_unique<SSLIdentityManager>("", ""));
            return true;
        }();
        (void)certificatesFromMemory;
    }

    // The script looks for the status file when it runs, so failTool works after SetUp too. It
    // logs first and exits afterwards, so a failing call is noted as well. With "1" in
    // corvane-apachectl.status, a run adds its line and exits 1.
    void stub(std::string_view tool) const {
        const std::filesystem::path status = scratch.root() / (std::string(tool) + ".status");
        scratch.writeScript(scratch.root() / kInstallRoot / "usr/sbin" / tool,
                            "echo \"" + std::string(tool) + " $*\" >> '" + calls().string() + "'\n[ -e '" +
                                status.string() + "' ] && exit \"$(cat '" + status.string() + "')\"\nexit 0");
    }
    /// The web server's job file, with the web service switched on.
    void switchWebServiceOn() const {
        const Dictionary job{{"Label", "com.tarvik.corvane.httpd"},
                             {"ProgramArguments", Array{"httpd", "-D", "WEBSERVICE_ON"}}};
        const auto bytes = writePropertyList(Value(job), PropertyListFormat::Xml);
        // ASSERT leaves only this helper; the calling test is marked failed but goes on.
        ASSERT_TRUE(bytes);
        scratch.write(scratch.root() / kInstallRoot / "System/Library/LaunchDaemons/com.tarvik.corvane.httpd.plist",
                      std::string(bytes->begin(), bytes->end()));
    }
    // The status file stays, so later runs of the tool in the same test fail too.
    void failTool(std::string_view tool, int status) const {
        scratch.write(scratch.root() / (std::string(tool) + ".status"), std::to_string(status));
    }
    std::filesystem::path calls() const { return scratch.root() / "calls"; }
    // Removing the log makes the next answer hold only calls made after this one.
    std::string takeCalls() const {
        std::string text = testing::WebScratchRoot::read(calls());
        std::filesystem::remove(calls());
        return text;
    }
    std::filesystem::path sites() const { return scratch.configDirectory() / "sites"; }
    // siteFile("any_8080_a.example") gives sites/0000_any_8080_a.example.conf.
    std::filesystem::path siteFile(std::string_view vhid) const {
        return sites() / ("0000_" + std::string(vhid) + ".conf");
    }

    // ASSERT needs a void function, so a failed parse is recorded with EXPECT and answered with an
    // empty Dictionary.
    static Dictionary readSettings(WebConfig& engine) {
        auto parsed = readJson(engine.read());
        EXPECT_TRUE(parsed && parsed->dictionary());
        return parsed && parsed->dictionary() ? *parsed->dictionary() : Dictionary();
    }
    static std::int64_t writeSettings(WebConfig& engine, const Dictionary& settings) {
        auto text = writeJson(Value(settings));
        EXPECT_TRUE(text);
        return engine.write(text ? *text : std::string());
    }
    // Refers into `settings`, so edits change it directly; the key must be present and hold a
    // list.
    static Array& customSites(Dictionary& settings) { return *settings.at("customSites").array(); }

    /// A new site object named `name` on `port`, any address.
    Dictionary newSite(std::string_view name, std::int64_t port = 8080) const {
        // The document root lies below the tree's data location, so the site is one that a new
        // data location moves.
        return Dictionary{
            {"serverName", std::string(name)},
            {"serverAddress", "*"},
            {"port", port},
            {"documentRoot", (scratch.root() / "Library/Corvane/Web/Data/Sites" / name).string()},
            {"serverAliases", Array{"www." + std::string(name)}},
            {"directoryIndexes", Array{"index.html"}},
            {"aliases", Array{Dictionary{{"matchType", 0},
                                         {"urlPathOrRegularExpression", "/pics"},
                                         {"fileSystemPath", (scratch.root() / "pics").string()}}}},
            {"redirects", Array{Dictionary{{"matchType", 0},
                                           {"status", "302"},
                                           {"urlPathOrRegularExpression", "/old"},
                                           {"destinationURL", "http://example.org/new"}}}},
            {"networkAccesses", Array{Dictionary{{"urlPath", "/private/"}, {"allowedAddresses", Array{"10.0.0.0/8"}}}}},
            {"allowFolderListing", true},
        };
    }
    /// Read, add `objects` as custom sites, write; answers the settings read back.
    Dictionary addSites(WebConfig& engine, std::vector<Dictionary> objects) const {
        // Starts from the current settings, because a custom site left out of a write is deleted.
        Dictionary settings = readSettings(engine);
        for (auto& object : objects) customSites(settings).emplace_back(std::move(object));
        EXPECT_EQ(writeSettings(engine, settings), WebConfig::kWritten);
        return readSettings(engine);
    }

    testing::WebScratchRoot scratch;
};

}  // namespace corvane::web
