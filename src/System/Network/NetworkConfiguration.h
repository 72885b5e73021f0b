#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/NetworkConfigurationStore.h>
#include <CorvaneFoundation/Platform/NetworkLinks.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The network configuration as reading and applying see it: the stored one, or, with none stored, one
/// service for each of the kernel's links that describes what the link has; and the kernel's links.
struct NetworkConfiguration {
    StoredNetworkConfiguration stored;
    bool isStored = false;
    std::vector<LinkInfo> links;

    /// The kernel's link named `name`; null when there is none.
    const LinkInfo* link(std::string_view name) const;
};

[[nodiscard]] Result<NetworkConfiguration> openNetworkConfiguration();

/// Stores the configuration, then makes the kernel's links that it manages agree with it: link state,
/// manual addresses and routers, IPv6 on or off, MTU and media. Links of no stored service are left alone;
/// so are the addresses of automatic methods, which belong to whatever client runs them.
[[nodiscard]] Result<void> commitNetworkConfiguration(const NetworkConfiguration& configuration);

/// The network-service dictionaries of the current set, in service order.
Array readNetworkServices(const NetworkConfiguration& configuration);

/// The value of "type" for a link of `kind`.
std::string_view interfaceType(LinkKind kind);

/// The value at a dotted key path ("ipv4.address"); null when a step is missing or no dictionary.
const Value* valueAtKeyPath(const Dictionary& dict, std::string_view keyPath);
const std::string* stringAtKeyPath(const Dictionary& dict, std::string_view keyPath);
/// A boolean or number at `keyPath`, as a truth value; false when absent.
bool truthAtKeyPath(const Dictionary& dict, std::string_view keyPath);

/// Dotted IPv4 masks and prefix lengths; null for a mask that is no run of leading ones.
std::optional<unsigned> prefixLengthOfMask(std::string_view mask);
std::string maskOfPrefixLength(unsigned prefixLength);

}  // namespace corvane
