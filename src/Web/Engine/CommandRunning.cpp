#include "Web/Engine/CommandRunning.h"

#include "Web/Engine/HelperAdditions.h"
#include "Web/Engine/WebConfigLogger.h"
#include "Web/Engine/WebPaths.h"

#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Locale.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <chrono>

namespace corvane::web {
namespace {

Value describeEnvironment(const std::map<std::string, std::string>& environment) {
    if (environment.empty()) return Value();
    Dictionary described;
    for (const auto& [key, value] : environment) described.emplace(key, value);
    return described;
}

}  // namespace

TaskOutcome launchTaskPath(const std::string& path, const std::vector<std::string>& args,
                           const std::optional<std::string>& input,
                           const std::map<std::string, std::string>& environment) {
    const auto start = currentClock().now();
    const Value argsText = stringListValue(args);
    WebConfigLogger& logger = WebConfigLogger::defaultLogger();
    logger.logDebug("Running command: %@ args:%@ input:%@ environment:%@", path, argsText,
                    input ? Value(*input) : Value(), describeEnvironment(environment));
    const CVRunTaskOptions options{.standardInput = input, .environment = environment};
    CVRunTaskResult result;
    try {
        result = CVRunTask(path, args, options);
    } catch (const Exception&) {
        logger.logWarning("Exception in command; retrying: %@", path);
        result = CVRunTask(path, args, options);
    }
    logger.logInfo("CVWebConfig Completed CVRunTask in %@ seconds for %@ %@", elapsedTime(start, currentClock().now()),
                   path, argsText);
    return TaskOutcome{result.status, std::move(result.standardOutput), std::move(result.standardError)};
}

RunCmdResult runCmd(const std::string& path, const RunCmdOptions& options) {
    TaskOutcome outcome = launchTaskPath(path, options.args, std::nullopt, options.environment);
    RunCmdResult result{outcome.output.value_or(std::string()), outcome.status};
    if (options.wantErrors && outcome.error && !outcome.error->empty()) {
        result.output += "\n";
        result.output += *outcome.error;
    }
    return result;
}

std::optional<std::string> FindLaunchJob(std::string_view label) {
    if (label.empty()) return std::nullopt;
    const auto listed = runCmd(underRoot(kLaunchctlPath).string(), {.args = {"list", std::string(label)}});
    WebConfigLogger& logger = WebConfigLogger::defaultLogger();
    logger.logDebug("launchctl list %@:status=%ld result=%@", label, listed.status, listed.output);
    if (listed.status != 0 || listed.output.empty()) return std::nullopt;
    logger.logDebug("Launch job found: %@", label);
    return listed.output;
}

std::string elapsedTime(Clock::TimePoint start, Clock::TimePoint end) {
    const double seconds = std::chrono::duration<double>(end - start).count();
    return formatNumber(seconds, NumberStyle::Decimal);
}

}  // namespace corvane::web
