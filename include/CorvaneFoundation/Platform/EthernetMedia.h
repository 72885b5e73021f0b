#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Speed and duplex of Ethernet links, read and set through the kernel's ethtool interface in the
/// calling thread's network namespace. Thread-safe; a change takes effect at once.
///
/// A medium is named by a subtype and options: "autoselect" (negotiated), or "<speed>baseT" (10baseT,
/// 100baseTX, 1000baseT, 2500baseT, 5000baseT, 10GbaseT) with the option "full-duplex" or "half-duplex".

struct EthernetMedium {
    std::string subType;
    std::vector<std::string> options;

    friend bool operator==(const EthernetMedium&, const EthernetMedium&) = default;
};

struct EthernetMediaState {
    /// What the link runs at now; an empty subtype when the driver does not say.
    EthernetMedium current;
    /// What the link can be set to, "autoselect" first when it negotiates; empty when the driver names none.
    std::vector<EthernetMedium> available;
};

/// The link's media; an error when the link has no ethtool settings.
[[nodiscard]] CORVANE_EXPORT Result<EthernetMediaState> readEthernetMedia(std::string_view linkName);

/// Sets the link's medium. An unknown subtype or option gives EINVAL; a driver that cannot change its
/// settings gives its own error (EOPNOTSUPP).
[[nodiscard]] CORVANE_EXPORT Result<void> setEthernetMedium(std::string_view linkName, const EthernetMedium& medium);

}  // namespace corvane
