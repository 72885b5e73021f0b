#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The profiles that an accounts-configuration server's templates describe.
inline constexpr std::string_view CVAccountsConfigMailProfileKey = "com.tarvik.corvane.mail";
inline constexpr std::string_view CVAccountsConfigChatProfileKey = "com.tarvik.corvane.chat";
inline constexpr std::string_view CVAccountsConfigAddressBookProfileKey = "com.tarvik.corvane.addressbook";
inline constexpr std::string_view CVAccountsConfigCalendarProfileKey = "com.tarvik.corvane.calendar";
inline constexpr std::string_view CVAccountsConfigVPNProfileKey = "com.tarvik.corvane.vpn";
inline constexpr std::string_view CVAccountsConfigLDAPProfileKey = "com.tarvik.corvane.ldap";

/// The errors of a fetch that the HTTP layer does not name: the server's status, and a challenge
/// that is not answered.
inline constexpr std::string_view kCVAccountsConfigHttpErrorDomain = "kCFStreamErrorDomainHTTP";
inline constexpr std::string_view kCVAccountsConfigAuthErrorDomain = "HTTP_auth";
inline constexpr std::int64_t kCVAccountsConfigUnsupportedSchemeError = -5002;
/// A missing callback: an error of kOSStatusErrorDomain.
inline constexpr std::int64_t kCVAccountsConfigParameterError = -50;

/// The templates' property list (a dictionary or an array), or the error that ended the fetch.
using CVAccountsConfigCallback = std::function<void(std::optional<Value> propertyList, std::optional<Error> error)>;

/// The DNS-SD service types under which accounts-configuration servers advertise themselves.
CORVANE_EXPORT std::vector<std::string> CVAccountsConfigCopyLumoNames();

/// Fetches the account templates that `serverHost` ("name", "address" or "[v6 address]", each with an
/// optional ":port") offers to `userName`, with one HTTPS GET of
/// "https://<serverHost>/AccountsConfigService/api/?req=getTemplatesForUser".
///
/// The server's certificate must be trusted by the system's authorities (under the product root) and
/// name the host. A 401 with a Digest or a Negotiate challenge is answered once with the name and
/// password (for Negotiate, a Kerberos credential that the KDC grants for them, used by this fetch
/// alone); no other scheme is answered (Basic included), which ends the fetch with
/// (kCVAccountsConfigAuthErrorDomain, kCVAccountsConfigUnsupportedSchemeError). Credentials that cannot
/// be applied (the KDC refuses the password) end it with (kCVAccountsConfigAuthErrorDomain, the GSS
/// major status), the GSS error beneath; a 200 whose answer to the token does not prove the server,
/// with that GSS error. A status other than 200, 401 after the retry included, ends it
/// with (kCVAccountsConfigHttpErrorDomain, status); a transport or certificate failure
/// with the HTTP layer's kUrlErrorDomain error; a 200 with the body read as a property list, or the
/// reader's error.
///
/// `callback` runs exactly once, on the run loop of the calling thread (which must run it; should that
/// thread end first, on the fetch's own), unless the fetch cannot start: then it runs before this
/// returns, and the error is returned too (NSPOSIXErrorDomain EINVAL for a host that is not one). Without a callback
/// nothing happens and the error is (kOSStatusErrorDomain, kCVAccountsConfigParameterError). Thread-safe.
[[nodiscard]] CORVANE_EXPORT Result<void> CVAccountsConfigGetProfiles(const std::string& serverHost,
                                                                      const std::string& userName,
                                                                      const std::string& password,
                                                                      CVAccountsConfigCallback callback);

}  // namespace corvane
