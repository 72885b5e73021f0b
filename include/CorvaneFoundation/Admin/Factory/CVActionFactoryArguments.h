#pragma once

#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// The named arguments of the catalogue's longer entries, so that two texts cannot change places
/// unseen. Plain records; absent optional fields are left out of the request.

/// A directory server to bind to.
struct CVDirectoryServerBinding {
    std::string serverName;
    std::optional<std::string> userName{};
    std::optional<std::string> password{};  ///< sent as "" when absent
    std::optional<std::string> clientComputerID{};
    bool addCertificates = false;
};

/// Credentials to check against a directory server.
struct CVDirectoryCredentials {
    std::string serverName;
    std::string userName;
    std::optional<std::string> password{};
    std::optional<std::string> clientComputerID{};  ///< Active Directory only
};

/// The administrator and settings of a new directory master; the certificate fields only when given.
struct CVDirectoryMasterSettings {
    std::string adminFullName;
    std::string adminShortName;
    std::string adminPassword;
    std::int64_t adminUID = 1000;
    std::string kerberosRealm;
    std::string searchBase;
    std::optional<std::string> certAuthName{};
    std::optional<std::string> certOrgName{};
    std::optional<std::string> certAdminEmail{};
};

/// A replica of the master at `masterAddress`.
struct CVDirectoryReplicaSettings {
    std::string masterAddress;
    std::string rootPassword;
    std::string adminShortName;
    std::string adminPassword;
    std::optional<std::string> certAdminEmail{};
};

/// The promotion of a replica; the archive fields only when given.
struct CVReplicaPromotionSettings {
    std::string adminShortName;
    std::string adminPassword;
    std::optional<std::string> certArchivePath{};
    std::optional<std::string> certArchivePassword{};
};

/// The end of a replica: standalone, or connected.
struct CVReplicaDecommissionSettings {
    std::string rootPassword;
    std::string adminShortName;
    std::string adminPassword;
    bool makeStandalone = true;
};

/// A range of last-octet values: `location` to `location + length`, both within 0 to 255.
struct CVClientAddressRange {
    std::uint64_t location = 0;
    std::uint64_t length = 0;
};

/// One DHCP subnet; the mask, interface and router are left out of the request when absent.
struct CVDHCPGroup {
    std::string name;
    std::string fromAddress;
    std::string toAddress;
    std::optional<std::string> subnetMask{};
    std::optional<std::string> networkInterfaceName{};
    std::vector<std::string> dnsServers{};
    std::optional<std::string> router{};
};

/// The L2TP server for a network service.
struct CVVPNAccess {
    Dictionary networkService;
    std::string sharedSecret;
    CVClientAddressRange clientAddressRange;
};

struct CVIconSize {
    double width = 0;
    double height = 0;
};

/// The names of the machine.
struct CVComputerNames {
    std::optional<std::string> hostName{};
    std::optional<std::string> computerName{};
    std::optional<std::string> lumoName{};
};

/// The addresses and names before and after a change, for the services that carry them.
struct CVAddressChange {
    std::optional<std::string> previousIPAddress{};
    std::optional<std::string> currentIPAddress{};
    std::optional<std::string> previousHostName{};
    std::optional<std::string> currentHostName{};
};

/// A wireless network to join; `network` is the daemon's network object, sent as a keyed archive.
struct CVWiFiConnection {
    std::optional<Value> network{};
    std::optional<std::string> interfaceName{};
    std::optional<std::string> password{};
};

/// The minimal DNS set-up. Only whether `brisaPassword` is given matters; it is never sent.
struct CVMinimalDNSSettings {
    std::string hostName;
    Dictionary networkService{};
    std::vector<std::string> forwarders{};
    std::optional<std::string> adminEmail{};
    std::optional<std::string> brisaPassword{};
};

}  // namespace corvane
