#include "Web/Engine/WebServer.h"

#include "Web/Engine/ConfiggerPlist.h"
#include "Web/Engine/WebConfigLogger.h"
#include "Web/Engine/WebPaths.h"

#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/System/Helper/CVSupervisorClient.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

namespace corvane::web {
namespace {

constexpr std::string_view kWebServiceOnArgument = "WEBSERVICE_ON";
constexpr std::string_view kWebDAVSharingLabelPrefix = "org.apache.httpd.webdavsharing";
constexpr double kSupervisorListSeconds = 30;

/// The property list at `path` when it is a dictionary.
std::optional<Dictionary> readDictionary(const std::filesystem::path& path) {
    auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    auto value = readPropertyList(*bytes);
    if (!value || !value->dictionary()) return std::nullopt;
    return std::move(*value->dictionary());
}

bool containsText(const Array& array, std::string_view text) {
    return std::ranges::any_of(array, [&](const Value& element) {
        const std::string* string = element.string();
        return string && *string == text;
    });
}

/// The labels of the supervisor's enabled services, then those of its disabled ones.
std::vector<std::string> supervisorLabels(const Dictionary& reply) {
    std::vector<std::string> labels;
    for (const char* key : {"enabledServices", "disabledServices"}) {
        const auto found = reply.find(key);
        if (found == reply.end() || !found->second.array()) continue;
        for (const Value& label : *found->second.array()) {
            if (const std::string* text = label.string()) labels.push_back(*text);
        }
    }
    return labels;
}

}  // namespace

bool WebServer::isLoaded() const {
    return FindLaunchJob(launchKey_).has_value();
}

bool WebServer::launchPlistIsConfiguredForWebService() const {
    bool configured = false;
    if (const auto job = readDictionary(underRoot(kWebServerLaunchPlistPath))) {
        const auto arguments = job->find("ProgramArguments");
        configured = arguments != job->end() && arguments->second.array() && !arguments->second.array()->empty() &&
                     containsText(*arguments->second.array(), kWebServiceOnArgument);
    }
    webLogDebug("launchPlistIsConfiguredForWebService =%d", configured);
    return configured;
}

bool WebServer::isConfiguredForWebService() const {
    const bool on = launchPlistIsConfiguredForWebService() || propertiesSwitchWebServiceOn();
    webLogDebug("isConfiguredForWebService =%d", on);
    return on;
}

bool WebServer::propertiesSwitchWebServiceOn() {
    const std::filesystem::path properties = underRoot(kWebConfigPropertiesPath);
    std::error_code ignored;
    if (!std::filesystem::exists(properties, ignored)) {
        webLogError("Web Service is missing a critical file: %@", std::string(kWebConfigPropertiesPath));
        return false;
    }
    const auto dictionary = readDictionary(properties);
    if (!dictionary) return false;
    const auto webConfig = dictionary->find("WebConfig");
    if (webConfig == dictionary->end() || !webConfig->second.dictionary()) return false;
    webLogDebug("isConfiguredForWebService webConfigDict =%@", webConfig->second);
    const Value* flag = webConfig->second.find(kWebServiceOnKey);
    return flag && flag->boolValue();
}

RunCmdResult WebServer::control(std::string_view command) {
    return runCmd(underRoot(kWebServerControlToolPath).string(), {.args = {std::string(command)}});
}

RunCmdResult WebServer::start() {
    RunCmdResult result = control("start");
    webLogInfo("Started Apache");
    webLogDebug("Started Apache with status=%ld result=%@", result.status, result.output);
    return result;
}

RunCmdResult WebServer::stop() {
    RunCmdResult result = control("stop");
    webLogInfo("Stopped Apache");
    webLogDebug("Stopped Apache with status=%ld result=%@", result.status, result.output);
    destroyWebDAVSharingJobs();
    return result;
}

RunCmdResult WebServer::restart() {
    webLogInfo("Full restart of Apache");
    return control("restart");
}

RunCmdResult WebServer::graceful() {
    webLogInfo("graceful restart of Apache");
    return control("graceful");
}

void WebServer::destroyWebDAVSharingJobs() {
    const auto listed = CVSupervisorClientPerformCommand(nullptr, "list", std::nullopt, kSupervisorListSeconds);
    if (!listed) return;
    for (const std::string& label : supervisorLabels(*listed)) {
        if (!label.starts_with(kWebDAVSharingLabelPrefix)) continue;
        webLogInfo("Destroying WebDAV job with label %@", label);
        (void)CVSupervisorDestroyService(nullptr, label);
    }
}

bool WebServer::webConfigIsValid() {
    return configIsValid(underRoot(kMainConfigFilePath).string());
}

bool WebServer::proxyConfigIsValid() {
    return configIsValid(underRoot(kProxyMainConfigFilePath).string());
}

bool WebServer::configIsValid(const std::string& path) {
    if (!canRunWebServer_) {
        webLogWarning("Not running as root, cannot do config check.");
        return true;
    }
    configErrorFile_.clear();
    const RunCmdResult check =
        runCmd(underRoot(kWebServerWrapperPath).string(),
               {.args = {"-f", path, "-DWEBSERVICE_ON", "-t"},
                .environment = {{"CORVANE_INSTALL_PATH_PREFIX", underRoot(kWebServerInstallRoot).string()},
                                {"MODULE_INSTALL_PATH_PREFIX", ""}},
                .wantErrors = true});
    configCheckMessage_ = check.output;
    configCheckStatus_ = check.status;
    if (check.status == 0) return true;
    configErrorFile_ = siteFileInCheckMessage(configCheckMessage_);
    webLogWarning("Config file syntax check failed: status=%d configErrorFile:%@", check.status, configErrorFile_);
    webLogInfo("Config file syntax check message: \"%@\"", configCheckMessage_);
    return false;
}

std::string WebServer::siteFileInCheckMessage(std::string_view message) {
    // The first line on which a "/" has a ":" after it, from that "/" on.
    std::string_view match;
    for (std::size_t start = 0; start < message.size() && match.empty();) {
        const std::size_t end = std::min(message.find_first_of("\r\n", start), message.size());
        const std::string_view line = message.substr(start, end - start);
        if (const std::size_t slash = line.find('/');
            slash != std::string_view::npos && line.find(':', slash) != std::string_view::npos) {
            match = line.substr(slash);
        }
        start = end + 1;
    }
    // Each piece between colons names a path from its first "/" on; every one is logged, the first
    // under the sites folder is the answer.
    std::string siteFile;
    while (!match.empty()) {
        const std::size_t colon = match.find(':');
        const std::string_view piece = match.substr(0, colon);
        if (const std::size_t slash = piece.find('/'); slash != std::string_view::npos) {
            const std::string_view candidate = piece.substr(slash);
            webLogInfo("apache httpd.conf scanned test result has file path:%@", candidate);
            if (siteFile.empty() && candidate.find("/sites/") != std::string_view::npos) siteFile = candidate;
        }
        if (colon == std::string_view::npos) break;
        match.remove_prefix(colon + 1);
    }
    return siteFile;
}

}  // namespace corvane::web
