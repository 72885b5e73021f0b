#pragma once

#include "Web/Engine/CommandRunning.h"

#include <string>
#include <string_view>

#include <unistd.h>

namespace corvane::web {

/// Fixed paths of the web server's control, as the product names them; every use resolves them under
/// the product root.
inline constexpr std::string_view kWebServerInstallRoot = "/Applications/Corvane.app/Contents/CorvaneRoot";
inline constexpr std::string_view kWebServerControlToolPath =
    "/Applications/Corvane.app/Contents/CorvaneRoot/usr/sbin/corvane-apachectl";
inline constexpr std::string_view kWebServerWrapperPath =
    "/Applications/Corvane.app/Contents/CorvaneRoot/usr/sbin/httpd-corvane-wrapper";
inline constexpr std::string_view kProxyMainConfigFilePath = "/Library/Corvane/Web/Config/Proxy/apache_gateward.conf";
inline constexpr std::string_view kWebServerLaunchPlistPath =
    "/Applications/Corvane.app/Contents/CorvaneRoot/System/Library/LaunchDaemons/com.tarvik.corvane.httpd.plist";

/// The web server (Apache httpd) as the engine sees it: its launchd job, whether the web service is
/// switched on, its control tool, and its own syntax check of a main configuration file. The control
/// operations answer what the tool gave back; the engine decides what a failure means. Every call
/// blocks until the program it runs has ended. One per engine; not for use from two threads at once.
class WebServer final {
public:
    /// `canRunWebServer`: whether syntax checks run at all; by default, whether the process runs as
    /// root, decided here once.
    explicit WebServer(bool canRunWebServer = ::geteuid() == 0) : canRunWebServer_(canRunWebServer) {}

    /// The web server's launchd label, "com.tarvik.corvane.httpd".
    const std::string& launchKey() const { return launchKey_; }

    /// Whether launchd knows the web server's job (both ask the same).
    bool isLoaded() const;
    bool isRunning() const { return isLoaded(); }

    /// Whether the job file's ProgramArguments name "WEBSERVICE_ON".
    bool launchPlistIsConfiguredForWebService() const;
    /// Whether the web service is switched on: by the job file, else by the engine properties'
    /// "WebServiceOn" (a missing or unreadable properties file: off).
    bool isConfiguredForWebService() const;

    /// Run the control tool with "start", "stop", "restart" or "graceful". `stop` then destroys the
    /// supervisor's WebDAV sharing jobs ("org.apache.httpd.webdavsharing…"), waiting at most 30 seconds
    /// for its list; the supervisor's answers are not examined.
    RunCmdResult start();
    RunCmdResult stop();
    RunCmdResult restart();
    RunCmdResult graceful();

    /// configIsValid on the main configuration file, or on the service proxy's.
    bool webConfigIsValid();
    bool proxyConfigIsValid();

    /// Whether the web server accepts the main configuration file at `path` (used as given). Without
    /// canRunWebServer nothing runs and the answer is true, with a warning. Otherwise the check's output
    /// is kept in configCheckMessage and, when it fails, the site file that it names (a path with
    /// "/sites/" in it) in configErrorFile.
    bool configIsValid(const std::string& path);

    /// The output of the last syntax check: standard output, then a line feed and the error output.
    const std::string& configCheckMessage() const { return configCheckMessage_; }
    /// The site file that the last failing check named; "" when none.
    const std::string& configErrorFile() const { return configErrorFile_; }
    /// The status of the last syntax check; 0 before the first.
    int configCheckStatus() const { return configCheckStatus_; }
    bool canRunWebServer() const { return canRunWebServer_; }

    /// The site file that a failing check's `message` names: among the paths on its first line that
    /// has one, the first that holds "/sites/"; "" when none does.
    static std::string siteFileInCheckMessage(std::string_view message);

private:
    /// The engine properties' "WebServiceOn"; false without the file or the value.
    static bool propertiesSwitchWebServiceOn();
    RunCmdResult control(std::string_view command);
    void destroyWebDAVSharingJobs();

    std::string launchKey_ = "com.tarvik.corvane.httpd";
    std::string configCheckMessage_;
    std::string configErrorFile_;
    int configCheckStatus_ = 0;
    bool canRunWebServer_;
};

}  // namespace corvane::web
