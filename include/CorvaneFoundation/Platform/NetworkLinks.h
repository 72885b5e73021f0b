#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The kernel's network links, addresses and routes, as the calling thread's network namespace has them,
/// read and changed over netlink. Every call opens its own socket, so all of them are thread-safe; the
/// changes take effect at once and are the caller's to undo.

/// What a link is, as far as the network configuration cares.
enum class LinkKind { Ethernet, Wireless, Bridge, Bond, Vlan, Loopback, PointToPoint, FireWire, Other };

struct LinkInfo {
    int index = 0;
    std::string name;
    LinkKind kind = LinkKind::Other;
    /// The driver's own name for its kind ("veth", "bridge", "tun"); empty for hardware.
    std::string driverKind;
    /// "aa:bb:cc:dd:ee:ff" for Ethernet-like links; empty when the link has none.
    std::string hardwareAddress;
    bool administrativelyUp = false;
    /// The carrier: the link can pass traffic.
    bool carrier = false;
    unsigned mtu = 0;
    /// The driver's bounds; 0 when it names none.
    unsigned minimumMTU = 0;
    unsigned maximumMTU = 0;
    /// The index of the link that this one sits on (a VLAN's or a macvlan's parent); 0 when none.
    int lowerIndex = 0;
};

struct LinkAddress {
    int family = 0;  ///< AF_INET or AF_INET6
    std::string address;
    unsigned prefixLength = 0;
    /// Kept by the kernel until removed (no lifetime), as opposed to one a client leased.
    bool permanent = true;
};

/// Every link, in index order; an error when netlink cannot be read.
[[nodiscard]] CORVANE_EXPORT Result<std::vector<LinkInfo>> listLinks();

/// The addresses on link `index` of `family` (AF_INET, AF_INET6), in the kernel's order.
[[nodiscard]] CORVANE_EXPORT Result<std::vector<LinkAddress>> listLinkAddresses(int index, int family);

/// The gateway of the default route of `family` through link `index`; null when there is none.
[[nodiscard]] CORVANE_EXPORT Result<std::optional<std::string>> defaultRouter(int index, int family);

/// Brings link `index` up or down.
[[nodiscard]] CORVANE_EXPORT Result<void> setLinkUp(int index, bool up);

/// Sets the MTU of link `index`; the kernel refuses values outside the driver's bounds.
[[nodiscard]] CORVANE_EXPORT Result<void> setLinkMTU(int index, unsigned mtu);

/// Makes `addresses` (all of `family`) the link's only addresses of that family, keeping IPv6 link-local
/// ones; addresses already present stay untouched.
[[nodiscard]] CORVANE_EXPORT Result<void> setLinkAddresses(int index, int family,
                                                           const std::vector<LinkAddress>& addresses);

/// Makes `gateway` the default route of `family` through link `index`, replacing the one there; a null
/// gateway removes it.
[[nodiscard]] CORVANE_EXPORT Result<void> setDefaultRouter(int index, int family,
                                                           const std::optional<std::string>& gateway);

/// Turns IPv6 on or off for link `name` (the namespace's own per-link switch).
[[nodiscard]] CORVANE_EXPORT Result<void> setLinkIPv6Enabled(std::string_view name, bool enabled);

}  // namespace corvane
