// Reading the settings text of a write: any text is refused with an error or accepted whole. What the
// public model makes of accepted settings has the format's types, and reading the model's own settings
// back gives the same model: synchronising twice asks for nothing new.

#include <CorvaneFoundation/Platform/Json.h>
#include <CorvaneFoundation/Web/Model/CVWebMainHost.h>
#include <CorvaneFoundation/Web/Model/CVWebVirtualHost.h>
#include <CorvaneFoundation/Web/Model/WebSettingsSchema.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using namespace corvane;
using namespace corvane::web;

const Dictionary& objectAt(const Dictionary& settings, std::string_view key) {
    static const Dictionary empty;
    const auto found = settings.find(key);
    return found != settings.end() && found->second.dictionary() ? *found->second.dictionary() : empty;
}

/// The model's reading of the settings, as records.
struct Model {
    CVWebMainHost mainHost;
    CVWebVirtualHost defaultSite, defaultSecureSite;
    std::vector<CVWebVirtualHost> customSites;
    std::vector<CVWebApp> webApps;

    explicit Model(const Dictionary& settings)
        : mainHost(objectAt(settings, WebConfigKeys::mainHost)),
          defaultSite(objectAt(settings, WebConfigKeys::defaultSite)),
          defaultSecureSite(objectAt(settings, WebConfigKeys::defaultSecureSite)) {
        for (std::string_view key : {WebConfigKeys::customSites, WebConfigKeys::definedWebApps}) {
            const auto found = settings.find(key);
            if (found == settings.end() || !found->second.array()) continue;
            for (const Value& element : *found->second.array()) {
                if (!element.dictionary()) continue;
                if (key == WebConfigKeys::customSites)
                    customSites.emplace_back(*element.dictionary());
                else
                    webApps.emplace_back(*element.dictionary());
            }
        }
    }

    Dictionary settings() const {
        Array sites, apps;
        for (const auto& site : customSites) sites.emplace_back(site.settings());
        for (const auto& app : webApps) apps.emplace_back(app.settings());
        return {{std::string(WebConfigKeys::mainHost), mainHost.settings()},
                {std::string(WebConfigKeys::defaultSite), defaultSite.settings()},
                {std::string(WebConfigKeys::defaultSecureSite), defaultSecureSite.settings()},
                {std::string(WebConfigKeys::customSites), std::move(sites)},
                {std::string(WebConfigKeys::definedWebApps), std::move(apps)}};
    }

    friend bool operator==(const Model& a, const Model& b) {
        return a.mainHost == b.mainHost && a.defaultSite == b.defaultSite &&
               a.defaultSecureSite == b.defaultSecureSite && a.customSites == b.customSites && a.webApps == b.webApps;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto settings = readWebSettings(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!settings) {
        if (settings.error().code() != 3840) __builtin_trap();
        return 0;
    }
    const Model model(*settings);
    auto text = writeJson(Value(model.settings()));
    if (!text) {
        // A time-out beyond a 32-bit real's range reads as infinite, which JSON cannot carry.
        if (!std::isfinite(model.mainHost.keepAliveTimeout)) return 0;
        __builtin_trap();
    }
    auto again = readJson(*text);
    if (!again || !again->dictionary() || !checkWebSettings(*again)) __builtin_trap();
    if (!(Model(*again->dictionary()) == model)) __builtin_trap();
    return 0;
}
