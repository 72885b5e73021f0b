#pragma once

#include <CorvaneFoundation/Monitoring/Handlers/CVEventRecoveryOption.h>

#include <optional>
#include <string>

namespace corvane {

/// A remedy that runs a program: "command" (absolute, or relative to the handler bundle's
/// "Resources" folder, which it may not leave) with "arguments", both filled with settings by
/// applySettings. A command or argument that fails to fill makes the action fail without running.
class CORVANE_EXPORT CVTaskEventRecoveryOption final : public CVEventRecoveryOption {
public:
    static constexpr const char* kClassName = "CVTaskEventRecoveryOption";

    void setConfigurationFromDictionary(const Dictionary& configuration) override;
    /// The stored dictionary with "command" and "arguments" as they stand (left out when absent).
    Dictionary configurationDictionary() const override;
    void applySettings(const Dictionary& settings) override;
    /// Runs the program through CVRunTask with the inherited environment; a non-zero status fails
    /// with that code (-1: not started) in CVCorvaneFoundationErrorDomain, described by its error output.
    std::shared_ptr<CVAction> executionAction() const override;

    std::string className() const override { return kClassName; }
    const std::optional<std::string>& command() const { return command_; }
    void setCommand(std::optional<std::string> command) { command_ = std::move(command); }
    const std::optional<Array>& arguments() const { return arguments_; }
    void setArguments(std::optional<Array> arguments) { arguments_ = std::move(arguments); }

private:
    std::optional<std::string> command_;
    std::optional<Array> arguments_;
    std::optional<Error> settingsError_;
};

}  // namespace corvane
