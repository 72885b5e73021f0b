#pragma once

#include "Web/Engine/ConfigFile.h"

#include <CorvaneFoundation/Platform/Value.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::web {

/// What decides which of the optional modules the main file loads, asked each time its text is made.
struct ModuleRequirements {
    /// The modules of the web apps in use.
    std::vector<std::string> webAppModules;
    /// Each web app newly enabled for the whole server that is defined, with the modules it requires.
    std::vector<std::pair<std::string, std::vector<std::string>>> globalWebAppModules;
};
using ModuleRequirementsSource = std::function<ModuleRequirements()>;

/// The model of the web server's main configuration file: the two server limits that the settings
/// expose (maximum request workers, keep-alive time-out) and the LoadModule lines. Writing puts the
/// limits into the first active line of each and switches the modules that only web apps need
/// ("php7_module", "wsgi_module", "include_module") on or off; every other line is written as it was.
///
/// Owned by its ConfigFile, which it refers to weakly. Not for use from two threads at once.
class MainHost final : public ConfigFileOwner {
public:
    /// A main host for `file` (already read), parsed, and linked both ways: the file's owner, marked
    /// as the main file. Without `modules`, every LoadModule line keeps its state.
    static std::shared_ptr<MainHost> makeForFile(const std::shared_ptr<ConfigFile>& file,
                                                 ModuleRequirementsSource modules = {});

    /// The defaults, then `parse` of `file`'s lines; links nothing.
    explicit MainHost(const std::shared_ptr<ConfigFile>& file, ModuleRequirementsSource modules = {});

    /// Fills the limits and module lists from the file's active lines (commented-out LoadModule lines
    /// count, as disabled modules). A MaxClients line becomes a MaxRequestWorkers line.
    void parse();

    /// {"maxClients", "keepAliveTimeout"}; a missing value leaves out its key.
    Dictionary settings() const;
    /// Takes "maxClients" (a whole number, as text or number) and "keepAliveTimeout" (seconds, as a
    /// number or as the web server's time text) when present. Raises "ConfigException" for any other
    /// value, which could not be written as one argument.
    void setSettings(const Dictionary* settings);

    /// Writes the file through its ConfigFile; raises when the file is gone or the write fails.
    void write();
    /// The whole new text of the file, without line ends at its start and its end.
    std::string reconstruct() override;

    const std::string& maxClients() const { return maxClients_; }
    void setMaxClients(std::string maxClients) { maxClients_ = std::move(maxClients); }
    const std::optional<std::string>& keepAliveTimeout() const { return keepAliveTimeout_; }
    void setKeepAliveTimeout(std::optional<std::string> timeout) { keepAliveTimeout_ = std::move(timeout); }
    std::shared_ptr<ConfigFile> configFile() const { return configFile_.lock(); }
    void setConfigFile(const std::shared_ptr<ConfigFile>& file) { configFile_ = file; }
    void setModuleRequirementsSource(ModuleRequirementsSource modules) { modules_ = std::move(modules); }

    /// Lower-case directive to a line: a line equal to an entry of the first is dropped; the entry of
    /// the second is written before the first line of its directive. Nothing fills them yet.
    std::map<std::string, ParsedLine>& deleteDirectives() { return deleteDirectives_; }
    std::map<std::string, ParsedLine>& miscDirectives() { return miscDirectives_; }

    const std::vector<std::string>& enabledModules() const { return enabledModules_; }
    const std::vector<std::string>& disabledModules() const { return disabledModules_; }
    /// Modules to load besides those of the web apps in use (server-side includes of a site, the
    /// global web apps); each once.
    std::vector<std::string>& additionalRequiredModuleNames() { return additionalRequiredModuleNames_; }
    static const std::vector<std::string>& moduleNamesToDisableWhenNotRequired();

private:
    void switchModule(ParsedLine& line, const std::vector<std::string>& required);

    std::string maxClients_ = "256";
    std::optional<std::string> keepAliveTimeout_;
    std::weak_ptr<ConfigFile> configFile_;
    ModuleRequirementsSource modules_;
    std::map<std::string, ParsedLine> deleteDirectives_;
    std::map<std::string, ParsedLine> miscDirectives_;
    std::vector<std::string> enabledModules_;
    std::vector<std::string> disabledModules_;
    std::vector<std::string> additionalRequiredModuleNames_;
};

}  // namespace corvane::web
