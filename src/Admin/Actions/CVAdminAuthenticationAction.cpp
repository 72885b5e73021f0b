#include <CorvaneFoundation/Admin/Actions/CVAdminAuthenticationAction.h>

#include <CorvaneFoundation/Admin/Session/CVLocalAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVRemoteAdminSession.h>
#include <CorvaneFoundation/CVActions/CVActionConstants.h>
#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Categories/StringNetworkAdditions.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/System/Network/HostAdditions.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace corvane {
namespace {

constexpr std::string_view kNoUserNameLine = "Cannot authenticate because the user name is nil.";
constexpr std::string_view kNoPasswordLine = "Cannot authenticate because the password is nil.";
constexpr std::string_view kNoTransactionLine = "The admin session did not start the log-in";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

/// The names by which this host knows itself: its host name, that name's first label, and the
/// link-local name under which zero-configuration networking publishes it.
std::vector<std::string> hostNames() {
    std::vector<std::string> names;
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return names;
    const std::string full = buffer;
    const std::string label = full.substr(0, full.find('.'));
    names = {full, label, label + ".local"};
    return names;
}

/// The addresses of this host's interfaces, as texts (IPv6 ones also with their scope).
std::vector<std::string> hostAddresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) addresses.emplace_back(text);
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            if (!::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) continue;
            addresses.emplace_back(text);
            if (entry->ifa_name) addresses.push_back(std::string(text) + "%" + entry->ifa_name);
        }
    }
    ::freeifaddrs(list);
    return addresses;
}

Error logInError(std::string_view line) {
    return Error::withDescription(std::string(CVActionErrorDomain), CVActionErrorChildFailed, std::string(line));
}

}  // namespace

bool CVAdminAuthenticationAction::isThisMachine(std::string_view server) {
    if (server.empty() || isLoopbackAddress(server)) return true;
    if (const auto stored = storedHostName(); stored && equalsIgnoringCase(*stored, server)) return true;
    const auto names = hostNames();
    if (std::any_of(names.begin(), names.end(), [&](const auto& name) { return equalsIgnoringCase(name, server); }))
        return true;
    const auto addresses = hostAddresses();
    return std::any_of(addresses.begin(), addresses.end(),
                       [&](const auto& address) { return equalsIgnoringCase(address, server); });
}

std::shared_ptr<CVAdminAuthenticationAction> CVAdminAuthenticationAction::actionWithServer(
    std::string server, std::optional<std::string> userName, std::optional<std::string> password) {
    return std::make_shared<CVAdminAuthenticationAction>(std::move(server), std::move(userName), std::move(password));
}

CVAdminAuthenticationAction::CVAdminAuthenticationAction() {
    setDescription(CVFoundationLocalizedString("Authenticating", "Admin authentication action description"));
}

CVAdminAuthenticationAction::CVAdminAuthenticationAction(std::string server, std::optional<std::string> userName,
                                                         std::optional<std::string> password)
    : server_(std::move(server)), userName_(std::move(userName)), password_(std::move(password)) {
    setDescription(CVFoundationLocalizedString("Authenticating", "Admin authentication action description"));
}

// ---- Running

void CVAdminAuthenticationAction::startExecution() {
    const std::string target = server().value_or(std::string());
    const auto name = userName();
    const auto secret = password();
    std::shared_ptr<CVAdminSession> chosen = session();
    if (isThisMachine(target)) {
        if (!std::dynamic_pointer_cast<CVLocalAdminSession>(chosen)) chosen = std::make_shared<CVLocalAdminSession>();
    } else {
        if (!name) consoleLog(kNoUserNameLine);
        if (!secret) consoleLog(kNoPasswordLine);
        if (!name || !secret) {
            failAtOnce(!name ? kNoUserNameLine : kNoPasswordLine);
            return;
        }
        if (!std::dynamic_pointer_cast<CVRemoteAdminSession>(chosen)) chosen = std::make_shared<CVRemoteAdminSession>();
    }
    setSession(chosen);
    auto transaction = chosen->authenticateToServer(target, secret.value_or(std::string()),
                                                    name.value_or(std::string()), asDelegate(), description());
    if (!transaction) {
        failAtOnce(kNoTransactionLine);
        return;
    }
    std::lock_guard guard(authMutex_);
    logIn_ = transaction;
}

