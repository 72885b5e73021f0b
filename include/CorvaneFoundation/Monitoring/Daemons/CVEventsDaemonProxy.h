#pragma once

#include <CorvaneFoundation/Monitoring/Daemons/CVDaemonProxy.h>

#include <functional>
#include <optional>
#include <string>

namespace corvane {

inline constexpr std::string_view CVEventsdXPCServiceName = "com.tarvik.corvane.eventsd";

using CVDaemonErrorCallback = std::function<void(std::optional<Error> error)>;
using CVDaemonArrayCallback = std::function<void(std::optional<Array> result, std::optional<Error> error)>;
using CVDaemonDictionaryCallback = std::function<void(std::optional<Dictionary> result, std::optional<Error> error)>;

/// The events daemon, which runs monitor bundles. Every operation sends one request and calls its
/// callback (when given) once, on the connection's thread, with the reply or the error.
class CORVANE_EXPORT CVEventsDaemonProxy final : public CVDaemonProxy {
public:
    /// The one proxy of the process, made on first use.
    static CVEventsDaemonProxy& sharedInstance();

    void loadBundleWithPath(const std::string& path, CVDaemonErrorCallback callback);
    void unloadBundleWithPath(const std::string& path, CVDaemonErrorCallback callback);
    void getBundlePathsWithCallback(CVDaemonArrayCallback callback);
    void getBundlesWithCallback(CVDaemonArrayCallback callback);
    void enableMonitorBundle(const std::string& monitorBundle, CVDaemonErrorCallback callback);
    void disableMonitorBundle(const std::string& monitorBundle, CVDaemonErrorCallback callback);
    void getAllMonitorBundleSettingsWithCallback(CVDaemonDictionaryCallback callback);
    void getMonitorBundleSettings(const std::string& monitorBundle, CVDaemonDictionaryCallback callback);
    void runMonitor(const std::string& monitor, const std::string& monitorBundle, CVDaemonErrorCallback callback);
    void runMonitorBundle(const std::string& monitorBundle, CVDaemonErrorCallback callback);

protected:
    /// To CVEventsdXPCServiceName.
    [[nodiscard]] Result<std::shared_ptr<LocalServiceConnection>> newConnection() override;
};

}  // namespace corvane
