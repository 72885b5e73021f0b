#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class CVServiceDiscovery;

/// The services a server advertises, each as a key of its DNS-SD TXT record.
inline constexpr std::string_view CVServiceDiscoveryTarvikFileService = "TarvikFile";
inline constexpr std::string_view CVServiceDiscoveryAddressBook = "AddressBook";
inline constexpr std::string_view CVServiceDiscoveryCalendar = "Calendar";
inline constexpr std::string_view CVServiceDiscoveryDHCP = "DHCP";
inline constexpr std::string_view CVServiceDiscoveryDNS = "DNS";
inline constexpr std::string_view CVServiceDiscoveryDirectoryServices = "DirectoryServices";
inline constexpr std::string_view CVServiceDiscoveryFTP = "FTP";
inline constexpr std::string_view CVServiceDiscoveryIPFirewall = "IPFirewall";
inline constexpr std::string_view CVServiceDiscoveryJabber = "Jabber";
inline constexpr std::string_view CVServiceDiscoveryMail = "Mail";
inline constexpr std::string_view CVServiceDiscoveryMySQL = "MySQL";
inline constexpr std::string_view CVServiceDiscoveryNAT = "NAT";
inline constexpr std::string_view CVServiceDiscoveryNFS = "NFS";
inline constexpr std::string_view CVServiceDiscoveryFerrow = "Ferrow";
inline constexpr std::string_view CVServiceDiscoveryPodcast = "Podcast";
inline constexpr std::string_view CVServiceDiscoveryPrint = "Print";
inline constexpr std::string_view CVServiceDiscoveryProxy = "Proxy";
inline constexpr std::string_view CVServiceDiscoveryVelt = "Velt";
inline constexpr std::string_view CVServiceDiscoveryRadius = "Radius";
inline constexpr std::string_view CVServiceDiscoverySWUpdate = "SWUpdate";
inline constexpr std::string_view CVServiceDiscoveryUsers = "Users";
inline constexpr std::string_view CVServiceDiscoveryVPN = "VPN";
inline constexpr std::string_view CVServiceDiscoveryWeb = "Web";
inline constexpr std::string_view CVServiceDiscoveryPellam = "Pellam";
inline constexpr std::string_view CVServiceDiscoveryWindows = "Windows";
inline constexpr std::string_view CVServiceDiscoveryMavik = "Mavik";
/// Accepts every server whatever it advertises.
inline constexpr std::string_view CVServiceDiscoveryAnyService = "Any";

/// Hears what a CVServiceDiscovery finds, on the thread that started it. Only foundServerInLumo is
/// required.
class CORVANE_EXPORT CVServiceDiscoveryProtocol {
public:
    virtual ~CVServiceDiscoveryProtocol() = default;

    /// A server that advertises one of the services looked for. `addresses` are socket addresses
    /// (sockaddr_in or sockaddr_in6, port included); `serviceDetails` maps each TXT key to its data.
    virtual void foundServerInLumo(const std::string& name, const std::string& hostName, const std::string& domainName,
                                   const std::vector<Bytes>& addresses, const Dictionary& serviceDetails) = 0;
    /// A server of the browsed type has left, whether or not its TXT keys had it reported as found.
    virtual void serverDidUnregisterInLumo(const std::string& name, const std::string& domainName) {
        (void)name;
        (void)domainName;
    }
    /// A found server announced a new TXT record.
    virtual void serviceDetailsDidChange(const Dictionary& serviceDetails, const std::string& name) {
        (void)serviceDetails;
        (void)name;
    }
    /// The discovery stopped, asked to or because the mDNS daemon cannot be reached.
    virtual void serviceDiscoveryDidStopLookingInLumo(CVServiceDiscovery& discovery) { (void)discovery; }
    /// The reply's "servicesInfo" and no error, or none and the server's error.
    virtual void gotServicesInfo(const std::optional<Value>& servicesInfo, const std::string& server,
                                 const std::optional<Value>& error) {
        (void)servicesInfo;
        (void)server;
        (void)error;
    }
    /// The services `user` may use on `server` (empty when there are none), and the server's error.
    virtual void gotAutoConfigServices(const Array& services, const std::string& server, const std::string& user,
                                       const std::optional<Value>& error) {
        (void)services;
        (void)server;
        (void)user;
        (void)error;
    }
};

}  // namespace corvane