void CVAdminAuthenticationAction::failAtOnce(std::string_view line) {
    setError(logInError(line));
    finish();
}

void CVAdminAuthenticationAction::stopExecution() {
    CVAdminAction::stopExecution();
    std::shared_ptr<CVAdminTransaction> transaction;
    {
        std::lock_guard guard(authMutex_);
        transaction = logIn_.lock();
        logIn_.reset();
    }
    if (transaction) transaction->setDelegate({});
    if (error())
        setSession(nullptr);
    else
        setPassword(std::nullopt);
}

bool CVAdminAuthenticationAction::adminTransactionDidReceiveCertificateError(CVAdminTransaction&, const Error& error) {
    auto listener = delegate();
    return listener && listener->authenticationActionDidReceiveCertificateError(*this, error);
}

// ---- Properties

std::optional<std::string> CVAdminAuthenticationAction::server() const {
    std::lock_guard guard(authMutex_);
    return server_;
}

void CVAdminAuthenticationAction::setServer(std::string server) {
    auto description =
        format(CVFoundationLocalizedString("Authenticating to %@", "Authenticating to server format string"), server);
    {
        std::lock_guard guard(authMutex_);
        server_ = std::move(server);
    }
    didChangeValueForKey("server");
    setDescription(std::move(description));
}

std::optional<std::string> CVAdminAuthenticationAction::userName() const {
    std::lock_guard guard(authMutex_);
    return userName_;
}
void CVAdminAuthenticationAction::setUserName(std::optional<std::string> name) {
    std::lock_guard guard(authMutex_);
    userName_ = std::move(name);
}
std::optional<std::string> CVAdminAuthenticationAction::password() const {
    std::lock_guard guard(authMutex_);
    return password_;
}
void CVAdminAuthenticationAction::setPassword(std::optional<std::string> password) {
    std::lock_guard guard(authMutex_);
    password_ = std::move(password);
}
std::shared_ptr<CVAdminAuthenticationActionDelegate> CVAdminAuthenticationAction::delegate() const {
    std::lock_guard guard(authMutex_);
    return delegate_.lock();
}
void CVAdminAuthenticationAction::setDelegate(std::weak_ptr<CVAdminAuthenticationActionDelegate> delegate) {
    std::lock_guard guard(authMutex_);
    delegate_ = std::move(delegate);
}
std::shared_ptr<CVAdminSession> CVAdminAuthenticationAction::session() const {
    std::lock_guard guard(authMutex_);
    return adminSession_;
}
void CVAdminAuthenticationAction::setSession(const std::shared_ptr<CVAdminSession>& session) {
    CVAdminAction::setSession(session);
    std::lock_guard guard(authMutex_);
    adminSession_ = session;
}

// ---- Logging

std::optional<std::string> CVAdminAuthenticationAction::title() const {
    return std::string("Authenticate");
}

std::optional<std::string> CVAdminAuthenticationAction::requestDescription() const {
    return format("Authenticating to corvanemgrd on %@ as user %@", server().value_or(std::string()),
                  userName().value_or("(null)"));
}

// ---- Copying

std::shared_ptr<CVAction> CVAdminAuthenticationAction::copy() const {
    auto copy = std::make_shared<CVAdminAuthenticationAction>();
    copyStateInto(*copy);
    return copy;
}

void CVAdminAuthenticationAction::copyStateInto(CVAction& copy) const {
    CVAdminAction::copyStateInto(copy);
    auto& other = static_cast<CVAdminAuthenticationAction&>(copy);
    other.setSession(session());
    other.setServer(server().value_or(std::string()));
    other.setUserName(userName());
    other.setPassword(password());
}

}  // namespace corvane
