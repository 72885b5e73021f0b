#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// Tests and arithmetic on network-address texts. Addresses are the standard text forms of IPv4
/// (dotted quad) and IPv6, except where the classic IPv4 parser is named. Stateless; any thread.

/// True for "hh:hh:hh:hh:hh:hh" with ASCII hexadecimal digits in either case.
CORVANE_EXPORT bool isEthernetAddress(std::string_view text);

/// -1, 0 or 1: IPv4 addresses by their bytes, then IPv6 addresses by theirs, every IPv4 address before
/// every IPv6 address; a pair that is not two addresses compares as plain texts.
CORVANE_EXPORT int ipAddressCompare(std::string_view a, std::string_view b);

/// An IPv4 address in 10/8, 172.16/12, 169.254/16 or 192.168/16, or exactly 127.0.0.1.
CORVANE_EXPORT bool isPrivateIPAddress(std::string_view text);
/// An IPv4 address in 169.254/16 or an IPv6 address in fe80::/10.
CORVANE_EXPORT bool isSelfAssignedIPAddress(std::string_view text);
/// An IPv4 address in 127/8, the IPv6 address ::1, or "localhost" in any case.
CORVANE_EXPORT bool isLoopbackAddress(std::string_view text);

/// True when every host bit of `address` is set under `mask`. Both are read with the classic IPv4
/// parser (short and hexadecimal forms too); either failing to parse, or being 255.255.255.255, answers
/// false.
CORVANE_EXPORT bool isBroadcastIPAddressWithSubnetMask(std::string_view address, std::string_view mask);

/// For a text ending in "/n" (the last slash counts) with n from 1 to 32, the dotted mask of n leading
/// one bits; null for no slash or any other n.
CORVANE_EXPORT std::optional<std::string> subnetMaskFromCIDRBits(std::string_view text);

/// The network address (`address` AND `mask`) with 1 added to its last octet, modulo 256, as dotted
/// text; null when either does not parse with the classic parser or is 255.255.255.255.
CORVANE_EXPORT std::optional<std::string> suggestedIPv4RouterAddressUsingSubnetMask(std::string_view address,
                                                                                    std::string_view mask);

/// The display name of the network interface `name` in the library's "LocalizableNetworkInterfaces"
/// table, or `name` itself.
CORVANE_EXPORT std::string localizedNetworkInterfaceString(std::string_view name);

}  // namespace corvane
