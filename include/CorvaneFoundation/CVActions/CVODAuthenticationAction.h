#pragma once

#include <CorvaneFoundation/CVActions/CVAction.h>
#include <CorvaneFoundation/CVActions/CVActionProtocols.h>
#include <CorvaneFoundation/Platform/DirectorySession.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvane {

/// Opens a directory session: the machine's own (for "127.0.0.1", "localhost" or the local host's
/// name, or when told to), or a proxy session to a server with an administrator's name and password.
///
/// The work runs on a thread of its own. Missing credentials fail with (CVActionErrorDomain, -1) and
/// the message of the last missing one; a refused session fails with the directory's own error. After
/// a failure the session is dropped; after a success the password is, and the session is kept for the
/// caller. Observers of "server" hear each change. Thread-safe.
class CORVANE_EXPORT CVODAuthenticationAction : public CVAction, public CVActionLoggingProtocol {
public:
    static std::shared_ptr<CVODAuthenticationAction> actionToAuthenticateLocally();
    static std::shared_ptr<CVODAuthenticationAction> actionWithServer(std::string server, std::string userName,
                                                                      std::string password);
    CVODAuthenticationAction();
    CVODAuthenticationAction(std::string server, std::string userName, std::string password);

    std::string className() const override { return "CVODAuthenticationAction"; }

    std::shared_ptr<DirectorySession> session() const;
    void setSession(std::shared_ptr<DirectorySession> session);
    bool authenticateLocally() const;
    void setAuthenticateLocally(bool locally);
    /// Also describes the action as "Authenticating to <server>".
    void setServer(std::string server);
    std::optional<std::string> userName() const;
    void setUserName(std::optional<std::string> userName);
    std::optional<std::string> password() const;
    void setPassword(std::optional<std::string> password);

    // CVActionLoggingProtocol
    std::optional<std::string> server() const override;
    std::optional<std::string> title() const override { return "Authenticate"; }
    std::optional<std::string> requestDescription() const override;
    std::optional<std::string> responseDescription() const override { return std::string(); }

protected:
    void startExecution() override;
    void stopExecution() override;

private:
    /// The session's error, or none once the session is open.
    std::optional<Error> openSession();

    mutable std::mutex mutex_;
    std::shared_ptr<DirectorySession> session_;
    bool authenticateLocally_ = false;
    std::optional<std::string> server_;
    std::optional<std::string> userName_;
    std::optional<std::string> password_;
};

}  // namespace corvane
