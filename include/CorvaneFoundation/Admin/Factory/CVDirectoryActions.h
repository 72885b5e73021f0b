#pragma once

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/Admin/Actions/CVStatusCheckingAdminAction.h>
#include <CorvaneFoundation/Admin/Factory/CVActionFactoryArguments.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Catalogue entries for the directory: binding to a server, checking credentials, and turning this
/// server into a directory master, replica, standalone or connected server. The last group starts
/// from the directory templates of the library's bundle ("ODMasterConfiguration", ...); a template
/// that cannot be read leaves the request without "configuration". Each returns a new, unstarted
/// action bound to `session`, or null where a precondition fails. Thread-safe.
struct CORVANE_EXPORT CVDirectoryActions {
    using Session = std::shared_ptr<CVAdminSession>;
    using AdminAction = std::shared_ptr<CVAdminAction>;

    static AdminAction actionToEnableAuthenticationMethods(const std::vector<std::string>& methods,
                                                           const Session& session);
    /// Null for an empty server name.
    static AdminAction actionToAddODServer(const CVDirectoryServerBinding& binding, const Session& session);
    static AdminAction actionToBindToADServer(const CVDirectoryServerBinding& binding, const Session& session);
    static AdminAction actionToGetInfoForDirectoryServer(std::string_view serverName, const Session& session);
    /// Null for an empty server or user name.
    static AdminAction actionToValidateCredentialsForADServer(const CVDirectoryCredentials& credentials,
                                                              const Session& session);
    static AdminAction actionToValidateCredentialsForODServer(const CVDirectoryCredentials& credentials,
                                                              const Session& session);

    static AdminAction actionToCreateLDAPMasterWithDirAdminFullName(const CVDirectoryMasterSettings& settings,
                                                                    const Session& session);
    /// Administrator "diradmin" (1000), the realm and search base made from the host name.
    static AdminAction actionToCreateLDAPMasterWithHostName(std::string_view hostName, std::string_view adminPassword,
                                                            const Session& session);
    /// Polls {"command" = "readProgress"} until "ProgressDone".
    static std::shared_ptr<CVStatusCheckingAdminAction> actionToConfigureAsReplicaOfDirectoryServer(
        const CVDirectoryReplicaSettings& settings, const Session& session);
    static AdminAction actionToPromoteReplicaToMasterDirectoryServerWithDirAdminShortName(
        const CVReplicaPromotionSettings& settings, const Session& session);
    static AdminAction actionToConfigureAsStandaloneDirectoryServerWithSession(const Session& session);
    static AdminAction actionToConfigureAsConnectedDirectoryServerWithSession(const Session& session);
    static AdminAction actionToDecommissionDirectoryServerReplicaWithRootPassword(
        const CVReplicaDecommissionSettings& settings, const Session& session);
};

}  // namespace corvane
