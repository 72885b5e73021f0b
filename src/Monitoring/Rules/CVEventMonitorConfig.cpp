#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Categories/VariableExpansion.h>
#include <CorvaneFoundation/Monitoring/Rules/CVEventMonitorConfig.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace corvane {

namespace {

constexpr std::string_view kConfigurationFile = "/private/etc/emond.d/emond.plist";
constexpr std::string_view kDefaultRulesFolder =
    "/Applications/Corvane.app/Contents/CorvaneRoot/private/etc/emond.d/rules/";

Error ruleError(std::string description) {
    return Error::withDescription(std::string(CVCorvaneFoundationErrorDomain), 1, std::move(description));
}

/// "config" → "rulesPath" of the event monitor's configuration, else the product's folder; under
/// the root either way, since both name the system's own files.
std::filesystem::path rulesFolder() {
    if (auto bytes = readFile(underRoot(kConfigurationFile))) {
        if (auto plist = readPropertyList(*bytes)) {
            const auto* root = plist->dictionary();
            auto config = root ? root->find("config") : Dictionary::const_iterator{};
            if (root && config != root->end() && config->second.dictionary()) {
                const auto& inner = *config->second.dictionary();
                auto path = inner.find("rulesPath");
                if (path != inner.end() && path->second.string() && !path->second.string()->empty())
                    return underRoot(*path->second.string());
            }
        }
    }
    return underRoot(kDefaultRulesFolder);
}

struct RulesFile {
    Array elements;
    PropertyListFormat format = PropertyListFormat::Xml;
};

/// The file's array; empty when it cannot be read or holds something else.
RulesFile readRulesFile(const std::filesystem::path& path) {
    RulesFile file;
    auto bytes = readFile(path);
    if (!bytes) return file;
    PropertyListFormat detected = PropertyListFormat::Xml;
    auto plist = readPropertyList(*bytes, &detected);
    if (plist && plist->array()) {
        file.elements = *plist->array();
        file.format = detected;
    }
    return file;
}

}  // namespace

CVEventMonitorConfig::CVEventMonitorConfig() {
    registerClasses();
}

Result<void> CVEventMonitorConfig::read() {
    auto folder = rulesFolder();
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) return fail(errorFromErrno(error.value(), folder.string()));

    std::map<std::string, CVEventMonitorRules> rules;
    std::map<std::string, PropertyListFormat> formats;
    std::optional<Error> failure;
    for (const auto& entry : entries) {
        const auto& path = entry.path();
        if (path.extension() != ".plist" || !std::filesystem::exists(path, error) ||
            std::filesystem::is_directory(path, error))
            continue;
        auto file = readRulesFile(path);
        auto& list = rules[path.string()];
        formats[path.string()] = file.format;
        for (std::size_t i = 0; i < file.elements.size(); ++i) {
            if (const auto* dictionary = file.elements[i].dictionary()) {
                list.push_back(std::make_shared<CVEventMonitorRule>(*dictionary, path.string()));
            } else if (!failure) {
                failure =
                    ruleError(format(CVFoundationLocalizedString("Failed to load rule %lu from %@", "Rules read error"),
                                     i, path.string()));
            }
        }
    }
    if (failure) return fail(*failure);
    rulesByFilePath_ = std::move(rules);
    formatByFilePath_ = std::move(formats);
    return {};
}

Result<void> CVEventMonitorConfig::synchronize() {
    std::optional<Error> failure;
    for (const auto& [path, rules] : rulesByFilePath_) {
        if (std::none_of(rules.begin(), rules.end(), [](const auto& rule) { return rule->isDirty(); })) continue;
        Array elements;
        for (const auto& rule : rules) {
            auto configuration = rule->configurationDictionary();
            if (!configuration.empty()) elements.emplace_back(std::move(configuration));
        }
        auto known = formatByFilePath_.find(path);
        auto fileFormat = known == formatByFilePath_.end() ? PropertyListFormat::Xml : known->second;
        auto bytes = writePropertyList(Value(std::move(elements)), fileFormat);
        auto written = bytes ? replaceFile(path, *bytes) : Result<void>(fail(bytes.error()));
        if (!written) {
            failure = ruleError(
                format(CVFoundationLocalizedString("Failed to write rules file to %@", "Rules write error"), path));
            continue;
        }
        for (const auto& rule : rules) {
            rule->setDirty(false);
            for (const auto& action : rule->actions()) action->setDirty(false);
        }
    }
    if (failure) return fail(*failure);
    return {};
}

CVEventMonitorRules CVEventMonitorConfig::rulesForEventTypes(
    const std::optional<std::set<std::string>>& eventTypes) const {
    CVEventMonitorRules matching;
    for (const auto& [path, rules] : rulesByFilePath_) {
        for (const auto& rule : rules) {
            const auto& types = rule->matchingEventTypes();
            bool shares = !eventTypes || std::any_of(types.begin(), types.end(),
                                                     [&](const auto& type) { return eventTypes->contains(type); });
            if (shares) matching.push_back(rule);
        }
    }
    return matching;
}

CVEventMonitorRules CVEventMonitorConfig::rulesForEventType(const std::string& eventType) const {
    return rulesForEventTypes(std::set<std::string>{eventType});
}

void CVEventMonitorConfig::encode(KeyedArchiver& archiver) const {
    Dictionary byFile;
    for (const auto& [path, rules] : rulesByFilePath_) {
        Array array;
        for (const auto& rule : rules) array.emplace_back(std::shared_ptr<const CodedObject>(rule));
        byFile[path] = std::move(array);
    }
    archiver.encode("rulesByFile", byFile);
}

std::shared_ptr<const CodedObject> CVEventMonitorConfig::decode(KeyedUnarchiver& coder) {
    auto config = std::make_shared<CVEventMonitorConfig>();
    auto byFile = coder.decode("rulesByFile", {CVEventMonitorRule::kClassName});
    if (const auto* files = byFile.dictionary()) {
        for (const auto& [path, list] : *files) {
            auto& rules = config->rulesByFilePath_[path];
            for (const auto& element : list.array() ? *list.array() : Array{}) {
                auto rule = element.objectAs<CVEventMonitorRule>();
                if (!rule) {
                    coder.fail(Error::withDescription(std::string(kCocoaErrorDomain), 4864,
                                                      "A rules file holds something other than rules."));
                    return nullptr;
                }
                // Made by the decoder just now and held by this configuration alone.
                rules.push_back(std::const_pointer_cast<CVEventMonitorRule>(rule));
            }
        }
    }
    return config;
}

void CVEventMonitorConfig::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        ClassRegistry::registerClass(kClassName, &CVEventMonitorConfig::decode);
        ClassRegistry::registerClass(CVEventMonitorRule::kClassName, &CVEventMonitorRule::decode);
    });
}

}  // namespace corvane
