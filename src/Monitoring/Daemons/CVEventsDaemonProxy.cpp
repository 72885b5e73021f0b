#include <CorvaneFoundation/Monitoring/Daemons/CVEventsDaemonProxy.h>

#include "Monitoring/Daemons/ReplyAdapters.h"

namespace corvane {

CVEventsDaemonProxy& CVEventsDaemonProxy::sharedInstance() {
    static auto* proxy = new CVEventsDaemonProxy;
    return *proxy;
}

Result<std::shared_ptr<LocalServiceConnection>> CVEventsDaemonProxy::newConnection() {
    return LocalServiceConnection::connect(CVEventsdXPCServiceName, {});
}

void CVEventsDaemonProxy::loadBundleWithPath(const std::string& path, CVDaemonErrorCallback callback) {
    send("loadBundleWithPath:callback:", {path}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVEventsDaemonProxy::unloadBundleWithPath(const std::string& path, CVDaemonErrorCallback callback) {
    send("unloadBundleWithPath:callback:", {path}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVEventsDaemonProxy::getBundlePathsWithCallback(CVDaemonArrayCallback callback) {
    send("getBundlePathsWithCallback:", {}, kArrayReply, arrayReply(std::move(callback)));
}

void CVEventsDaemonProxy::getBundlesWithCallback(CVDaemonArrayCallback callback) {
    send("getBundlesWithCallback:", {}, kArrayReply, arrayReply(std::move(callback)));
}

void CVEventsDaemonProxy::enableMonitorBundle(const std::string& monitorBundle, CVDaemonErrorCallback callback) {
    send("enableMonitorBundle:callback:", {monitorBundle}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVEventsDaemonProxy::disableMonitorBundle(const std::string& monitorBundle, CVDaemonErrorCallback callback) {
    send("disableMonitorBundle:callback:", {monitorBundle}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVEventsDaemonProxy::getAllMonitorBundleSettingsWithCallback(CVDaemonDictionaryCallback callback) {
    send("getAllMonitorBundleSettingsWithCallback:", {}, kDictionaryReply, dictionaryReply(std::move(callback)));
}

void CVEventsDaemonProxy::getMonitorBundleSettings(const std::string& monitorBundle,
                                                   CVDaemonDictionaryCallback callback) {
    send("getMonitorBundleSettings:callback:", {monitorBundle}, kDictionaryReply, dictionaryReply(std::move(callback)));
}

void CVEventsDaemonProxy::runMonitor(const std::string& monitor, const std::string& monitorBundle,
                                     CVDaemonErrorCallback callback) {
    send("runMonitor:fromBundle:callback:", {monitor, monitorBundle}, kNoReplyClasses, errorReply(std::move(callback)));
}

void CVEventsDaemonProxy::runMonitorBundle(const std::string& monitorBundle, CVDaemonErrorCallback callback) {
    send("runMonitorBundle:callback:", {monitorBundle}, kNoReplyClasses, errorReply(std::move(callback)));
}

}  // namespace corvane
