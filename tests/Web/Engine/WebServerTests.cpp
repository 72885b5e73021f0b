#include "Web/ApachePeer.h"
#include "Web/Engine/VHostGlobal.h"
#include "Web/Engine/WebServer.h"
#include "Web/Engine/WebVHost.h"
#include "Web/WebScratchRoot.h"
#include "Web/ServingNamespace.h"
#include "support/StandInSupervisor.h"

#include <CorvaneFoundation/System/Helper/CVSupervisorClient.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace corvane::web {
namespace {

namespace fs = std::filesystem;
using testing::WebScratchRoot;

// Used by both the parser test and the syntax check test, so both expect the path in its first
// line. It ends with a newline, so that other lines can be joined to it.
const std::string kSiteError =
    "AH00526: Syntax error on line 2 of /srv/Library/Corvane/Web/Config/apache2/sites/0000_any_80_www.conf:\n"
    "Invalid command 'Bogus', perhaps misspelled or defined by a module not included in the server configuration\n";

// The first line that names a path decides, even if that path is no site file: with
// /srv/httpd.conf on the first line and a site file on the second, the result is empty. A path
// counts as a site file here when it lies in a sites folder.
TEST(WebServerCheckMessage, TheSiteFileComesFromTheFirstLineThatNamesAPath) {
    // The warning about [/srv/www] is passed over, since no colon follows the path directly, and
    // the next line is used. Where one line names two files, /etc/x.conf and /srv/x/sites/y.conf,
    // the one in the sites folder is returned.
    const std::pair<std::string, std::string> cases[] = {
        {kSiteError, "/srv/Library/Corvane/Web/Config/apache2/sites/0000_any_80_www.conf"},
        {"AH00526: Syntax error on line 9 of /srv/Library/Corvane/Web/Config/apache2/httpd_corvane_app.conf:\n"
         "Invalid command 'Bogus'\n",
         ""},
        {"\nAH00112: Warning: DocumentRoot [/srv/www] does not exist\n" + kSiteError,
         "/srv/Library/Corvane/Web/Config/apache2/sites/0000_any_80_www.conf"},
        {"AH00526: Syntax error on line 9 of /srv/httpd.conf:\n" + kSiteError, ""},
        {"Syntax error in -C /etc/x.conf: a /srv/x/sites/y.conf: and more", "/srv/x/sites/y.conf"},
        {"no path here: none\nAH00526: on line 1 of /srv/sites/a.conf:\n", "/srv/sites/a.conf"},
        {"", ""},
    };
    for (const auto& [message, file] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(WebServer::siteFileInCheckMessage(message), file);
    }
}

struct WebServerTest : ::testing::Test {
    // Appending an absolute path with the / operator would replace the scratch root, so the
    // leading slash is taken off first: /a/b becomes <root>/a/b.
    fs::path product(std::string_view fixedPath) const { return scratch.root() / fs::path(fixedPath).relative_path(); }
    // The body goes in unescaped, so callers must pass well-formed key and value elements.
    static std::string plist(std::string_view body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + std::string(body) +
               "</dict></plist>\n";
    }

    // GoogleTest builds a new fixture for each test, so no test sees files that another one left
    // here.
    WebScratchRoot scratch;
};

// Either source is enough: the job's arguments switch the service on even while the properties say
// false. A file that is missing or malformed counts as not saying on, and leaves the decision to
// the other one.
TEST_F(WebServerTest, TheWebServiceIsOnByItsJobOrByTheProperties) {
    struct Case {
        const char* what;
        // No value means that the file is not written, which is a different case from a file whose
        // text is no property list.
        std::optional<std::string> job;  ///< the job file's text
        std::optional<std::string> properties;
        bool on;
    };
    // The arguments are pasted in as ready string elements; an empty text gives a job with an
    // empty argument array.
    const auto job = [](std::string_view arguments) {
        return plist("<key>Label</key><string>com.tarvik.corvane.httpd</string><key>ProgramArguments</key><array>" +
                     std::string(arguments) + "</array>");
    };
    const std::string on = plist("<key>WebConfig</key><dict><key>WebServiceOn</key><true/></dict>");
    const std::string off = plist("<key>WebConfig</key><dict><key>WebServiceOn</key><false/></dict>");
    const Case cases[] = {
        {"the job's arguments name it", job("<string>httpd</string><string>WEBSERVICE_ON</string>"), off, true},
        {"the job's arguments do not, the properties do", job("<string>-DWEBSERVICE_ON</string>"), on, true},
        {"neither", job("<string>httpd</string>"), plist("<key>WebConfig</key><dict/>"), false},
        {"the properties say off", job(""), off, false},
        {"no job file and no properties file", std::nullopt, std::nullopt, false},
        {"properties that are no dictionary", std::nullopt,
         "<plist><array><string>WebServiceOn</string></array></plist>", false},
        {"a job file that is no property list, properties on", "WEBSERVICE_ON", on, true},
    };
    const fs::path jobFile = product(kWebServerLaunchPlistPath);
    const fs::path propertiesFile = scratch.configDirectory() / "WebConfigProperties.plist";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one tree, so both files go first. Otherwise a case without a job file
        // would find the one written for the case before it.
        fs::remove(jobFile);
        fs::remove(propertiesFile);
        if (c.job) scratch.write(jobFile, *c.job);
        if (c.properties) scratch.write(propertiesFile, *c.properties);
        EXPECT_EQ(WebServer().isConfiguredForWebService(), c.on);
    }
}

