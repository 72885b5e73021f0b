#pragma once

#include <CorvaneFoundation/Monitoring/Alerts/CVAlert.h>
#include <CorvaneFoundation/Monitoring/Daemons/CVEventsDaemonProxy.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

inline constexpr std::string_view CVAlertsXPCServiceName = "com.tarvik.corvane.alerts";

/// The names and keys of the alerts push service; data only, the library does not speak it.
inline constexpr const char* CVTPXPCServiceName = "com.tarvik.corvane.alerts.xpc";
inline constexpr std::string_view CVTPCommandKey = "command";
inline constexpr std::string_view CVTPAlertReadCommand = "alertRead";
inline constexpr std::string_view CVTPTokenTransferCommand = "tokenTransfer";
inline constexpr std::string_view CVTPTopicTransferCommand = "topicTransfer";
inline constexpr std::string_view CVTPClearPendingAlertsCommand = "clearPendingAlerts";
inline constexpr std::string_view CVTPPendingAlertCountCommand = "pendingAlertCount";
inline constexpr std::string_view CVTPTopicKey = "topic";
inline constexpr std::string_view CVTPTopicInfoKey = "topicInfo";
inline constexpr std::string_view CVTPTopicPendingAlertsKey = "pendingAlerts";
inline constexpr std::string_view CVTPTokenKey = "tpsToken";
inline constexpr std::string_view CVTPAlertIdKey = "_id_";
inline constexpr std::string_view CVTPHostNameKey = "hostName";
inline constexpr std::string_view CVTPPendingAlertCountKey = "alertCount";

using CVAlerts = std::vector<std::shared_ptr<CVAlert>>;
using CVDaemonAlertsCallback = std::function<void(std::optional<CVAlerts> result, std::optional<Error> error)>;
using CVDaemonAlertCallback = std::function<void(std::shared_ptr<CVAlert> result, std::optional<Error> error)>;
using CVDaemonNumberCallback = std::function<void(std::optional<std::int64_t> result, std::optional<Error> error)>;

/// The alerts daemon, which keeps and delivers alerts. Alerts travel as plain CVAlert copies; replies
/// may hold only the classes their method allows (alerts, or texts, or property-list kinds). Every
/// operation calls its callback (when given) once, on the connection's thread. The blocking forms
/// wait at most `timeout` seconds (on the library's clock) and then report (CVAlertsDaemonProxy,
/// 4097, "Error: unable to establish connection"); a reply that comes later is dropped.
class CORVANE_EXPORT CVAlertsDaemonProxy final : public CVDaemonProxy {
public:
    static CVAlertsDaemonProxy& sharedInstance();

    void getAttributesWithCallback(CVDaemonDictionaryCallback callback);
    void setAttributes(const Dictionary& attributes, CVDaemonErrorCallback callback);
    void postAlert(const CVAlert& alert, CVDaemonErrorCallback callback);
    void saveAlerts(const CVAlerts& alerts, CVDaemonErrorCallback callback);
    void markAlertAsReadWithAlertId(const std::string& alertId, CVDaemonErrorCallback callback);
    void markAlertAsResolvedWithAlertId(const std::string& alertId, CVDaemonErrorCallback callback);
    void performRecoveryAction(const std::string& action, const std::string& alertId, CVDaemonErrorCallback callback);
    void getAlertsFromDate(Date from, Date to, CVDaemonAlertsCallback callback);
    void getAlertsOfType(const std::string& type, CVDaemonAlertsCallback callback);
    void getAlertsOfBundle(const std::string& bundle, CVDaemonAlertsCallback callback);
    void getLastAlertOfType(const std::string& type, CVDaemonAlertCallback callback);
    void getLastAlertOfBundle(const std::string& bundle, CVDaemonAlertCallback callback);
    void deleteAlertsBeforeDate(Date date, CVDaemonNumberCallback callback);
    void deleteAlertsWithIds(const std::vector<std::string>& alertIds, CVDaemonErrorCallback callback);
    void deleteUnsupportedAlertsWithCallback(CVDaemonNumberCallback callback);
    void enableAlertBundle(const std::string& bundle, CVDaemonErrorCallback callback);
    void disableAlertBundle(const std::string& bundle, CVDaemonErrorCallback callback);
    void getAlertBundleNamesWithCallback(CVDaemonArrayCallback callback);
    void getAlertBundleSettingsWithCallback(CVDaemonDictionaryCallback callback);
    void setAlertBundleSettings(const Dictionary& settings, CVDaemonErrorCallback callback);
    void getMailRecipientsWithCallback(CVDaemonArrayCallback callback);
    void setMailRecipients(const Array& recipients, CVDaemonErrorCallback callback);
    void addMailRecipients(const Array& recipients, CVDaemonErrorCallback callback);
    void getPushRecipientsWithCallback(CVDaemonArrayCallback callback);
    void setPushRecipients(const Array& recipients, CVDaemonErrorCallback callback);
    void addPushRecipients(const Array& recipients, CVDaemonErrorCallback callback);

    [[nodiscard]] std::optional<Error> postAlertSync(const CVAlert& alert, double timeout);
    [[nodiscard]] Result<CVAlerts> getAlertsOfTypeSync(const std::string& type, double timeout);
    [[nodiscard]] Result<CVAlerts> getAlertsOfBundleSync(const std::string& bundle, double timeout);
    [[nodiscard]] Result<std::shared_ptr<CVAlert>> getLastAlertOfTypeSync(const std::string& type, double timeout);
    [[nodiscard]] Result<std::shared_ptr<CVAlert>> getLastAlertOfBundleSync(const std::string& bundle, double timeout);

protected:
    /// To CVAlertsXPCServiceName.
    [[nodiscard]] Result<std::shared_ptr<LocalServiceConnection>> newConnection() override;
};

}  // namespace corvane
