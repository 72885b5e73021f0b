#include <CorvaneFoundation/CVActions/CVActionConstants.h>
#include <CorvaneFoundation/CVActions/CVODAuthenticationAction.h>
#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/System/Network/HostAdditions.h>

namespace corvane {
namespace {

constexpr std::string_view kSessionErrorComment = "Establish OD session error";

bool namesThisHost(const std::string& server) {
    if (server == "127.0.0.1" || server == "localhost") return true;
    const auto stored = storedHostName();
    return stored && *stored == server;
}

}  // namespace

std::shared_ptr<CVODAuthenticationAction> CVODAuthenticationAction::actionToAuthenticateLocally() {
    auto action = std::make_shared<CVODAuthenticationAction>();
    action->setAuthenticateLocally(true);
    return action;
}

std::shared_ptr<CVODAuthenticationAction> CVODAuthenticationAction::actionWithServer(std::string server,
                                                                                     std::string userName,
                                                                                     std::string password) {
    return std::make_shared<CVODAuthenticationAction>(std::move(server), std::move(userName), std::move(password));
}

CVODAuthenticationAction::CVODAuthenticationAction() = default;

CVODAuthenticationAction::CVODAuthenticationAction(std::string server, std::string userName, std::string password) {
    setServer(std::move(server));
    setUserName(std::move(userName));
    setPassword(std::move(password));
    setDescription(CVFoundationLocalizedString("Authenticating", "Admin authentication action description"));
}

std::shared_ptr<DirectorySession> CVODAuthenticationAction::session() const {
    std::lock_guard guard(mutex_);
    return session_;
}

void CVODAuthenticationAction::setSession(std::shared_ptr<DirectorySession> session) {
    std::lock_guard guard(mutex_);
    session_ = std::move(session);
}

bool CVODAuthenticationAction::authenticateLocally() const {
    std::lock_guard guard(mutex_);
    return authenticateLocally_;
}

void CVODAuthenticationAction::setAuthenticateLocally(bool locally) {
    std::lock_guard guard(mutex_);
    authenticateLocally_ = locally;
}

std::optional<std::string> CVODAuthenticationAction::server() const {
    std::lock_guard guard(mutex_);
    return server_;
}

void CVODAuthenticationAction::setServer(std::string server) {
    const std::string description =
        format(CVFoundationLocalizedString("Authenticating to %@", "Authenticating to server format string"), server);
    {
        std::lock_guard guard(mutex_);
        server_ = std::move(server);
    }
    didChangeValueForKey("server");
    setDescription(description);
}

std::optional<std::string> CVODAuthenticationAction::userName() const {
    std::lock_guard guard(mutex_);
    return userName_;
}

void CVODAuthenticationAction::setUserName(std::optional<std::string> userName) {
    std::lock_guard guard(mutex_);
    userName_ = std::move(userName);
}

std::optional<std::string> CVODAuthenticationAction::password() const {
    std::lock_guard guard(mutex_);
    return password_;
}

void CVODAuthenticationAction::setPassword(std::optional<std::string> password) {
    std::lock_guard guard(mutex_);
    password_ = std::move(password);
}

std::optional<std::string> CVODAuthenticationAction::requestDescription() const {
    return format("Authenticating to %@ as user %@", server().value_or(""), userName().value_or(""));
}

void CVODAuthenticationAction::startExecution() {
    if (namesThisHost(server().value_or(""))) setAuthenticateLocally(true);
    setError(openSession());
    finish();
}

std::optional<Error> CVODAuthenticationAction::openSession() {
    if (authenticateLocally()) {
        setSession(DirectorySession::defaultSession());
        return std::nullopt;
    }
    const std::string server = this->server().value_or("");
    const std::string userName = this->userName().value_or("");
    std::string password = this->password().value_or("");
    std::optional<std::string> message;
    if (server.empty())
        message = CVFoundationLocalizedString(
            "An OD session could not be established because no server address was specified.", kSessionErrorComment);
    if (userName.empty())
        message = CVFoundationLocalizedString(
            "An OD session could not be established because no user name was specified.", kSessionErrorComment);
    if (password.empty())
        message = CVFoundationLocalizedString(
            "An OD session could not be established because no user password was specified.", kSessionErrorComment);
    if (message) return Error::withDescription(std::string(CVActionErrorDomain), CVActionErrorChildFailed, *message);
    auto session =
        DirectorySession::proxySession({.address = server, .userName = userName, .password = std::move(password)});
    if (!session) return session.error();
    setSession(std::move(*session));
    return std::nullopt;
}

void CVODAuthenticationAction::stopExecution() {
    if (error()) {
        setSession(nullptr);
    } else {
        setPassword(std::nullopt);
    }
}

}  // namespace corvane
