#include <CorvaneFoundation/Platform/NetworkConfigurationStore.h>

#include <CorvaneFoundation/Platform/Files.h>
#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/Platform/Root.h>

#include <cerrno>
#include <system_error>

namespace corvane {
namespace {

constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

std::vector<std::string> strings(const Value* value) {
    std::vector<std::string> result;
    if (const Array* array = value ? value->array() : nullptr)
        for (const Value& element : *array)
            if (const std::string* text = element.string()) result.push_back(*text);
    return result;
}

const Value* member(const Dictionary& dict, std::string_view key) {
    const auto found = dict.find(key);
    return found == dict.end() ? nullptr : &found->second;
}

std::string text(const Dictionary& dict, std::string_view key) {
    const Value* value = member(dict, key);
    const std::string* s = value ? value->string() : nullptr;
    return s ? *s : std::string();
}

Array array(const std::vector<std::string>& texts) {
    return Array(texts.begin(), texts.end());
}

Value encode(const StoredNetworkProtocol& protocol) {
    Dictionary dict = protocol.configuration;
    dict["Enabled"] = protocol.enabled;
    return dict;
}

std::optional<StoredNetworkProtocol> decodeProtocol(const Value* value) {
    const Dictionary* dict = value ? value->dictionary() : nullptr;
    if (!dict) return std::nullopt;
    StoredNetworkProtocol protocol{.enabled = true, .configuration = *dict};
    if (const Value* enabled = member(*dict, "Enabled")) protocol.enabled = enabled->boolValue();
    protocol.configuration.erase("Enabled");
    return protocol;
}

Value encode(const StoredNetworkService& service) {
    Dictionary dict{{"ServiceID", service.serviceID},
                    {"UserDefinedName", service.userDefinedName},
                    {"Enabled", service.enabled},
                    {"BSDName", service.bsdName},
                    {"Layers", array(service.layers)}};
    if (service.ipv4) dict["IPv4"] = encode(*service.ipv4);
    if (service.ipv6) dict["IPv6"] = encode(*service.ipv6);
    if (service.dns) dict["DNS"] = encode(*service.dns);
    return dict;
}

StoredNetworkService decodeService(const Dictionary& dict) {
    StoredNetworkService service{.serviceID = text(dict, "ServiceID"),
                                 .userDefinedName = text(dict, "UserDefinedName"),
                                 .enabled = true,
                                 .bsdName = text(dict, "BSDName"),
                                 .layers = strings(member(dict, "Layers")),
                                 .ipv4 = decodeProtocol(member(dict, "IPv4")),
                                 .ipv6 = decodeProtocol(member(dict, "IPv6")),
                                 .dns = decodeProtocol(member(dict, "DNS"))};
    if (const Value* enabled = member(dict, "Enabled")) service.enabled = enabled->boolValue();
    return service;
}

Value encode(const StoredLinkSettings& link) {
    return Dictionary{{"MTU", static_cast<std::int64_t>(link.mtu)},
                      {"MediaSubType", link.mediaSubType},
                      {"MediaOptions", array(link.mediaOptions)}};
}

StoredLinkSettings decodeLink(const Dictionary& dict) {
    const Value* mtu = member(dict, "MTU");
    const std::int64_t value = mtu ? mtu->int64Value() : 0;
    return {.mtu = value > 0 && value <= UINT32_MAX ? static_cast<unsigned>(value) : 0,
            .mediaSubType = text(dict, "MediaSubType"),
            .mediaOptions = strings(member(dict, "MediaOptions"))};
}

Error malformed(const std::filesystem::path& path) {
    Error error = errorFromErrno(EINVAL, "no network configuration in " + path.string());
    error.setUserInfoValue(std::string(kFilePathErrorKey), path.string());
    return error;
}

}  // namespace

std::filesystem::path storedNetworkConfigurationPath() {
    return underRoot("/Library/Corvane/Network/NetworkConfiguration.plist");
}

Result<std::optional<StoredNetworkConfiguration>> loadStoredNetworkConfiguration() {
    const auto path = storedNetworkConfigurationPath();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return std::nullopt;
    auto bytes = readFile(path, kMaxFileBytes);
    if (!bytes) return fail(bytes.error());
    auto plist = readPropertyList(*bytes);
    if (!plist) return fail(plist.error());
    const Dictionary* root = plist->dictionary();
    if (!root) return fail(malformed(path));
    StoredNetworkConfiguration configuration{.setID = text(*root, "SetID"),
                                             .services = {},
                                             .links = {},
                                             .reservedLinks = strings(member(*root, "ReservedLinks"))};
    if (const Value* services = member(*root, "Services"); services && services->array())
        for (const Value& service : *services->array())
            if (const Dictionary* dict = service.dictionary()) configuration.services.push_back(decodeService(*dict));
    if (const Value* links = member(*root, "Links"); links && links->dictionary())
        for (const auto& [name, link] : *links->dictionary())
            if (const Dictionary* dict = link.dictionary()) configuration.links.emplace(name, decodeLink(*dict));
    return configuration;
}

Result<void> storeNetworkConfiguration(const StoredNetworkConfiguration& configuration) {
    Array services;
    for (const StoredNetworkService& service : configuration.services) services.push_back(encode(service));
    Dictionary links;
    for (const auto& [name, link] : configuration.links) links.emplace(name, encode(link));
    const Value root = Dictionary{{"SetID", configuration.setID},
                                  {"Services", std::move(services)},
                                  {"Links", std::move(links)},
                                  {"ReservedLinks", array(configuration.reservedLinks)}};
    auto bytes = writePropertyList(root, PropertyListFormat::Xml);
    if (!bytes) return fail(bytes.error());
    const auto path = storedNetworkConfigurationPath();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(errorFromErrno(ec.value(), "making " + path.parent_path().string()));
    return replaceFile(path, *bytes);
}

}  // namespace corvane
