#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// The machine's stored network configuration: one set of services in service order, the settings of
/// the links they manage, and the links reserved for the product. It is a property list under the
/// product root, replaced whole on every store. The functions keep no state and are thread-safe; two
/// writers at once are not merged, the later store wins.

/// One protocol of a service: whether it is on, and its settings (keys such as "ConfigMethod",
/// "Addresses", "SubnetMasks", "Router", "DHCPClientID", "PrefixLength", "ServerAddresses",
/// "SearchDomains").
struct StoredNetworkProtocol {
    bool enabled = true;
    Dictionary configuration;

    friend bool operator==(const StoredNetworkProtocol&, const StoredNetworkProtocol&) = default;
};

struct StoredNetworkService {
    std::string serviceID;
    std::string userDefinedName;
    bool enabled = true;
    /// The link the service runs on.
    std::string bsdName;
    /// Interface types from the service's own down to the link's.
    std::vector<std::string> layers;
    std::optional<StoredNetworkProtocol> ipv4;
    std::optional<StoredNetworkProtocol> ipv6;
    std::optional<StoredNetworkProtocol> dns;

    friend bool operator==(const StoredNetworkService&, const StoredNetworkService&) = default;
};

/// What is set on a link itself, whichever services use it; 0 and empty mean "as the driver chooses".
struct StoredLinkSettings {
    unsigned mtu = 0;
    std::string mediaSubType;
    std::vector<std::string> mediaOptions;

    bool isAutomatic() const { return mtu == 0 && mediaSubType.empty(); }
    friend bool operator==(const StoredLinkSettings&, const StoredLinkSettings&) = default;
};

struct StoredNetworkConfiguration {
    std::string setID;
    std::vector<StoredNetworkService> services;
    std::map<std::string, StoredLinkSettings, std::less<>> links;
    std::vector<std::string> reservedLinks;

    friend bool operator==(const StoredNetworkConfiguration&, const StoredNetworkConfiguration&) = default;
};

/// "/Library/Corvane/Network/NetworkConfiguration.plist" under the product root.
CORVANE_EXPORT std::filesystem::path storedNetworkConfigurationPath();

/// The stored configuration; null when none is stored; an error when the file cannot be read or does not
/// hold one.
[[nodiscard]] CORVANE_EXPORT Result<std::optional<StoredNetworkConfiguration>> loadStoredNetworkConfiguration();

/// Replaces the stored configuration (mode 0644, its folder made when missing).
[[nodiscard]] CORVANE_EXPORT Result<void> storeNetworkConfiguration(const StoredNetworkConfiguration& configuration);

}  // namespace corvane
