#pragma once

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class CVAdminAuthenticationAction;

/// Decides whether an untrusted server certificate is accepted.
class CORVANE_EXPORT CVAdminAuthenticationActionDelegate {
public:
    virtual ~CVAdminAuthenticationActionDelegate() = default;
    /// True accepts exactly that certificate for that server and retries; asked on the transaction's
    /// sending thread. The default refuses.
    virtual bool authenticationActionDidReceiveCertificateError(CVAdminAuthenticationAction& action,
                                                                const Error& error) {
        (void)action;
        (void)error;
        return false;
    }
};

/// Logs an administrator in to the management daemon of a server and yields the session that later
/// admin actions use.
///
/// A server that is this machine (isThisMachine) is reached through a CVLocalAdminSession, and needs no
/// user name or password; any other through a CVRemoteAdminSession, reusing `session()` when it is of
/// that kind. A remote log-in without a user name or password fails at once with (CVActionErrorDomain,
/// -1, "Cannot authenticate because the user name is nil." or "... the password is nil."), also written
/// to the console. Wrong credentials give 401, a user without the right 403, an unreachable server 499.
///
/// After success the session is kept (owned by the action) and the password dropped; after a failure
/// the session is dropped. The delegate is not owned. Thread-safe.
class CORVANE_EXPORT CVAdminAuthenticationAction : public CVAdminAction {
public:
    static std::shared_ptr<CVAdminAuthenticationAction> actionWithServer(std::string server,
                                                                         std::optional<std::string> userName,
                                                                         std::optional<std::string> password);
    /// Described as "Authenticating" until a server is set.
    CVAdminAuthenticationAction(std::string server, std::optional<std::string> userName,
                                std::optional<std::string> password);
    CVAdminAuthenticationAction();

    /// Whether `server` names this machine: empty, a loopback address, the stored host name, one of
    /// the host's names or interface addresses, or its link-local name ("<short host name>.local").
    static bool isThisMachine(std::string_view server);

    std::string className() const override { return "CVAdminAuthenticationAction"; }
    std::shared_ptr<CVAction> copy() const override;
    /// A log-in travels in no batch.
    std::shared_ptr<CVAction> makeBatch() const override { return nullptr; }

    /// The server to log in to (also what logs show as the action's server).
    std::optional<std::string> server() const override;
    /// Stores the server and describes the action as "Authenticating to <server>".
    void setServer(std::string server);
    std::optional<std::string> userName() const;
    void setUserName(std::optional<std::string> name);
    std::optional<std::string> password() const;
    void setPassword(std::optional<std::string> password);
    std::shared_ptr<CVAdminAuthenticationActionDelegate> delegate() const;
    void setDelegate(std::weak_ptr<CVAdminAuthenticationActionDelegate> delegate);
    /// The session that the log-in made or reused; owned by the action.
    std::shared_ptr<CVAdminSession> session() const override;
    void setSession(const std::shared_ptr<CVAdminSession>& session) override;

    // CVActionLoggingProtocol
    std::optional<std::string> title() const override;
    std::optional<std::string> requestDescription() const override;
    std::optional<std::string> responseDescription() const override { return std::string(); }

    // CVAdminTransactionDelegateProtocol
    bool adminTransactionDidReceiveCertificateError(CVAdminTransaction& transaction, const Error& error) override;

protected:
    void startExecution() override;
    void stopExecution() override;
    void copyStateInto(CVAction& copy) const override;

private:
    void failAtOnce(std::string_view line);

    mutable std::mutex authMutex_;
    std::shared_ptr<CVAdminSession> adminSession_;
    std::string server_;
    std::weak_ptr<CVAdminAuthenticationActionDelegate> delegate_;
    std::optional<std::string> userName_;
    std::optional<std::string> password_;
    std::weak_ptr<CVAdminTransaction> logIn_;
};

}  // namespace corvane
