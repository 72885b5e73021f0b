// Reading a settings text before a write: any text is either refused with "ConfigException" or gives a
// dictionary whose sites' names and addresses cannot name a path, and that reads back the same when it
// is written out and read again.

#include "Web/Engine/ConfigException.h"
#include "Web/Engine/WebConfig.h"

#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace corvane;
using namespace corvane::web;

void requirePlainName(const Value* value) {
    const std::string* text = value ? value->string() : nullptr;
    if (text && (text->find('/') != std::string::npos || text->find("..") != std::string::npos)) std::abort();
}

void requirePlainSite(const Value& site) {
    requirePlainName(site.find("serverName"));
    requirePlainName(site.find("serverAddress"));
    const Value* port = site.find("port");
    if (port && !port->isNull() && (port->int64Value() < 1 || port->int64Value() > 65535)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Dictionary settings;
    try {
        settings = WebConfig::readSettingsText(text);
    } catch (const Exception& exception) {
        if (!isConfigException(exception)) std::abort();
        return 0;
    }
    for (const char* key : {"defaultSite", "defaultSecureSite"})
        if (const auto site = settings.find(key); site != settings.end()) requirePlainSite(site->second);
    if (const auto sites = settings.find("customSites"); sites != settings.end() && sites->second.array())
        for (const auto& site : *sites->second.array()) requirePlainSite(site);

    const auto written = writeJson(Value(settings));
    if (!written) return 0;  // a real or a number beyond JSON's reach is no settings fault
    try {
        if (WebConfig::readSettingsText(*written) != settings) std::abort();
    } catch (const Exception&) {
        std::abort();
    }
    return 0;
}
