#pragma once

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/Admin/Factory/CVActionFactoryArguments.h>
#include <CorvaneFoundation/CVActions/CVActionQueue.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// Catalogue entries for the machine itself: remote access, time, names, the event monitor, service
/// access controls, service discovery and certificate authorities. Each returns a new, unstarted
/// action bound to `session`, or null where a precondition fails. Thread-safe.
struct CORVANE_EXPORT CVSystemActions {
    using Session = std::shared_ptr<CVAdminSession>;
    using AdminAction = std::shared_ptr<CVAdminAction>;

    static AdminAction actionToSetRemoteAdministrationState(bool enabled, const Session& session);
    static AdminAction actionToSetRemoteManagementState(bool enabled, const Session& session);
    static AdminAction actionToSetSSHState(bool enabled, const Session& session);
    static AdminAction actionToSetScreenSharingState(bool enabled, const Session& session);
    /// `cityRecord` is passed to the daemon unchanged.
    static AdminAction actionToSetTimeZone(std::string_view timeZoneName, const Value& cityRecord,
                                           const Session& session);
    /// Serves and follows `server` when given, neither when not; sends the present time (clock seam).
    static AdminAction actionToSetNTPServer(const std::optional<std::string>& server, const Session& session);
    static AdminAction actionToInvalidateInfoCacheWithSession(const Session& session);
    static AdminAction actionToGetEventMonitorConfigWithSession(const Session& session);
    static AdminAction actionToSetEventMonitorConfig(const Dictionary& configuration, const Session& session);

    static AdminAction actionToGetHostNamesForIPAddress(const std::optional<std::string>& address,
                                                        const Session& session);
    static AdminAction actionToGetHostNamesWithSession(const Session& session);
    static AdminAction actionToSetHostName(const CVComputerNames& names, const Session& session);
    /// Null for an empty host name.
    static AdminAction actionToResolveHostName(std::string_view hostName, const Session& session);
    static AdminAction actionToGetMXRecordsForHostName(std::string_view hostName, const Session& session);
    /// Sends the last two labels of a name of three or more; null for an empty name.
    static AdminAction actionToSetMailDomainName(std::string_view name, const Session& session);
    static AdminAction actionToRunChangeipWithPreviousIPAddress(const CVAddressChange& change, const Session& session);
    static AdminAction actionToEnableDefaultServiceSACLsWithSession(const Session& session);
    static AdminAction actionToGetLumoInstanceNamesForServiceType(std::string_view serviceType, const Session& session);
    /// Described from the host program's own string table.
    static AdminAction actionToReadCAIdentitiesWithSession(const Session& session);

    /// A queue that asks for the setup extras' status, pausing one second between requests, until
    /// the reply's "percentComplete" reaches 99.99, a request fails or seven hours (clock seam) have
    /// passed since this call. Its results are the last status reply.
    static std::shared_ptr<CVActionQueue> actionToGetSetupExtrasStatusWhilePendingWithSession(const Session& session);
};

}  // namespace corvane
