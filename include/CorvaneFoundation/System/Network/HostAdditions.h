#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The local host's name, as gethostname gives it; null when that fails.
CORVANE_EXPORT std::optional<std::string> storedHostName();

/// Orders two address texts by how reachable they are likely to be: -1 when `a` goes first, 0, 1.
/// Public addresses (IPv6, or IPv4 outside the private ranges) come first, then private IPv4, then
/// 127.0.0.1, then ::1, then texts that are no address, then scoped addresses ("fe80::1%eth0").
/// Unlike a pairwise rule, this is a strict weak ordering, so sorting with it is well defined.
CORVANE_EXPORT int compareAddressAccessibility(std::string_view a, std::string_view b);

/// `addresses` sorted by that ordering; equal ones keep their order.
CORVANE_EXPORT std::vector<std::string> addressesSortedByAccessibility(std::vector<std::string> addresses);

/// The TCP ports on which this machine (its network namespace) listens, IPv4 and IPv6, from the
/// kernel's socket tables; null when they cannot be read.
CORVANE_EXPORT std::optional<IndexSet> CVGetListeningPorts();

/// True when none of `ports` is listening; when the ports cannot be read, every port counts as free.
CORVANE_EXPORT bool CVCheckAvailabilityOfPorts(const IndexSet& ports);

}  // namespace corvane
