#include "Admin/Factory/FactoryBuilder.h"

#include "System/Network/NetworkConfiguration.h"

#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Categories/TextComponents.h>
#include <CorvaneFoundation/Platform/Bundle.h>
#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/System/Network/NetworkServices.h>

#include <charconv>
#include <utility>

namespace corvane::factory {

Dictionary command(std::string_view name, Dictionary keys) {
    keys.insert_or_assign("command", std::string(name));
    return keys;
}

void putIfPresent(Dictionary& dict, std::string_view key, const std::optional<std::string>& value) {
    if (value) dict.insert_or_assign(std::string(key), *value);
}

std::shared_ptr<CVAdminAction> adminAction(std::string_view plugin, Dictionary request,
                                           std::optional<std::string> description,
                                           const std::shared_ptr<CVAdminSession>& session) {
    auto action = CVAdminAction::actionWithRequest(std::move(request), std::string(plugin), session);
    if (description) action->setDescription(std::move(description));
    return action;
}

std::string localized(std::string_view key) {
    return CVFoundationLocalizedString(key, "");
}

std::string localized(std::string_view key, std::string_view argument) {
    return format(CVFoundationLocalizedString(key, ""), argument);
}

Array arrayOf(const std::vector<std::string>& texts) {
    return Array(texts.begin(), texts.end());
}

std::vector<std::string> textsAtKeyPath(const Dictionary& dict, std::string_view keyPath) {
    std::vector<std::string> texts;
    if (const Value* value = valueAtKeyPath(dict, keyPath); value && value->isArray())
        for (const Value& element : *value->array())
            if (element.isString()) texts.push_back(*element.string());
    return texts;
}

std::vector<std::string> dnsServersOf(const Dictionary& service) {
    std::vector<std::string> servers = textsAtKeyPath(service, CVNetworkServiceDNSAddressesFromUserKeyPath);
    for (std::string& server : textsAtKeyPath(service, CVNetworkServiceDNSAddressesFromDHCPKeyPath))
        servers.push_back(std::move(server));
    return servers;
}

void setValueAtKeyPath(Dictionary& dict, std::string_view keyPath, Value value) {
    const std::size_t dot = keyPath.find('.');
    if (dot == std::string_view::npos) {
        dict.insert_or_assign(std::string(keyPath), std::move(value));
        return;
    }
    Value& step = dict[std::string(keyPath.substr(0, dot))];
    if (!step.isDictionary()) step = Dictionary{};
    setValueAtKeyPath(*step.dictionary(), keyPath.substr(dot + 1), std::move(value));
}

std::optional<std::array<std::uint8_t, 4>> ipv4Octets(std::string_view address) {
    const std::vector<std::string> parts = splitText(address, '.');
    if (parts.size() != 4) return std::nullopt;
    std::array<std::uint8_t, 4> octets{};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string& part = parts[i];
        unsigned value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || part.size() > 3 || error != std::errc() || end != part.data() + part.size() || value > 255)
            return std::nullopt;
        octets[i] = static_cast<std::uint8_t>(value);
    }
    return octets;
}

std::optional<Dictionary> directoryTemplate(std::string_view name) {
    const auto path = Bundle::library().pathForResource(name, "plist");
    if (!path) return std::nullopt;
    auto bytes = readFile(*path, std::size_t{1} << 20);
    if (!bytes) return std::nullopt;
    auto plist = readPropertyList(*bytes);
    if (!plist || !plist->isDictionary()) return std::nullopt;
    return std::move(*plist->dictionary());
}

}  // namespace corvane::factory