// The script writes its arguments to one file and prints its environment, so that one run shows
// both. No root is needed, because the constructor argument stands for the privilege.
TEST_F(WebServerTest, TheSyntaxCheckRunsTheWrapperWithExactlyItsEnvironment) {
    const fs::path ran = scratch.root() / "ran";
    // The script helper takes a path relative to the scratch root. PWD is filtered out because the
    // shell sets it itself, and sorting makes the order of the variables predictable.
    scratch.writeScript(product(kWebServerWrapperPath).lexically_relative(scratch.root()),
                        "echo \"$@\" >'" + ran.string() +
                            "'\n"
                            "env | grep -v '^PWD=' | sort\n"
                            "printf '%s' \"$CHECK_ERROR\" >&2\n"
                            "exit \"${CHECK_STATUS:-0}\"");
    const std::string main = scratch.configDirectory() / "httpd_corvane_app.conf";
    // These two variables are the whole environment that the wrapper may see; the second is
    // present but empty.
    const std::string expectedOutput =
        "CORVANE_INSTALL_PATH_PREFIX=" + product(kWebServerInstallRoot).string() + "\nMODULE_INSTALL_PATH_PREFIX=\n";

    WebServer server(true);
    EXPECT_TRUE(server.webConfigIsValid());
    EXPECT_EQ(WebScratchRoot::read(ran), "-f " + main + " -DWEBSERVICE_ON -t\n");
    EXPECT_EQ(server.configCheckMessage(), expectedOutput);
    EXPECT_EQ(server.configErrorFile(), "");

    // The failing check's messages are the wrapper's own, whatever the caller's environment holds.
    ::setenv("CHECK_STATUS", "1", 1);
    ::setenv("CHECK_ERROR", kSiteError.c_str(), 1);
    // Had the two variables reached the script, it would have exited with 1, so a passing check
    // proves that they were held back.
    EXPECT_TRUE(server.configIsValid(main));
    ::unsetenv("CHECK_STATUS");
    ::unsetenv("CHECK_ERROR");
    // The message holds single quotes, so the script prints it from a file instead of carrying it
    // inside a quoted shell word.
    const fs::path error = scratch.write("error", kSiteError);
    scratch.writeScript(product(kWebServerWrapperPath).lexically_relative(scratch.root()),
                        "echo checked; cat '" + error.string() + "' >&2; exit 1");
    EXPECT_FALSE(server.configIsValid(main));
    EXPECT_EQ(server.configCheckStatus(), 1);
    // The message is the standard output, a newline, then the error output: echo gives
    // "checked\n", the separator adds the empty line. In the passing check above, where the error
    // output was empty, no separator was added.
    EXPECT_EQ(server.configCheckMessage(), "checked\n\n" + kSiteError);
    EXPECT_EQ(server.configErrorFile(), "/srv/Library/Corvane/Web/Config/apache2/sites/0000_any_80_www.conf");

    // A program that cannot start fails the check with an empty message and clears the old file.
    fs::remove(product(kWebServerWrapperPath));
    EXPECT_FALSE(server.configIsValid(main));
    EXPECT_EQ(server.configCheckStatus(), -1);
    EXPECT_EQ(server.configCheckMessage(), "");
    EXPECT_EQ(server.configErrorFile(), "");

    // Not running as root: nothing runs and the check passes.
    WebServer unprivileged(false);
    // The wrapper is still missing at this point, so a pass shows that the check did not try to
    // run it.
    EXPECT_TRUE(unprivileged.configIsValid(main));
    EXPECT_EQ(unprivileged.configCheckMessage(), "");
}

