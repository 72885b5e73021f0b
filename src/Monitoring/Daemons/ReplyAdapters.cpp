#include "Monitoring/Daemons/ReplyAdapters.h"

namespace corvane {

namespace {

/// An alert decoded just now: it belongs to the caller alone.
std::shared_ptr<CVAlert> alertOf(const Value& value) {
    return std::const_pointer_cast<CVAlert>(value.objectAs<CVAlert>());
}

/// A reply that must be one container: `pick` gives it, or null when the result is of another kind.
template <class Callback, class Pick>
CVDaemonProxy::ReplyCallback containerReply(Callback callback, Pick pick) {
    if (!callback) return {};
    return
        [callback = std::move(callback), pick](const std::optional<Value>& result, const std::optional<Error>& error) {
            if (error) return callback(std::nullopt, error);
            const auto* container = result ? pick(*result) : nullptr;
            if (!container) return callback(std::nullopt, unexpectedReply());
            callback(*container, std::nullopt);
        };
}

}  // namespace

Error unexpectedReply() {
    return Error::withDescription(std::string(kCocoaErrorDomain), 4864, "The daemon's reply has an unexpected shape.");
}

CVDaemonProxy::ReplyCallback errorReply(CVDaemonErrorCallback callback) {
    if (!callback) return {};
    return [callback = std::move(callback)](const std::optional<Value>&, const std::optional<Error>& error) {
        callback(error);
    };
}

CVDaemonProxy::ReplyCallback arrayReply(CVDaemonArrayCallback callback) {
    return containerReply(std::move(callback), [](const Value& v) { return v.array(); });
}

CVDaemonProxy::ReplyCallback dictionaryReply(CVDaemonDictionaryCallback callback) {
    return containerReply(std::move(callback), [](const Value& v) { return v.dictionary(); });
}

CVDaemonProxy::ReplyCallback numberReply(CVDaemonNumberCallback callback) {
    if (!callback) return {};
    return [callback = std::move(callback)](const std::optional<Value>& result, const std::optional<Error>& error) {
        if (error) return callback(std::nullopt, error);
        if (!result || !(result->isInteger() || result->isReal())) return callback(std::nullopt, unexpectedReply());
        callback(result->int64Value(), std::nullopt);
    };
}

CVDaemonProxy::ReplyCallback alertsReply(CVDaemonAlertsCallback callback) {
    CVAlert::registerClasses();  // before any reply is decoded
    if (!callback) return {};
    return [callback = std::move(callback)](const std::optional<Value>& result, const std::optional<Error>& error) {
        if (error) return callback(std::nullopt, error);
        if (!result || !result->array()) return callback(std::nullopt, unexpectedReply());
        CVAlerts alerts;
        for (const auto& element : *result->array()) {
            auto alert = alertOf(element);
            if (!alert) return callback(std::nullopt, unexpectedReply());
            alerts.push_back(std::move(alert));
        }
        callback(std::move(alerts), std::nullopt);
    };
}

CVDaemonProxy::ReplyCallback alertReply(CVDaemonAlertCallback callback) {
    CVAlert::registerClasses();
    if (!callback) return {};
    return [callback = std::move(callback)](const std::optional<Value>& result, const std::optional<Error>& error) {
        if (error) return callback(nullptr, error);
        if (!result || result->isNull()) return callback(nullptr, std::nullopt);
        auto alert = alertOf(*result);
        if (!alert) return callback(nullptr, unexpectedReply());
        callback(std::move(alert), std::nullopt);
    };
}

}  // namespace corvane
