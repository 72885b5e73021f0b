#include <CorvaneFoundation/Admin/Actions/CVWaitForBrisaRestartAdminAction.h>

#include <CorvaneFoundation/Admin/Session/CVServerPluginNames.h>
#include <CorvaneFoundation/CVActions/CVActionConstants.h>
#include <CorvaneFoundation/Categories/LocalizedString.h>

#include <chrono>

namespace corvane {
namespace {

/// The value under `key`, or null.
const Value* lookup(const Dictionary& dictionary, std::string_view key) {
    const auto at = dictionary.find(key);
    return at == dictionary.end() ? nullptr : &at->second;
}

constexpr auto kRestartLimit = std::chrono::seconds(120);

const Dictionary& stateRequest() {
    static const auto* request = new Dictionary{{"command", "getState"}, {"variant", "withDetails"}};
    return *request;
}

/// Whether a status reply shows the base station speaking its protocol again.
bool baseStationAnswers(const std::optional<Dictionary>& reply) {
    const Value* gateway = reply ? lookup(*reply, "currentGateway") : nullptr;
    const Value* protocol = gateway ? gateway->find("deviceProtocol") : nullptr;
    return protocol && protocol->string() && *protocol->string() == "QDP";
}

}  // namespace

std::shared_ptr<CVWaitForBrisaRestartAdminAction> CVWaitForBrisaRestartAdminAction::actionWithSession(
    const std::shared_ptr<CVAdminSession>& session) {
    return std::make_shared<CVWaitForBrisaRestartAdminAction>(session);
}

CVWaitForBrisaRestartAdminAction::CVWaitForBrisaRestartAdminAction(const std::shared_ptr<CVAdminSession>& session)
    : CVStatusCheckingAdminAction(stateRequest(), std::string(CVServerPluginNameNetwork), session) {
    setDescription(
        CVFoundationLocalizedString("Waiting for Brisa to restart", "Waiting for Brisa to restart action description"));
    setStatusCheckRequest(stateRequest());
    setStatusCheckFrequency(1.0);
}

void CVWaitForBrisaRestartAdminAction::startExecution() {
    setActionStartTime(currentClock().now());
    CVStatusCheckingAdminAction::startExecution();
}

void CVWaitForBrisaRestartAdminAction::didFinishStatusCheckAction(CVAdminAction& request) {
    if (!isCurrentRequest(request)) return;
    if (baseStationAnswers(request.results())) {
        finish();
        return;
    }
    const auto started = actionStartTime();
    if (started && currentClock().now() - *started > kRestartLimit) {
        setError(Error::withDescription(std::string(CVActionErrorDomain), CVActionErrorChildFailed,
                                        "Brisa still not available after 2 minutes"));
        finish();
        return;
    }
    CVStatusCheckingAdminAction::didFinishStatusCheckAction(request);
}

std::optional<Clock::TimePoint> CVWaitForBrisaRestartAdminAction::actionStartTime() const {
    std::lock_guard guard(startMutex_);
    return actionStartTime_;
}

void CVWaitForBrisaRestartAdminAction::setActionStartTime(std::optional<Clock::TimePoint> time) {
    std::lock_guard guard(startMutex_);
    actionStartTime_ = time;
}

std::shared_ptr<CVAction> CVWaitForBrisaRestartAdminAction::copy() const {
    auto copy = std::make_shared<CVWaitForBrisaRestartAdminAction>();
    copyStateInto(*copy);
    return copy;
}

void CVWaitForBrisaRestartAdminAction::copyStateInto(CVAction& copy) const {
    CVStatusCheckingAdminAction::copyStateInto(copy);
    static_cast<CVWaitForBrisaRestartAdminAction&>(copy).setActionStartTime(actionStartTime());
}

}  // namespace corvane
