#pragma once

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/PropertyObservers.h>
#include <CorvaneFoundation/Platform/Registration.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvane {

class CVAdminSession;
class CVAdminTransaction;

inline constexpr std::string_view CVAdminTransactionSentRequestNotification =
    "CVAdminTransactionSentRequestNotification";
inline constexpr std::string_view CVAdminTransactionGotResponseNotification =
    "CVAdminTransactionGotResponseNotification";
inline constexpr std::string_view CVAdminTransactionGotErrorNotification = "CVAdminTransactionGotErrorNotification";

/// Hears the outcome of a transaction, on the main thread.
class CORVANE_EXPORT CVAdminTransactionDelegateProtocol {
public:
    virtual ~CVAdminTransactionDelegateProtocol() = default;
    /// The reply arrived and holds no "error"; it is the transaction's responseDict() (none when the
    /// transport has no reply, such as a local log-in).
    virtual void gotResponseFromTransaction(CVAdminTransaction& transaction) = 0;
    /// The request failed: `error` is a text of the admin error vocabulary or the reply's "error" value.
    virtual void gotServerError(const Value& error, CVAdminTransaction& transaction) = 0;
    /// The server's certificate is not trusted; true retries, accepting exactly that certificate. Asked
    /// on the transaction's sending thread.
    virtual bool adminTransactionDidReceiveCertificateError(CVAdminTransaction& transaction, const Error& error) {
        (void)transaction;
        (void)error;
        return false;
    }
};

/// The states of a transaction.
enum CVAdminTransactionState : std::int64_t {
    kTransactionCreated = 0,
    kTransactionSending = 20,
    kTransactionAnswered = 30
};

/// What a transaction carries for its caller, unread by the transports.
struct CVAdminTransactionOptions {
    std::optional<std::string> statusMessage{};
    std::optional<Dictionary> infoDict{};
    std::optional<std::string> coalescingKey{};
};

/// One admin request in flight to one plug-in. Its session owns it until its outcome has been
/// delivered on the main thread (the delegate first, then the notification); its creator holds it
/// without owning it. The session and the delegate are not owned. Thread-safe.
class CORVANE_EXPORT CVAdminTransaction : public std::enable_shared_from_this<CVAdminTransaction> {
public:
    using Options = CVAdminTransactionOptions;
    CVAdminTransaction(const std::shared_ptr<CVAdminSession>& session, std::string plugin,
                       std::optional<Dictionary> request, std::weak_ptr<CVAdminTransactionDelegateProtocol> delegate,
                       Options options = {});
    virtual ~CVAdminTransaction();
    CVAdminTransaction(const CVAdminTransaction&) = delete;
    CVAdminTransaction& operator=(const CVAdminTransaction&) = delete;

    /// None once the session has been destroyed.
    std::shared_ptr<CVAdminSession> session() const;
    std::shared_ptr<CVAdminTransactionDelegateProtocol> delegate() const;
    void setDelegate(std::weak_ptr<CVAdminTransactionDelegateProtocol> delegate);
    std::optional<Dictionary> request() const;
    void setRequest(std::optional<Dictionary> request);
    /// The request's "command".
    std::optional<std::string> requestCommand() const;
    std::optional<Dictionary> responseDict() const;
    void setResponseDict(std::optional<Dictionary> response);
    std::int64_t state() const;
    void setState(std::int64_t state);
    std::optional<std::string> statusMessage() const;
    std::optional<std::string> coalescingKey() const;
    std::optional<Dictionary> infoDict() const;
    std::string serverPluginName() const;
    std::optional<std::string> errorMessage() const;
    void setErrorMessage(std::optional<std::string> message);
    /// The failure of the connection under the request, when the transport has one to tell.
    virtual std::optional<Error> connectionError() const { return std::nullopt; }
    /// The session's server address (empty once the session is gone).
    std::string serverAddress() const;

    /// Registers `observer` for "request" and "requestCommand" (told together), "responseDict", "state".
    [[nodiscard]] Registration observe(std::vector<std::string> keys, PropertyObservers::Observer observer);

    /// Posts the sent notification on the main thread (waiting), then runs sendRequestOnThread() on a
    /// new detached thread, which keeps the transaction alive.
    void sendRequestOnNewThread();
    /// Runs authenticateWithPassword() on a new detached thread.
    void authenticateOnNewThread(std::string password);

    /// Delivers the reply (or its "error") on the main thread without waiting.
    void deliverResponseOnMainThread();
    /// Delivers `error` on the main thread without waiting.
    void reportServerErrorOnMainThread(Value error);

protected:
    /// The transport's work, on the detached thread; the base forms do nothing.
    virtual void sendRequestOnThread() {}
    virtual void authenticateWithPassword(const std::string& password) { (void)password; }

private:
    void gotResponse();
    void gotServerError(const Value& error);
    void leaveSession();

    mutable std::mutex mutex_;
    std::weak_ptr<CVAdminSession> session_;
    std::weak_ptr<CVAdminTransactionDelegateProtocol> delegate_;
    std::optional<Dictionary> request_;
    std::optional<Dictionary> responseDict_;
    std::int64_t state_ = kTransactionCreated;
    std::optional<std::string> statusMessage_;
    std::optional<std::string> coalescingKey_;
    std::optional<Dictionary> infoDict_;
    std::string serverPluginName_;
    std::optional<std::string> errorMessage_;
    PropertyObservers observers_;
};

}  // namespace corvane
