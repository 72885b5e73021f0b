#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string_view>

namespace corvane {

/// The machine's network services, each described by one network-service dictionary, and the whole
/// configuration as an array of them in service order. A service's settings (name, enabled state,
/// protocols, a link's MTU and media) come from the stored configuration; with none stored, each of the
/// kernel's links except loopback appears as a service that describes what the link has. Link state,
/// hardware address, MTU bounds, media and the addresses of automatic methods come from the kernel.

/// Keys of the network-service dictionary; the "…KeyPath" ones reach into its "ipv4", "ipv6", "dns" and
/// "connectedNetwork" dictionaries.
inline constexpr std::string_view CVNetworkServiceServiceIDKey = "serviceID";
inline constexpr std::string_view CVNetworkServiceBSDNameKey = "bsdName";
inline constexpr std::string_view CVNetworkServiceLocalizedNameKey = "localizedName";
inline constexpr std::string_view CVNetworkServiceUserDefinedNameKey = "userDefinedName";
inline constexpr std::string_view CVNetworkServiceHardwareAddressKey = "hardwareAddress";
inline constexpr std::string_view CVNetworkServiceReservedKey = "reserved";
inline constexpr std::string_view CVNetworkServiceEnabledKey = "enabled";
inline constexpr std::string_view CVNetworkServiceActiveLinkKey = "activeLink";
inline constexpr std::string_view CVNetworkServiceTypeKey = "type";
inline constexpr std::string_view CVNetworkServiceLayersKey = "layers";
inline constexpr std::string_view CVNetworkServiceConnectedNetworkKey = "connectedNetwork";
inline constexpr std::string_view CVNetworkServiceConnectedNetworkBSSIDKeyPath = "connectedNetwork.bssid";
inline constexpr std::string_view CVNetworkServiceConnectedNetworkSSIDKeyPath = "connectedNetwork.ssid";
inline constexpr std::string_view CVNetworkServiceIPv4Key = "ipv4";
inline constexpr std::string_view CVNetworkServiceIPv4ConfigMethodKeyPath = "ipv4.configMethod";
inline constexpr std::string_view CVNetworkServiceIPv4AddressKeyPath = "ipv4.address";
inline constexpr std::string_view CVNetworkServiceIPv4SubnetMaskKeyPath = "ipv4.subnetMask";
inline constexpr std::string_view CVNetworkServiceIPv4RouterKeyPath = "ipv4.router";
inline constexpr std::string_view CVNetworkServiceIPv4DHCPClientIDKeyPath = "ipv4.dhcpClientID";
inline constexpr std::string_view CVNetworkServiceIPv6Key = "ipv6";
inline constexpr std::string_view CVNetworkServiceIPv6ConfigMethodKeyPath = "ipv6.configMethod";
inline constexpr std::string_view CVNetworkServiceIPv6AddressKeyPath = "ipv6.address";
inline constexpr std::string_view CVNetworkServiceIPv6RouterKeyPath = "ipv6.router";
inline constexpr std::string_view CVNetworkServiceIPv6PrefixLengthKeyPath = "ipv6.prefixLength";
inline constexpr std::string_view CVNetworkServiceDNSKey = "dns";
inline constexpr std::string_view CVNetworkServiceDNSAddressesFromDHCPKeyPath = "dns.addressesFromDHCP";
inline constexpr std::string_view CVNetworkServiceDNSSearchDomainsFromDHCPKeyPath = "dns.searchDomainsFromDHCP";
inline constexpr std::string_view CVNetworkServiceDNSAddressesFromUserKeyPath = "dns.addressesFromUser";
inline constexpr std::string_view CVNetworkServiceDNSSearchDomainsFromUserKeyPath = "dns.searchDomainsFromUser";
inline constexpr std::string_view CVNetworkServiceAvailableMediaSubTypesKey = "availableMediaSubTypes";
inline constexpr std::string_view CVNetworkServiceAvailableMediaOptionsKey = "availableMediaOptions";
inline constexpr std::string_view CVNetworkServiceMediaConfigMethodKey = "mediaConfigMethod";
inline constexpr std::string_view CVNetworkServiceMediaSubTypeKey = "mediaSubType";
inline constexpr std::string_view CVNetworkServiceMediaOptionsKey = "mediaOptions";
inline constexpr std::string_view CVNetworkServiceMTUKey = "mtu";
inline constexpr std::string_view CVNetworkServiceMinimumMTUKey = "minimumMTU";
inline constexpr std::string_view CVNetworkServiceMaximumMTUKey = "maximumMTU";
/// For the programs that load the library; nothing in it reads or writes them.
inline constexpr std::string_view CVNetworkServiceAdminUserNameKey = "adminUserName";
inline constexpr std::string_view CVNetworkServiceAdminPasswordKey = "adminPassword";
inline constexpr std::string_view CVNetworkServiceMappedPortBSDNameKey = "mappedPortBSDName";
inline constexpr std::string_view CVNetworkServicePortIsMappableKey = "portIsMappable";

/// Values of "type" and "layers".
inline constexpr std::string_view CVNetworkInterfaceTypeEthernet = "Ethernet";
inline constexpr std::string_view CVNetworkInterfaceTypeIEEE80211 = "IEEE80211";
inline constexpr std::string_view CVNetworkInterfaceTypeFireWire = "FireWire";
inline constexpr std::string_view CVNetworkInterfaceTypeBond = "Bond";
inline constexpr std::string_view CVNetworkInterfaceTypeVLAN = "VLAN";
inline constexpr std::string_view CVNetworkInterfaceTypeBridge = "Bridge";
inline constexpr std::string_view CVNetworkInterfaceTypePPP = "PPP";
inline constexpr std::string_view CVNetworkInterfaceTypeOther = "Other";

/// The services of the current set, in service order; null when the configuration cannot be read
/// (the kernel's links, or a stored configuration that does not parse). Blocks on netlink and the
/// stored file; any thread.
CORVANE_EXPORT std::optional<Array> CVGetNetworkServices();

/// The first service of a fresh reading whose "type" is Ethernet.
CORVANE_EXPORT std::optional<Dictionary> CVGetPrimaryEthernetService();

/// The first service with "activeLink" and "enabled" true and "reserved" false.
CORVANE_EXPORT std::optional<Dictionary> CVGetPrimaryConnectedNetworkServiceInServices(const Array& services);

/// In order, the enabled services with an active link whose type is Bond, Ethernet, FireWire,
/// IEEE80211 or VLAN.
CORVANE_EXPORT Array CVGetAllConnectedNetworkServicesInServices(const Array& services);

/// [Ethernet, FireWire, IEEE80211], made once; thread-safe.
CORVANE_EXPORT const Array& CVGetInterfaceTypesSupportingPPPoE();

/// A copy of `services` without those whose "serviceID" is in `serviceIDs`.
CORVANE_EXPORT Array CVGetAllNetworkServicesInServicesNotMatchingServiceIDs(const Array& services,
                                                                            const Array& serviceIDs);

}  // namespace corvane
