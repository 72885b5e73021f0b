#pragma once

#include <CorvaneFoundation/Platform/Export.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The local host's primary addresses, and forward and reverse name resolution that returns within a
/// time limit whatever the resolver does.

/// "ipv4.address", respectively "ipv6.address", of the primary connected service of a fresh reading
/// (NetworkServices.h); null when there is none. Blocks on netlink and the stored configuration.
CORVANE_EXPORT std::optional<std::string> storedIPv4Address();
CORVANE_EXPORT std::optional<std::string> storedIPv6Address();

/// The host names of `address` (a numeric IPv4 or IPv6 text), each once, in the order the answers came:
/// the canonical name, then the full and the short name that reverse lookups find. An empty address
/// stands for storedIPv4Address(); with none, the answer is the local host name alone. A text that is no
/// address gives an empty list.
///
/// Returns after at most `timeoutSeconds`; lookups still running then go on in the background on the
/// global queue, and what they find is dropped. Any thread.
CORVANE_EXPORT std::vector<std::string> CVGetHostNamesForAddress(std::string_view address, double timeoutSeconds);

/// The numeric addresses of `hostName`, IPv4 and IPv6, each once, in the resolver's order. An empty name
/// stands for the local host name; with none, the answer is storedIPv4Address() alone. A name that does
/// not resolve gives an empty list as soon as the resolver says so.
///
/// Returns after at most `timeoutSeconds`, with one deadline for the lookup and the conversions; a lookup
/// still running then goes on in the background and is dropped. Any thread.
CORVANE_EXPORT std::vector<std::string> CVGetAddressesForHostName(std::string_view hostName, double timeoutSeconds);

}  // namespace corvane
