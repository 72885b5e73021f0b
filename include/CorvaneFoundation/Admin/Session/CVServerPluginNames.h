#pragma once

#include <string_view>

namespace corvane {

/// The management daemon's plug-ins: the last path component of a remote request's URL, and the module
/// of a local one.
inline constexpr std::string_view CVServerPluginNameAccounts = "corvanemgr_accounts";
inline constexpr std::string_view CVServerPluginNameAlerts = "corvanemgr_alerts";
inline constexpr std::string_view CVServerPluginNameLumo = "corvanemgr_lumo";
inline constexpr std::string_view CVServerPluginNameAddressBook = "corvanemgr_addressbook";
inline constexpr std::string_view CVServerPluginNameAFP = "corvanemgr_afp";
inline constexpr std::string_view CVServerPluginNameCalendar = "corvanemgr_calendar";
inline constexpr std::string_view CVServerPluginNameCertificates = "corvanemgr_certs";
inline constexpr std::string_view CVServerPluginNameCollaboration = "corvanemgr_kolvad";
inline constexpr std::string_view CVServerPluginNameConfig = "corvanemgr_config";
inline constexpr std::string_view CVServerPluginNameDHCP = "corvanemgr_dhcp";
inline constexpr std::string_view CVServerPluginNameDirectoryServices = "corvanemgr_dirserv";
inline constexpr std::string_view CVServerPluginNameDNS = "corvanemgr_dns";
inline constexpr std::string_view CVServerPluginNameFileBrowser = "corvanemgr_filebrowser";
inline constexpr std::string_view CVServerPluginNameFirewall = "corvanemgr_firewall";
inline constexpr std::string_view CVServerPluginNameHistory = "corvanemgr_history";
inline constexpr std::string_view CVServerPluginNameInfo = "corvanemgr_info";
inline constexpr std::string_view CVServerPluginNameJabber = "corvanemgr_jabber";
inline constexpr std::string_view CVServerPluginNameMail = "corvanemgr_mail";
inline constexpr std::string_view CVServerPluginNameFerrow = "corvanemgr_ferrow";
inline constexpr std::string_view CVServerPluginNameNetwork = "corvanemgr_network";
inline constexpr std::string_view CVServerPluginNameNFS = "corvanemgr_nfs";
inline constexpr std::string_view CVServerPluginNameProfileManager = "corvanemgr_devicemgr";
inline constexpr std::string_view CVServerPluginNameRADIUS = "corvanemgr_radius";
inline constexpr std::string_view CVServerPluginNameSAN = "corvanemgr_san";
inline constexpr std::string_view CVServerPluginNameSharing = "corvanemgr_sharing";
inline constexpr std::string_view CVServerPluginNameSignaler = "corvanemgr_signaler";
inline constexpr std::string_view CVServerPluginNameSMB = "corvanemgr_smb";
inline constexpr std::string_view CVServerPluginNameSoftwareUpdate = "corvanemgr_swupdate";
inline constexpr std::string_view CVServerPluginNameStatus = "corvanemgr_status";
inline constexpr std::string_view CVServerPluginNameVPN = "corvanemgr_vpn";
inline constexpr std::string_view CVServerPluginNameWeb = "corvanemgr_web";
inline constexpr std::string_view CVServerPluginNameWiki = "corvanemgr_wiki";

}  // namespace corvane
