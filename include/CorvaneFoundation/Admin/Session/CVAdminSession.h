#pragma once

#include <CorvaneFoundation/Admin/Session/CVAdminTransaction.h>
#include <CorvaneFoundation/Platform/DispatchQueue.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/KRDClient.h>
#include <CorvaneFoundation/Platform/SerialQueue.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// The library setting that gives the 18-character passphrase with which sessions keep passwords in
/// memory; without it every process makes a random one when it first needs it.
inline constexpr std::string_view kAdminPasswordPassphraseSetting = "AdminSessionPasswordPassphrase";

/// A subscription's payload and error, as handed to the caller's queue.
using CVAdminSubscriptionBlock = std::function<void(const Value& payload, const std::optional<Error>& error)>;

/// One connection to the management daemon of one server: its address, the administrator, the
/// daemon's session identifier and the transactions in flight. The base class sends nothing and
/// returns no transaction; the local and remote sessions are the transports.
///
/// Sessions are owned by std::shared_ptr. The password is kept only encrypted, with a passphrase of
/// the process (kAdminPasswordPassphraseSetting), and never leaves the process. Thread-safe.
class CORVANE_EXPORT CVAdminSession : public std::enable_shared_from_this<CVAdminSession> {
public:
    using Delegate = std::weak_ptr<CVAdminTransactionDelegateProtocol>;

    /// A new session of the base class.
    static std::shared_ptr<CVAdminSession> session();
    CVAdminSession();
    virtual ~CVAdminSession();
    CVAdminSession(const CVAdminSession&) = delete;
    CVAdminSession& operator=(const CVAdminSession&) = delete;

    std::string serverAddress() const;
    /// The local host's stored name becomes "127.0.0.1"; anything else is kept as it is.
    void setServerAddress(std::string address);
    std::optional<std::string> userName() const;
    void setUserName(std::optional<std::string> name);
    /// The password, decrypted; none without one.
    std::optional<std::string> password() const;
    void setPassword(const std::optional<std::string>& password);
    std::optional<Bytes> encryptedPassword() const;
    void setEncryptedPassword(std::optional<Bytes> encrypted);
    std::optional<Dictionary> infoDict() const;
    void setInfoDict(std::optional<Dictionary> info);
    std::optional<std::string> sessionID() const;
    virtual void setSessionID(std::optional<std::string> identifier);
    /// The session's private queue, on which subscription events arrive.
    const std::shared_ptr<SerialQueue>& queue() const { return queue_; }
    /// A copy of the list of transactions in flight.
    std::vector<std::shared_ptr<CVAdminTransaction>> transactionArray() const;

    /// Makes a transaction for `request` to `plugin`, sends it and returns it; the base returns none.
    virtual std::shared_ptr<CVAdminTransaction> sendRequest(Dictionary request, std::string plugin, Delegate delegate,
                                                            std::optional<std::string> statusMessage = {},
                                                            std::optional<Dictionary> infoDict = {});
    /// Stores the server, the user and the password, and starts a log-in transaction to the plug-in
    /// "dummy"; the base returns none.
    virtual std::shared_ptr<CVAdminTransaction> authenticateToServer(std::string server, std::string password,
                                                                     std::string userName, Delegate delegate,
                                                                     std::optional<std::string> statusMessage = {},
                                                                     std::optional<Dictionary> infoDict = {});
    /// Calls `block` on `queue` for every event of `key`; the base returns none.
    virtual std::shared_ptr<KRDClientSubscription> addSubscriberForKey(std::string key, std::int64_t options,
                                                                       std::shared_ptr<DispatchQueue> queue,
                                                                       CVAdminSubscriptionBlock block);
    virtual void removeSubscriber(const std::shared_ptr<KRDClientSubscription>& token);

    /// Appends `transaction` to the list and sends it from this thread.
    void sendTransaction(const std::shared_ptr<CVAdminTransaction>& transaction);
    /// Appends `transaction` to the list without sending it (a log-in).
    void addTransaction(const std::shared_ptr<CVAdminTransaction>& transaction);
    void removeTransaction(const CVAdminTransaction& transaction);

protected:
    /// The log-in common to the transports: stores the credentials, lists `transaction` and starts it.
    std::shared_ptr<CVAdminTransaction> startAuthentication(const std::shared_ptr<CVAdminTransaction>& transaction,
                                                            std::string server, std::string password,
                                                            std::string userName);

private:
    mutable std::mutex mutex_;
    std::string serverAddress_;
    std::optional<std::string> userName_;
    std::optional<Dictionary> infoDict_;
    std::optional<std::string> sessionID_;
    std::shared_ptr<SerialQueue> queue_;
    std::vector<std::shared_ptr<CVAdminTransaction>> transactions_;
    std::optional<Bytes> encryptedPassword_;
};

}  // namespace corvane
