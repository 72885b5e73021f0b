/*
 * Reads the limits and module names out of a ConfigFile's lines, takes new limits from settings,
 * and turns the same lines back into text. parse runs in the constructor and fills the members;
 * setSettings checks a value before it replaces one; reconstruct then edits the lines and joins
 * them. The ParsedLine objects are shared state: what parse renames or switchModule toggles stays
 * in the file's lines for later calls. The file is held weakly: once it is gone, parse does
 * nothing and reconstruct gives an empty text, while write raises.
 */
#include "Web/Engine/MainHost.h"

#include "Web/Engine/ConfigException.h"
#include "Web/Engine/HelperAdditions.h"
#include "Web/Engine/TextHelpers.h"
#include "Web/Engine/WebConfigLogger.h"

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/RegularExpression.h>

#include <cmath>
#include <limits>

namespace corvane::web {
namespace {

bool isDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

/// A number that can stand as one whole-number argument, or none.
std::optional<std::string> wholeNumberText(const Value& value) {
    // Booleans are refused explicitly, so that true is never written as 1.
    if (!value.isNumber() || value.isBoolean()) return std::nullopt;
    const double number = value.doubleValue();
    if (!std::isfinite(number) || number < 0 || number > static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    // Rounds halves away from zero: 4.5 gives "5" and 0.4 gives "0".
    return std::to_string(std::llround(number));
}

/// maxClients: decimal digits, as text or as a whole number.
std::string maxClientsArgument(const Value& value) {
    if (const std::string* text = value.string(); text && isDigits(*text)) return *text;
    // A real passes only without a fraction: 256.0 becomes "256", while 256.5 raises. The test
    // comes first because wholeNumberText would round 256.5 to 257.
    if (value.isInteger() || (value.isReal() && std::floor(value.doubleValue()) == value.doubleValue())) {
        if (auto text = wholeNumberText(value)) return *text;
    }
    raiseConfigException(format("maxClients must be a whole number: %@", value.description()));
}

/// keepAliveTimeout: seconds as a number (rounded to whole seconds), or the web server's own time text
/// (digits with an optional unit).
std::string keepAliveArgument(const Value& value) {
    static const auto timeText = RegularExpression::make("^[0-9]+(ms|s|mi|h)?$");
    if (const std::string* text = value.string()) {
        // Text such as "5" or "500ms" is kept as written; "5 s" goes on to the raise, as text
        // never reaches the number branch.
        if (timeText && timeText->firstMatch(*text)) return *text;
    } else if (auto seconds = wholeNumberText(value)) {
        return *seconds;
    }
    raiseConfigException(format("keepAliveTimeout must be a time in seconds: %@", value.description()));
}

const Value* present(const Dictionary& settings, std::string_view key) {
    const auto found = settings.find(key);
    return found == settings.end() || found->second.isNull() ? nullptr : &found->second;
}

}  // namespace

std::shared_ptr<MainHost> MainHost::makeForFile(const std::shared_ptr<ConfigFile>& file,
                                                ModuleRequirementsSource modules) {
    auto host = std::make_shared<MainHost>(file, std::move(modules));
    file->setIsMain(true);
    // The owner link needs a shared pointer to the host, which does not exist while the
    // constructor runs, so it is set here.
    file->setOwner(host);
    return host;
}

MainHost::MainHost(const std::shared_ptr<ConfigFile>& file, ModuleRequirementsSource modules)
    : configFile_(file), modules_(std::move(modules)) {
    parse();
}

const std::vector<std::string>& MainHost::moduleNamesToDisableWhenNotRequired() {
    static const std::vector<std::string> names{"php7_module", "wsgi_module", "include_module"};
    return names;
}

void MainHost::parse() {
    const auto file = configFile_.lock();
    if (!file) return;
    for (ParsedLine& line : file->parsedLines()) {
        if (line.cmd().empty() || line.args().empty()) continue;
        const std::string directive = lowercased(line.cmd());
        if (directive == "loadmodule") {
            (line.isCommentedOut() ? disabledModules_ : enabledModules_).push_back(line.getArg(0));
            continue;
        }
        // A commented-out limit is no setting: it neither overrides an active one nor comes back.
        if (line.isCommentedOut()) continue;
        if (directive == "maxclients") {
            maxClients_ = line.getArg(0);
            // Renames the file's own line, since reconstruct looks only for maxrequestworkers and
            // would otherwise leave a new limit out of this line.
            line.setCmd("MaxRequestWorkers");
        } else if (directive == "maxrequestworkers") {
            maxClients_ = line.getArg(0);
        } else if (directive == "keepalivetimeout") {
            keepAliveTimeout_ = line.getArg(0);
        }
    }
}

Dictionary MainHost::settings() const {
    Dictionary settings{{"maxClients", maxClients_}};
    if (keepAliveTimeout_) settings.emplace("keepAliveTimeout", *keepAliveTimeout_);
    return settings;
}

void MainHost::setSettings(const Dictionary* settings) {
    if (!settings) return;
    if (const Value* maxClients = present(*settings, "maxClients")) maxClients_ = maxClientsArgument(*maxClients);
    if (const Value* timeout = present(*settings, "keepAliveTimeout")) keepAliveTimeout_ = keepAliveArgument(*timeout);
}

void MainHost::write() {
    const auto file = configFile_.lock();
    if (!file) raiseConfigException("The main server configuration file is not open");
    file->write();
}

// Switches needed modules on, and unneeded ones off only when moduleNamesToDisableWhenNotRequired
// lists them. Another unneeded module, such as ssl_module, keeps its state. The line counts as
// modified only when its state really changes.
void MainHost::switchModule(ParsedLine& line, const std::vector<std::string>& required) {
    if (line.args().empty()) return;
    const std::string& module = line.getArg(0);
    const bool inUse = includeString(required, module);
    WebConfigLogger& logger = WebConfigLogger::defaultLogger();
    logger.logDebug("Check if Module  %@ is in Required Modules   found=%d countModuleNames=%lu  %@ ", module, inUse,
                    required.size(), stringListValue(required));
    const bool forGlobal = includeString(additionalRequiredModuleNames_, module);
    logger.logDebug(
        "Check if an enabled webapp requires this module %@ found in additionalRequiredModuleNames found=%d "
        "countModuleNames=%lu   %@ ",
        module, forGlobal, additionalRequiredModuleNames_.size(), stringListValue(additionalRequiredModuleNames_));
    if (inUse || forGlobal) {
        logger.logDebug("Required Module is on %@", module);
        line.setCommentedOut(false);
    } else if (includeString(moduleNamesToDisableWhenNotRequired(), module)) {
        logger.logDebug("Required Module is off %@", module);
        line.setCommentedOut(true);
    }
}

std::string MainHost::reconstruct() {
    const auto file = configFile_.lock();
    if (!file) return {};
    // None means that no source is set, and LoadModule lines stay untouched. An empty list
    // differs: it switches off php7_module, wsgi_module and include_module unless
    // additionalRequiredModuleNames_ holds them.
    std::optional<std::vector<std::string>> required;
    if (modules_) {
        ModuleRequirements requirements = modules_();
        for (const auto& [name, modules] : requirements.globalWebAppModules) {
            webLogDebug("An enabled newGlobalWebAppName  %@ requires these modules [requiredModuleNames]   %@", name,
                        stringListValue(modules));
            // The names stay in the member for later calls; unique below stops repeated calls from
            // piling up duplicates.
            for (const auto& module : modules) additionalRequiredModuleNames_.push_back(module);
        }
        unique(additionalRequiredModuleNames_);
        required = std::move(requirements.webAppModules);
    }

    bool workersDone = false, serverLimitDone = false, keepAliveDone = false;
    std::string text;
    for (ParsedLine& line : file->parsedLines()) {
        const std::string directive = lowercased(line.cmd());
        // ParsedLine also counts a commented-out command as an active directive, so both tests are
        // needed to leave "#MaxRequestWorkers 150" alone.
        const bool active = line.isActiveDirective() && !line.isCommentedOut();
        if (active && directive == "maxrequestworkers" && !workersDone) {
            line.setArgs({maxClients_});
            workersDone = true;
        } else if (active && directive == "serverlimit" && !serverLimitDone) {
            // ServerLimit gets the same number, because Apache's prefork module caps its workers
            // at ServerLimit: a limit of 400 puts 400 in both lines.
            line.setArgs({maxClients_});
            serverLimitDone = true;
        } else if (active && directive == "keepalivetimeout" && !keepAliveDone) {
            if (keepAliveTimeout_) line.setArgs({*keepAliveTimeout_});
            keepAliveDone = true;
        } else if (directive == "loadmodule") {
            if (required) switchModule(line, *required);
        } else if (!directive.empty()) {
            if (const auto misc = miscDirectives_.find(directive); misc != miscDirectives_.end()) {
                // Goes in ahead of the first line of its directive, even when that line is then
                // dropped. Erasing the entry keeps it from being written again, also by a later
                // call.
                text += misc->second.reconstruct();
                miscDirectives_.erase(misc);
            }
            // Compares rebuilt text, so extra blanks between words do not matter, but indent and
            // letter case do.
            if (const auto drop = deleteDirectives_.find(directive);
                drop != deleteDirectives_.end() && drop->second.reconstruct() == line.reconstruct()) {
                continue;
            }
        }
        // An unmodified line comes out exactly as read; only edited ones lose their spacing
        // between words.
        text += line.reconstructPreservingLayout();
    }
    return std::string(trimmed(text, "\r\n"));
}

}  // namespace corvane::web
