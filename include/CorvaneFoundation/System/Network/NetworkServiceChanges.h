#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <string_view>

namespace corvane {

/// The domain of the errors below. Codes: 301 configuring, 302 service order, 303 removing a service,
/// 304 DNS, 305 enabling or disabling, 306 IPv4, 307 IPv6, 308 media, 309 MTU, 310 a service's name,
/// 311 time-out, 313 an address already answers. The description is the code's English text; the
/// failure reason, where there is one, lists what went wrong, one line each, in the user's language.
inline constexpr std::string_view CVNetworkErrorDomain = "CVNetworkErrorDomain";

/// The English description of `code` in CVNetworkErrorDomain; empty for a code outside 301 to 313.
CORVANE_EXPORT std::string_view networkErrorDescription(std::int64_t code);

/// Writes `services` (network-service dictionaries, NetworkServices.h) into the stored configuration and
/// applies it to the kernel's links, then waits until a reading agrees with the request and every
/// connected service has an IPv4 address.
///
/// An entry names its service by "serviceID"; an entry without one takes the current service that
/// equals it in type, localized name, user-defined name and hardware address, or becomes a new service
/// on its "bsdName". With `deleteMissing`, services that no entry names are removed and the request
/// sets the service order. Failures of single entries (finding, creating, layering, IPv4, IPv6, DNS)
/// are collected and reported after the rest is committed; name, enabled state, media and MTU failures
/// end the apply before anything is stored. The caller's array is not changed.
///
/// Blocks: one-second polls for up to 30 seconds after the commit (on the library's clock). Only the
/// links of stored services are touched; the library runs no DHCP client and no resolver, it stores
/// those settings.
[[nodiscard]] CORVANE_EXPORT Result<void> CVSetNetworkServices(const Array& services, bool deleteMissing);

/// Fails with 313 when an address that an enabled, linked entry of `services` would newly use (one that
/// no enabled, linked current service has) already answers a ping within two seconds. Blocks for up to
/// two seconds for each such address.
[[nodiscard]] CORVANE_EXPORT Result<void> CVValidateNetworkServices(const Array& services);

}  // namespace corvane
