#include <CorvaneFoundation/Monitoring/Alerts/CVAlert.h>
#include <CorvaneFoundation/Monitoring/Alerts/CVAlertAction.h>
#include <CorvaneFoundation/Monitoring/Alerts/CVAlertBundles.h>
#include <CorvaneFoundation/Platform/Root.h>

#include "Monitoring/Alerts/AlertClassRegistry.h"

#include <map>
#include <mutex>
#include <set>

namespace corvane {

namespace {

constexpr std::string_view kAlertsDirectory = "/Applications/Corvane.app/Contents/CorvaneRoot/System/Library/Alerts";

template <class Factory>
struct Registered {
    std::shared_ptr<const Bundle> bundle;
    Factory factory;
};

/// Process-wide and never destroyed, so that threads still running at exit find it intact.
struct Registry {
    std::mutex mutex;
    std::map<std::string, Registered<CVAlertFactory>, std::less<>> alerts;
    std::map<std::string, Registered<CVAlertActionFactory>, std::less<>> actions;
    /// Every bundle whose module loaded, by path; holding them keeps their code mapped.
    std::map<std::filesystem::path, std::shared_ptr<const Bundle>> loaded;
};

std::shared_ptr<const Bundle> libraryBundle() {
    return {std::shared_ptr<const Bundle>(), &Bundle::library()};
}

Registry& registry() {
    static Registry* instance = [] {
        auto* made = new Registry;
        made->alerts.emplace(CVAlert::kClassName,
                             Registered<CVAlertFactory>{libraryBundle(), [] { return std::make_shared<CVAlert>(); }});
        made->actions.emplace("CVAlertAction", Registered<CVAlertActionFactory>{
                                                   libraryBundle(), [](auto alert) {
                                                       return std::make_shared<CVAlertAction>(std::move(alert));
                                                   }});
        return made;
    }();
    return *instance;
}

/// The bundle whose module this thread is loading: registrations made meanwhile belong to it.
thread_local std::shared_ptr<const Bundle> loadingBundle;

/// One plain file name: it cannot reach outside the alerts directory.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool loadBundleAt(const std::filesystem::path& path) {
    auto bundle = Bundle::atPath(path);
    if (!bundle) return false;
    {
        std::lock_guard guard(registry().mutex);
        if (registry().loaded.contains(path)) return true;
    }
    loadingBundle = *bundle;
    auto loaded = (*bundle)->loadModule();
    loadingBundle.reset();
    if (!loaded) return false;
    std::lock_guard guard(registry().mutex);
    registry().loaded.emplace(path, *bundle);
    return true;
}

template <class Factory>
void registerIn(std::map<std::string, Registered<Factory>, std::less<>>& table, std::string className,
                Factory factory) {
    auto bundle = loadingBundle ? loadingBundle : libraryBundle();
    std::lock_guard guard(registry().mutex);
    table.try_emplace(std::move(className), Registered<Factory>{std::move(bundle), std::move(factory)});
}

template <class Factory>
std::optional<Registered<Factory>> lookUp(const std::map<std::string, Registered<Factory>, std::less<>>& table,
                                          std::string_view className) {
    std::lock_guard guard(registry().mutex);
    auto found = table.find(className);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::filesystem::path CVAlertsDirectory() {
    return underRoot(kAlertsDirectory);
}

bool CVLoadAlertBundle(std::string_view bundleName) {
    if (!isPlainName(bundleName)) return false;
    auto path = CVAlertsDirectory() / (std::string(bundleName) + ".bundle");
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) return false;
    return loadBundleAt(path);
}

bool CVLoadAllAlertBundles() {
    std::error_code error;
    std::filesystem::directory_iterator entries(CVAlertsDirectory(), error);
    if (error) return false;
    bool any = false;
    for (const auto& entry : entries) {
        if (entry.path().filename().string().find(".bundle") == std::string::npos) continue;
        if (!std::filesystem::is_directory(entry.path(), error)) continue;
        {
            std::lock_guard guard(registry().mutex);
            if (registry().loaded.contains(entry.path())) continue;
        }
        any = loadBundleAt(entry.path()) || any;
    }
    return any;
}

std::shared_ptr<const Bundle> bundleOfAlertClass(std::string_view className) {
    if (auto alert = lookUp(registry().alerts, className)) return alert->bundle;
    if (auto action = lookUp(registry().actions, className)) return action->bundle;
    return nullptr;
}

std::optional<std::filesystem::path> CVBundlePathForClass(std::string_view className) {
    auto bundle = bundleOfAlertClass(className);
    if (!bundle) return std::nullopt;
    return bundle->bundlePath();
}

std::string CVGetAlertBundleForClass(std::string_view className) {
    auto path = CVBundlePathForClass(className);
    return path ? path->stem().string() : std::string();
}

std::string CVBundleForClass(std::string_view className) {
    return CVGetAlertBundleForClass(className);
}

std::string localizedStringOfClass(std::string_view className, const std::string& key,
                                   const std::optional<std::string>& localization) {
    auto bundle = bundleOfAlertClass(className);
    if (!bundle) return key;
    if (localization) {
        auto text = bundle->localizedString(key, {}, "Localizable", *localization);
        if (text != key) return text;
    }
    return bundle->localizedString(key);
}

void CVRegisterAlertClass(std::string className, CVAlertFactory factory) {
    registerIn(registry().alerts, std::move(className), std::move(factory));
}

void CVRegisterAlertActionClass(std::string className, CVAlertActionFactory factory) {
    registerIn(registry().actions, std::move(className), std::move(factory));
}

std::shared_ptr<CVAlert> CVMakeRegisteredAlert(std::string_view className, const CVAlert& from) {
    auto registered = lookUp(registry().alerts, className);
    if (!registered) return nullptr;
    auto alert = registered->factory();
    if (alert) alert->takeFieldsOf(from);
    return alert;
}

std::shared_ptr<CVAlertAction> CVMakeRegisteredAlertAction(std::string_view className, std::shared_ptr<CVAlert> alert) {
    auto registered = lookUp(registry().actions, className);
    return registered ? registered->factory(std::move(alert)) : nullptr;
}

}  // namespace corvane
