#include "Web/Engine/ConfiggerPlist.h"

#include "Web/Engine/WebConfigLogger.h"
#include "Web/Engine/WebPaths.h"

#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>

#include <sys/stat.h>

#include <mutex>

namespace corvane::web {
namespace {

/// The file as it stood when it was last loaded.
struct Stamp {
    std::filesystem::path path;
    timespec modified{};

    bool sameAs(const Stamp& other) const {
        return path == other.path && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

struct State {
    std::mutex mutex;
    std::optional<Stamp> seen;
    std::optional<Dictionary> raw;
    std::optional<Dictionary> merged;
    std::int32_t logLevel = 6;
};

State& state() {
    static State* const shared = new State();
    return *shared;
}

bool modDateChangedLocked(State& s) {
    const std::filesystem::path path = ConfiggerPlist::plistPath();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return true;
    const Stamp now{path, info.st_mtim};
    if (s.seen && s.seen->sameAs(now)) return false;
    const double seconds = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    webLogDebug("ConfiggerPlist: Config file CHANGED read file %@. date=%@", path.string(),
                Date::fromSecondsSince1970(seconds).description());
    s.seen = now;
    return true;
}

std::optional<Dictionary> loadFile(const std::filesystem::path& path) {
    auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    auto value = readPropertyList(*bytes);
    if (!value || !value->dictionary()) return std::nullopt;
    return *value->dictionary();
}

const Value* rawEntry(const State& s, std::string_view key) {
    if (!s.raw) return nullptr;
    const auto found = s.raw->find(key);
    return found == s.raw->end() ? nullptr : &found->second;
}

void openLocked(State& s) {
    if (!modDateChangedLocked(s)) return;
    s.raw = loadFile(ConfiggerPlist::plistPath());
    Dictionary merged = ConfiggerPlist::initConfig();
    if (const Value* overrides = rawEntry(s, "WebConfig"); overrides && overrides->dictionary()) {
        for (const auto& [key, value] : *overrides->dictionary()) merged[key] = value;
    }
    if (const auto level = merged.find(kLogLevelKey); level != merged.end() && level->second.string()) {
        const auto& levels = ConfiggerPlist::logLevels();
        if (const auto known = levels.find(*level->second.string()); known != levels.end()) {
            s.logLevel = known->second;
        }
    }
    s.merged = std::move(merged);
}

std::vector<std::string> textsOf(const Value* list) {
    std::vector<std::string> texts;
    if (!list || !list->array()) return texts;
    for (const auto& element : *list->array()) {
        if (element.string()) texts.push_back(*element.string());
    }
    return texts;
}

}  // namespace

std::filesystem::path ConfiggerPlist::plistPath() {
    return underRoot(kWebConfigPropertiesPath);
}

bool ConfiggerPlist::modDateChanged() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return modDateChangedLocked(s);
}

void ConfiggerPlist::open() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    openLocked(s);
}

Dictionary ConfiggerPlist::defaultConfig() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    openLocked(s);
    return s.merged.value_or(Dictionary{});
}

std::optional<Value> ConfiggerPlist::objectForKey(std::string_view key) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.merged) return std::nullopt;
    const auto found = s.merged->find(key);
    if (found == s.merged->end()) return std::nullopt;
    return found->second;
}

std::optional<Value> ConfiggerPlist::property(std::string_view key) {
    open();
    return objectForKey(key);
}

bool ConfiggerPlist::isEnabled(std::string_view key, bool whenAbsent) {
    const auto value = property(key);
    return value ? value->boolValue() : whenAbsent;
}

std::int32_t ConfiggerPlist::configLogLevel() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.logLevel;
}

const std::map<std::string, std::int32_t, std::less<>>& ConfiggerPlist::logLevels() {
    static const std::map<std::string, std::int32_t, std::less<>> levels{
        {"debug", 7}, {"info", 6}, {"warn", 4}, {"warning", 4}, {"error", 3},
    };
    return levels;
}

Dictionary ConfiggerPlist::initConfig() {
    return Dictionary{
        {std::string(kInsureDocumentRootIsPopulatedKey), true},
        {std::string(kCreateRedirectToSSLVirtualHostKey), false},
        {std::string(kRealmAuthTypeKey), "Digest"},
        {std::string(kSavePreviousConfigFileWhenUpdatingKey), true},
        {std::string(kLogFilePathKey), "syslog"},
        {std::string(kLogLevelKey), "error"},
        {std::string(kWebAppPreflightFailureBlocksDirectivesKey), true},
        {std::string(kWebAppPreflightFailureBlocksExecutablesKey), true},
        {std::string(kStartStopWebServerWithConfigChangeKey), true},
    };
}

Dictionary ConfiggerPlist::serviceConfig() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const Value* entry = rawEntry(s, "ServiceConfig");
    return entry && entry->dictionary() ? *entry->dictionary() : Dictionary{};
}

std::vector<std::string> ConfiggerPlist::notAServiceList() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return textsOf(rawEntry(s, "NotAService"));
}

std::vector<std::string> ConfiggerPlist::notAGlobalList() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return textsOf(rawEntry(s, "NotAGlobalService"));
}

}  // namespace corvane::web