TEST_F(WebServerTest, StoppingDestroysTheWebDAVSharingJobs) {
    CORVANE_REQUIRE_PEER(::geteuid() == 0, "root, to serve the supervisor's service");
    test::StandInSupervisor supervisor;
    ASSERT_TRUE(supervisor.start());
    const fs::path calls = scratch.root() / "calls";
    // Appending keeps the calls in order for the comparison further down. The exit status 4 is
    // there to be recognised when the operations hand it back.
    scratch.writeScript(product(kWebServerControlToolPath).lexically_relative(scratch.root()),
                        "echo \"$@\" >>'" + calls.string() + "'; echo done; exit 4");
    for (const char* label :
         {"org.apache.httpd.webdavsharing.a", "org.apache.httpd.webdavsharing.b", "org.example.other"})
        ASSERT_EQ(CVSupervisorCreateService(nullptr, {{"Label", label}, {"Program", "/bin/true"}}), true);
    // One of the two sharing jobs is enabled and the other is not, so stopping has to find jobs in
    // both of the supervisor's lists.
    ASSERT_TRUE(CVSupervisorSetServiceEnabled(nullptr, "org.apache.httpd.webdavsharing.a", true));

    WebServer server;
    for (auto [operation, name] : {std::pair{&WebServer::start, "start"}, std::pair{&WebServer::restart, "restart"},
                                   std::pair{&WebServer::graceful, "graceful"}}) {
        const RunCmdResult result = (server.*operation)();
        EXPECT_EQ(result.status, 4) << name;
        EXPECT_EQ(result.output, "done\n") << name;
    }
    // The setup has already sent requests; this count marks where those of the stop begin.
    const std::size_t before = supervisor.requests().size();
    EXPECT_EQ(server.stop().status, 4);
    EXPECT_EQ(WebScratchRoot::read(calls), "start\nrestart\ngraceful\nstop\n");
    const auto listed = CVSupervisorClientPerformCommand(nullptr, "list", std::nullopt, 30);
    ASSERT_TRUE(listed);
    // Both sharing jobs are gone, the enabled one included, while the job with another label
    // prefix stays.
    EXPECT_EQ(*listed, (Dictionary{{"enabledServices", Array{}}, {"disabledServices", Array{"org.example.other"}}}));
    const auto requests = supervisor.requests();
    // One listing and two removals make at least three requests. The assertion also guards the
    // indexing below.
    ASSERT_GE(requests.size(), before + 3);
    EXPECT_EQ(requests[before].command, "list");
    EXPECT_FALSE(requests[before].arguments);

    // Without the supervisor the web server still stops.
    supervisor.stop();
    EXPECT_EQ(server.stop().status, 4);
}

struct WebServerOnApacheTest : WebServerTest {
    void SetUp() override {
        CORVANE_REQUIRE_PEER(testing::apacheBinary(), "apache2 (package apache2-bin)");
        CORVANE_REQUIRE_PEER(::geteuid() == 0, "root, to serve from a namespace of the test's own");
        ASSERT_TRUE(scratch.layOutProductTree());
        scratch.openToTheServer();
        // The control tool runs the web server inside the namespace.
        ASSERT_TRUE(space.runToolInside(product(kWebServerControlToolPath))) << "no namespace";
        // Set last, because GoogleTest calls TearDown even after a failed SetUp, and the server
        // must not be stopped if the setup did not finish.
        started_ = true;
    }
    void TearDown() override {
        // Stops the server when a test ends early on a failed assertion. The result is dropped,
        // since a test that ran through has stopped it already.
        if (started_) (void)server.stop();
    }

    testing::ServingNamespace space;
    bool started_ = false;
    WebServer server{true};
};

TEST_F(WebServerOnApacheTest, ABrokenSiteFailsTheCheckAndTheRestartAndTheOldServerGoesOn) {
    // Every address on the plain port, beside the default sites on the loopback: the server must bind.
    auto everyAddress = std::make_shared<WebVHost>();
    everyAddress->serverAddress = "*";
    everyAddress->port = "80";
    auto defaults = std::make_shared<WebVHost>();
    defaults->serverAddress = "127.0.0.1";
    // A copy of the plain default site, so both share the loopback address and differ in the port.
    auto secure = std::make_shared<WebVHost>(*defaults);
    secure->port = "34543";
    VHostGlobal global;
    global.update({defaults, secure, everyAddress}, nullptr);
    global.write();
    ASSERT_TRUE(server.webConfigIsValid()) << server.configCheckMessage();

    ASSERT_EQ(server.start().status, 0);
    EXPECT_EQ(space.fetchWhenServing("http://127.0.0.1:34580/"), 200);

    const fs::path broken = scratch.configDirectory() / "sites/0000_127.0.0.1_34580_broken.conf";
    scratch.write(broken,
                  "<VirtualHost 127.0.0.1:34580>\n\tServerName broken.example.com\n\tBogus on\n</VirtualHost>\n");
    EXPECT_FALSE(server.webConfigIsValid());
    EXPECT_EQ(server.configErrorFile(), broken.string());
    EXPECT_NE(server.configCheckMessage().find("Invalid command 'Bogus'"), std::string::npos)
        << server.configCheckMessage();
    // Restart and graceful must refuse the broken configuration with a status other than 0, and
    // the fetch after them shows that the running server was left alone.
    const RunCmdResult restart = server.restart();
    EXPECT_NE(restart.status, 0);
    EXPECT_NE(server.graceful().status, 0);
    EXPECT_EQ(space.fetch("http://127.0.0.1:34580/"), 200);

    fs::remove(broken);
    EXPECT_TRUE(server.webConfigIsValid()) << server.configCheckMessage();
    EXPECT_EQ(server.configErrorFile(), "");
    EXPECT_EQ(server.graceful().status, 0);
    // Plain http works on 34543 because the site was given no certificate, so TLS is off there.
    EXPECT_EQ(space.fetchWhenServing("http://127.0.0.1:34543/"), 200);
    EXPECT_EQ(server.stop().status, 0);
}

}  // namespace
}  // namespace corvane::web
