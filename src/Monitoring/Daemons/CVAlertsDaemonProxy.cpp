#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Monitoring/Daemons/CVAlertsDaemonProxy.h>
#include <CorvaneFoundation/Platform/Clock.h>

#include "Monitoring/Daemons/ReplyAdapters.h"

#include <chrono>
#include <condition_variable>

namespace corvane {

namespace {

/// The daemon receives plain alerts only, whatever subclass the caller holds.
Value plainCopy(const CVAlert& alert) {
    return Value(std::shared_ptr<const CodedObject>(CVAlert::alertWithAlert(alert)));
}

Array textsOf(const std::vector<std::string>& texts) {
    return Array(texts.begin(), texts.end());
}

/// The outcome of a blocking form: the callback fills it once; the waiter takes it or gives up.
template <class T>
class Waiter {
public:
    void deliver(T result, std::optional<Error> error) {
        std::lock_guard guard(mutex_);
        if (done_) return;
        result_ = std::move(result);
        error_ = std::move(error);
        done_ = true;
        ready_.notify_all();
    }
    Result<T> wait(double timeout) {
        auto deadline = currentClock().now() + std::chrono::duration_cast<Clock::Duration>(
                                                   std::chrono::duration<double>(std::max(timeout, 0.0)));
        std::unique_lock lock(mutex_);
        while (!done_ && currentClock().now() < deadline) currentClock().waitUntil(ready_, lock, deadline);
        if (!done_) {
            done_ = true;  // a reply that comes later is dropped
            return fail(Error::withDescription(
                "CVAlertsDaemonProxy", 4097,
                CVFoundationLocalizedString("Error: unable to establish connection", "Alerts daemon time-out")));
        }
        if (error_) return fail(*error_);
        return result_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool done_ = false;
    T result_{};
    std::optional<Error> error_;
};

}  // namespace

CVAlertsDaemonProxy& CVAlertsDaemonProxy::sharedInstance() {
    static auto* proxy = new CVAlertsDaemonProxy;
    return *proxy;
}

Result<std::shared_ptr<LocalServiceConnection>> CVAlertsDaemonProxy::newConnection() {
    return LocalServiceConnection::connect(CVAlertsXPCServiceName, {});
}

void CVAlertsDaemonProxy::getAttributesWithCallback(CVDaemonDictionaryCallback callback) {
    send("getAttributesWithCallback:", {}, kDictionaryReply, dictionaryReply(std::move(callback)));
}

void CVAlertsDaemonProxy::setAttributes(const Dictionary& attributes, CVDaemonErrorCallback callback) {
    send("setAttributes:callback:", {attributes}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVAlertsDaemonProxy::postAlert(const CVAlert& alert, CVDaemonErrorCallback callback) {
    send("postAlert:callback:", {plainCopy(alert)}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVAlertsDaemonProxy::saveAlerts(const CVAlerts& alerts, CVDaemonErrorCallback callback) {
    Array plain;
    for (const auto& alert : alerts) {
        if (alert) plain.push_back(plainCopy(*alert));
    }
    send("saveAlerts:callback:", {plain}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVAlertsDaemonProxy::markAlertAsReadWithAlertId(const std::string& alertId, CVDaemonErrorCallback callback) {
    send("markAlertAsReadWithAlertId:callback:", {alertId}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVAlertsDaemonProxy::markAlertAsResolvedWithAlertId(const std::string& alertId, CVDaemonErrorCallback callback) {
    send("markAlertAsResolvedWithAlertId:callback:", {alertId}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVAlertsDaemonProxy::performRecoveryAction(const std::string& action, const std::string& alertId,
                                                CVDaemonErrorCallback callback) {
    send("performRecoveryAction:forAlertId:callback:", {action, alertId}, kNoReplyClasses,
         errorReply(std::move(callback)));
}

void CVAlertsDaemonProxy::getAlertsFromDate(Date from, Date to, CVDaemonAlertsCallback callback) {
    send("getAlertsFromDate:toDate:callback:", {from, to}, kAlertsReply, alertsReply(std::move(callback)));
}

void CVAlertsDaemonProxy::getAlertsOfType(const std::string& type, CVDaemonAlertsCallback callback) {
    send("getAlertsOfType:callback:", {type}, kAlertsReply, alertsReply(std::move(callback)));
}

void CVAlertsDaemonProxy::getAlertsOfBundle(const std::string& bundle, CVDaemonAlertsCallback callback) {
    send("getAlertsOfBundle:callback:", {bundle}, kAlertsReply, alertsReply(std::move(callback)));
}

void CVAlertsDaemonProxy::getLastAlertOfType(const std::string& type, CVDaemonAlertCallback callback) {
    send("getLastAlertOfType:callback:", {type}, kAlertReply, alertReply(std::move(callback)));
}

void CVAlertsDaemonProxy::getLastAlertOfBundle(const std::string& bundle, CVDaemonAlertCallback callback) {
    send("getLastAlertOfBundle:callback:", {bundle}, kAlertReply, alertReply(std::move(callback)));
}

void CVAlertsDaemonProxy::deleteAlertsBeforeDate(Date date, CVDaemonNumberCallback callback) {
    send("deleteAlertsBeforeDate:callback:", {date}, kNumberReply, numberReply(std::move(callback)));
}

void CVAlertsDaemonProxy::deleteAlertsWithIds(const std::vector<std::string>& alertIds,
                                              CVDaemonErrorCallback callback) {
    send("deleteAlertsWithIds:callback:", {textsOf(alertIds)}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVAlertsDaemonProxy::deleteUnsupportedAlertsWithCallback(CVDaemonNumberCallback callback) {
    send("deleteUnsupportedAlertsWithCallback:", {}, kNumberReply, numberReply(std::move(callback)));
}

void CVAlertsDaemonProxy::enableAlertBundle(const std::string& bundle, CVDaemonErrorCallback callback) {
    send("enableAlertBundle:callback:", {bundle}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVAlertsDaemonProxy::disableAlertBundle(const std::string& bundle, CVDaemonErrorCallback callback) {
    send("disableAlertBundle:callback:", {bundle}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVAlertsDaemonProxy::getAlertBundleNamesWithCallback(CVDaemonArrayCallback callback) {
    send("getAlertBundleNamesWithCallback:", {}, kArrayReply, arrayReply(std::move(callback)));
}

void CVAlertsDaemonProxy::getAlertBundleSettingsWithCallback(CVDaemonDictionaryCallback callback) {
    send("getAlertBundleSettingsWithCallback:", {}, kDictionaryReply, dictionaryReply(std::move(callback)));
}

void CVAlertsDaemonProxy::setAlertBundleSettings(const Dictionary& settings, CVDaemonErrorCallback callback) {
    send("setAlertBundleSettings:callback:", {settings}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVAlertsDaemonProxy::getMailRecipientsWithCallback(CVDaemonArrayCallback callback) {
    send("getMailRecipientsWithCallback:", {}, kArrayReply, arrayReply(std::move(callback)));
}

void CVAlertsDaemonProxy::setMailRecipients(const Array& recipients, CVDaemonErrorCallback callback) {
    send("setMailRecipients:callback:", {recipients}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVAlertsDaemonProxy::addMailRecipients(const Array& recipients, CVDaemonErrorCallback callback) {
    send("addMailRecipients:callback:", {recipients}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVAlertsDaemonProxy::getPushRecipientsWithCallback(CVDaemonArrayCallback callback) {
    send("getPushRecipientsWithCallback:", {}, kArrayReply, arrayReply(std::move(callback)));
}

void CVAlertsDaemonProxy::setPushRecipients(const Array& recipients, CVDaemonErrorCallback callback) {
    send("setPushRecipients:callback:", {recipients}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVAlertsDaemonProxy::addPushRecipients(const Array& recipients, CVDaemonErrorCallback callback) {
    send("addPushRecipients:callback:", {recipients}, kNoReplyClasses, errorReply(std::move(callback)));
}

std::optional<Error> CVAlertsDaemonProxy::postAlertSync(const CVAlert& alert, double timeout) {
    auto waiter = std::make_shared<Waiter<bool>>();
    postAlert(alert, [waiter](std::optional<Error> error) { waiter->deliver(true, std::move(error)); });
    auto outcome = waiter->wait(timeout);
    return outcome ? std::nullopt : std::optional<Error>(outcome.error());
}

Result<CVAlerts> CVAlertsDaemonProxy::getAlertsOfTypeSync(const std::string& type, double timeout) {
    auto waiter = std::make_shared<Waiter<CVAlerts>>();
    getAlertsOfType(type, [waiter](auto alerts, auto error) { waiter->deliver(alerts.value_or(CVAlerts{}), error); });
    return waiter->wait(timeout);
}

Result<CVAlerts> CVAlertsDaemonProxy::getAlertsOfBundleSync(const std::string& bundle, double timeout) {
    auto waiter = std::make_shared<Waiter<CVAlerts>>();
    getAlertsOfBundle(bundle,
                      [waiter](auto alerts, auto error) { waiter->deliver(alerts.value_or(CVAlerts{}), error); });
    return waiter->wait(timeout);
}

Result<std::shared_ptr<CVAlert>> CVAlertsDaemonProxy::getLastAlertOfTypeSync(const std::string& type, double timeout) {
    auto waiter = std::make_shared<Waiter<std::shared_ptr<CVAlert>>>();
    getLastAlertOfType(type, [waiter](auto alert, auto error) { waiter->deliver(alert, error); });
    return waiter->wait(timeout);
}

Result<std::shared_ptr<CVAlert>> CVAlertsDaemonProxy::getLastAlertOfBundleSync(const std::string& bundle,
                                                                               double timeout) {
    auto waiter = std::make_shared<Waiter<std::shared_ptr<CVAlert>>>();
    getLastAlertOfBundle(bundle, [waiter](auto alert, auto error) { waiter->deliver(alert, error); });
    return waiter->wait(timeout);
}

}  // namespace corvane
