#include <CorvaneFoundation/CVActions/CVAction.h>
#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Categories/VariableExpansion.h>
#include <CorvaneFoundation/Monitoring/Handlers/CVEventHandler.h>
#include <CorvaneFoundation/Monitoring/Handlers/CVTaskEventRecoveryOption.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include "Monitoring/Handlers/HandlerTexts.h"

#include <filesystem>

namespace corvane {

namespace {

Error taskError(std::int64_t code, const std::string& description) {
    return description.empty() ? Error(std::string(CVCorvaneFoundationErrorDomain), code)
                               : Error::withDescription(std::string(CVCorvaneFoundationErrorDomain), code, description);
}

/// The program to run: an absolute command as it is, a relative one inside the bundle's
/// "Resources" folder, which no ".." may leave.
Result<std::filesystem::path> programPath(const std::string& command, const std::filesystem::path& bundlePath) {
    if (command.starts_with('/')) return std::filesystem::path(command);
    auto resources = (bundlePath / "Resources").lexically_normal();
    auto program = (resources / command).lexically_normal();
    auto relative = program.lexically_relative(resources);
    if (command.empty() || relative.empty() || *relative.begin() == "..")
        return fail(taskError(
            -1, format(CVFoundationLocalizedString("The command %@ lies outside its bundle.", "Task option error"),
                       command)));
    return program;
}

}  // namespace

void CVTaskEventRecoveryOption::setConfigurationFromDictionary(const Dictionary& configuration) {
    CVEventRecoveryOption::setConfigurationFromDictionary(configuration);
    auto command = configuration.find("command");
    command_ = command != configuration.end() && command->second.string() ? std::optional(*command->second.string())
                                                                          : std::nullopt;
    auto arguments = configuration.find("arguments");
    arguments_ = arguments != configuration.end() && arguments->second.array()
                     ? std::optional(*arguments->second.array())
                     : std::nullopt;
}

Dictionary CVTaskEventRecoveryOption::configurationDictionary() const {
    auto dictionary = CVEventRecoveryOption::configurationDictionary();
    dictionary.erase("command");
    dictionary.erase("arguments");
    if (command_) dictionary["command"] = *command_;
    if (arguments_) dictionary["arguments"] = *arguments_;
    return dictionary;
}

void CVTaskEventRecoveryOption::applySettings(const Dictionary& settings) {
    CVEventRecoveryOption::applySettings(settings);
    settingsError_.reset();
    if (command_) {
        auto expanded = objectWithResolvedVariables(*command_, settings);
        if (expanded) {
            command_ = textOfValue(*expanded);
        } else {
            settingsError_ = expanded.error();
        }
    }
    if (arguments_ && !settingsError_) {
        auto expanded = CVEventHandler::resolveVariablesInArray(*arguments_, settings);
        if (!expanded) {
            settingsError_ = expanded.error();
        } else if (*expanded && (*expanded)->array()) {
            arguments_ = *(*expanded)->array();
        }
    }
}

std::shared_ptr<CVAction> CVTaskEventRecoveryOption::executionAction() const {
    auto command = command_.value_or("");
    std::vector<std::string> arguments;
    for (const auto& argument : arguments_.value_or(Array{})) arguments.push_back(textOfValue(argument));
    auto bundlePath = eventHandler() ? eventHandler()->bundlePath() : std::filesystem::path();
    auto failure = settingsError_;
    return CVAction::actionWithExecutionBlock([=](CVAction&) -> std::optional<Error> {
        // A command or argument that did not fill must not run with what remains.
        if (failure) return failure;
        auto program = programPath(command, bundlePath);
        if (!program) return program.error();
        CVRunTaskResult result;
        try {
            result =
                CVRunTask(program->string(), arguments, {.captureStandardOutput = false, .captureStandardError = true});
        } catch (const Exception&) {
            return taskError(-1, "");  // it could not be started: no output to describe it
        }
        if (result.status == 0) return std::nullopt;
        return taskError(result.status, result.standardError.value_or(""));
    });
}

}  // namespace corvane
