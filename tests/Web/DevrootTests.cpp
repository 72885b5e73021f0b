#include "Web/ApachePeer.h"
#include "Web/Engine/CommandRunning.h"
#include "Web/Engine/ConfigFile.h"
#include "Web/Engine/MainHost.h"
#include "Web/WebScratchRoot.h"

#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace corvane::web {
namespace {

namespace fs = std::filesystem;
using testing::WebScratchRoot;

constexpr std::string_view kInstallRoot = "Applications/Corvane.app/Contents/CorvaneRoot";

struct DevrootTest : ::testing::Test {
    void SetUp() override {
        const auto layout = CVRunTask(
            "/bin/bash", {(fs::path(CORVANE_SOURCE_DIR) / "devroot/layout").string(), scratch.root().string()});
        ASSERT_EQ(layout.status, 0) << layout.standardError.value_or("");
    }

    fs::path mainFile() const { return scratch.configDirectory() / "httpd_corvane_app.conf"; }
    fs::path tool(std::string_view name) const { return scratch.root() / kInstallRoot / "usr/sbin" / name; }

    /// The syntax check as the web configuration runs it: exactly these two variables, no PATH.
    CVRunTaskResult syntaxCheck() const {
        return CVRunTask(tool("httpd-corvane-wrapper").string(), {"-f", mainFile().string(), "-DWEBSERVICE_ON", "-t"},
                         {.environment = {{"CORVANE_INSTALL_PATH_PREFIX", (scratch.root() / kInstallRoot).string()},
                                          {"MODULE_INSTALL_PATH_PREFIX", ""}}});
    }

    WebScratchRoot scratch;
};

TEST_F(DevrootTest, TheWebServerAcceptsTheTreeBeforeAndAfterTheEngineWritesIt) {
    CORVANE_REQUIRE_PEER(testing::apacheBinary(), "apache2 (package apache2-bin)");
    for (const char* critical : {"sites/0000_127.0.0.1_34580_.conf", "sites/0000_127.0.0.1_34543_.conf",
                                 "sites/virtual_host_global.conf", "httpd_corvane_app.conf"}) {
        SCOPED_TRACE(critical);
        const fs::path path = scratch.configDirectory() / critical;
        EXPECT_EQ(WebScratchRoot::read(path.string() + ".default"), WebScratchRoot::read(path));
        EXPECT_EQ(WebScratchRoot::read(path).find("@ROOT@"), std::string::npos);
    }
    const auto before = syntaxCheck();
    ASSERT_EQ(before.status, 0) << before.standardError.value_or("");

    const auto file = ConfigFile::open(mainFile().string());
    file->read();
    const auto host = MainHost::makeForFile(file, [] { return ModuleRequirements{}; });
    EXPECT_EQ(host->maxClients(), "256");
    EXPECT_EQ(host->keepAliveTimeout(), "15");
    const Dictionary settings{{"maxClients", "64"}, {"keepAliveTimeout", 5.0}};
    host->setSettings(&settings);
    host->write();
    for (const char* site : {"0000_127.0.0.1_34580_.conf", "0000_127.0.0.1_34543_.conf"}) {
        const auto siteFile = ConfigFile::open((scratch.configDirectory() / "sites" / site).string());
        siteFile->read();
        siteFile->write();
    }
    const std::string written = WebScratchRoot::read(mainFile());
    EXPECT_NE(written.find("\tServerLimit 64\n\tMaxRequestWorkers 64\n"), std::string::npos);
    EXPECT_NE(written.find("\nKeepAliveTimeout 5\n"), std::string::npos);
    EXPECT_NE(written.find("\n#LoadModule php7_module "), std::string::npos);

    const auto after = syntaxCheck();
    EXPECT_EQ(after.status, 0) << after.standardError.value_or("");
}

TEST_F(DevrootTest, LaunchdListsTheJobsThatTheServiceControlToolLoads) {
    const std::string control = tool("corvanectl").string();
    EXPECT_EQ(FindLaunchJob("com.example.job"), std::nullopt);
    EXPECT_EQ(runCmd(control, {.args = {"enable", "service=com.example.job"}, .wantErrors = true}).status, 0);
    const auto listed = FindLaunchJob("com.example.job");
    ASSERT_TRUE(listed);
    EXPECT_NE(listed->find("\"Label\" = \"com.example.job\";"), std::string::npos);
    EXPECT_EQ(FindLaunchJob("com.example.other"), std::nullopt);
    EXPECT_EQ(runCmd(control, {.args = {"disable", "service=com.example.job"}}).status, 0);
    EXPECT_EQ(FindLaunchJob("com.example.job"), std::nullopt);
    EXPECT_NE(runCmd(control, {.args = {"enable", "service=../escape"}}).status, 0);
    EXPECT_FALSE(fs::exists(scratch.root() / "var/run/escape"));
}

TEST_F(DevrootTest, TheControlToolServesTheDefaultSite) {
    CORVANE_REQUIRE_PEER(testing::apacheBinary(), "apache2 (package apache2-bin)");
    CORVANE_REQUIRE_PEER(::geteuid() == 0, "root, to serve from a network namespace of the test's own");
    // The server's children run as www-data: they must be able to reach the scratch tree.
    fs::permissions(scratch.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    const std::string control = tool("corvane-apachectl").string();
    const std::string script =
        "set -e\n"
        "ip link set lo up\n"
        "fetch() { curl -s -o - -w ' %{http_code}' \"http://127.0.0.1:$1/\"; echo; }\n"
        "ready() { for i in $(seq 100); do curl -s -o /dev/null http://127.0.0.1:34580/ && return; sleep 0.1; done; }\n"
        "'" +
        control +
        "' start\n"
        "ready\n"
        "fetch 34580; fetch 34543\n"
        "'" +
        control +
        "' stop\n"
        "while [ -e '" +
        (scratch.root() / "var/run/apache2/httpd.pid").string() +
        "' ]; do sleep 0.1; done\n"
        "CORVANE_INSTALL_PATH_PREFIX='" +
        (scratch.root() / kInstallRoot).string() +
        "' MODULE_INSTALL_PATH_PREFIX= "
        "/usr/sbin/apache2 -f '" +
        mainFile().string() +
        "' -k start\n"
        "ready\n"
        "fetch 34580\n";
    // The namespace ends with the script, and every server in it with the namespace.
    const auto run = CVRunTask("/usr/bin/unshare",
                               {"-n", "-m", "-p", "-f", "--kill-child", "--mount-proc", "/bin/sh", "-c", script});
    ASSERT_EQ(run.status, 0) << run.standardError.value_or("");
    const std::string output = run.standardOutput.value_or("");
    EXPECT_NE(output.find("The web service is running.</h1></body></html>\n 200\n"), std::string::npos) << output;
    EXPECT_NE(output.find("The web service is running.</h1></body></html>\n 200\n", output.find(" 200\n") + 5),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Websites are turned off.</h1></body></html>\n 403\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace corvane::web
