#pragma once

#include <CorvaneFoundation/Platform/Value.h>

namespace corvane {

/// The two tests of an apply's waiting phase.

/// Same length, and element by element the same "serviceID", "enabled", "ipv4.configMethod",
/// "ipv6.configMethod" and "mediaSubType", where both sides have a value.
bool networkServicesAreEqual(const Array& a, const Array& b);

/// Every enabled service with an active link whose IPv4 method is not "Off" has an IPv4 address; a DHCP
/// service may borrow one that another DHCP service with the same hardware address has.
bool networkServicesAreReady(const Array& services);

}  // namespace corvane
