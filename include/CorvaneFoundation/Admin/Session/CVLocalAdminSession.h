#pragma once

#include <CorvaneFoundation/Admin/Session/CVAdminSession.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <memory>

namespace corvane {

/// A session with the management daemon of this machine, through the daemon's client library
/// (KRDClient::defaultClient()). The server address plays no part in sending: every request goes to
/// the local daemon, and the log-in belongs to the whole process, not to this session.
///
/// Owned by std::shared_ptr; thread-safe like its base.
class CORVANE_EXPORT CVLocalAdminSession : public CVAdminSession {
public:
    /// A new local session.
    static std::shared_ptr<CVLocalAdminSession> session();

    /// Sends `request` to `plugin` of the local daemon. Without a log-in of the process, the delegate
    /// hears "kGotAuthenticationFailure" and nothing is sent.
    std::shared_ptr<CVAdminTransaction> sendRequest(Dictionary request, std::string plugin, Delegate delegate,
                                                    std::optional<std::string> statusMessage = {},
                                                    std::optional<Dictionary> infoDict = {}) override;
    /// Logs the process in to the local daemon as `userName`: success reaches the delegate as a reply
    /// without a dictionary, failure as "kGotAuthorizationFailure" (the user may not administer) or
    /// "kGotAuthenticationFailure".
    std::shared_ptr<CVAdminTransaction> authenticateToServer(std::string server, std::string password,
                                                             std::string userName, Delegate delegate,
                                                             std::optional<std::string> statusMessage = {},
                                                             std::optional<Dictionary> infoDict = {}) override;
    /// Subscribes to the daemon's events for `key`: they arrive on the session's queue and `block` is
    /// then called on `queue` with each one.
    std::shared_ptr<KRDClientSubscription> addSubscriberForKey(std::string key, std::int64_t options,
                                                               std::shared_ptr<DispatchQueue> queue,
                                                               CVAdminSubscriptionBlock block) override;
    void removeSubscriber(const std::shared_ptr<KRDClientSubscription>& token) override;
};

}  // namespace corvane
