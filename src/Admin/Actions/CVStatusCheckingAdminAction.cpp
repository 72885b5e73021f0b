#include <CorvaneFoundation/Admin/Actions/CVStatusCheckingAdminAction.h>

#include <CorvaneFoundation/Platform/Console.h>

#include <algorithm>
#include <chrono>

namespace corvane {
namespace {

/// The value under `key`, or null.
const Value* lookup(const Dictionary& dictionary, std::string_view key) {
    const auto at = dictionary.find(key);
    return at == dictionary.end() ? nullptr : &at->second;
}

constexpr std::string_view kNoPayload = "Attempting to send a status checking admin action with no payload";

/// A value that reports completion: present, and not a number that reads as false.
bool reportsCompletion(const Value* complete) {
    return complete && !(complete->isNumber() && !complete->boolValue());
}

}  // namespace

CVStatusCheckingAdminAction::CVStatusCheckingAdminAction(std::optional<Dictionary> request, std::string plugin,
                                                         const std::shared_ptr<CVAdminSession>& session)
    : CVAdminAction(std::move(request), std::move(plugin), session) {}

// ---- Running

void CVStatusCheckingAdminAction::startExecution() {
    {
        std::lock_guard guard(pollMutex_);
        if (currentAction_) return;
    }
    const auto payload = request();
    if (!payload) {
        consoleLog(kNoPayload);
        finish();
        return;
    }
    auto first = std::make_shared<CVAdminAction>(payload, plugin(), session());
    first->setDescription(description());
    sendRequest(first, &CVStatusCheckingAdminAction::didFinishFirstAction);
}

void CVStatusCheckingAdminAction::sendRequest(const std::shared_ptr<CVAdminAction>& request,
                                              void (CVStatusCheckingAdminAction::*onFinish)(CVAdminAction&)) {
    std::weak_ptr<CVStatusCheckingAdminAction> weak =
        std::static_pointer_cast<CVStatusCheckingAdminAction>(shared_from_this());
    request->addFinishHandler([weak, onFinish](CVAction& done) {
        if (auto self = weak.lock()) (self.get()->*onFinish)(static_cast<CVAdminAction&>(done));
    });
    request->addErrorHandler([weak](CVAction& failed) {
        if (auto self = weak.lock()) self->didFinishWithErrorForAction(static_cast<CVAdminAction&>(failed));
    });
    {
        std::lock_guard guard(pollMutex_);
        currentAction_ = request;
        statusCheckActions_.push_back(request);
    }
    request->start();
}

void CVStatusCheckingAdminAction::didFinishFirstAction(CVAdminAction& request) {
    if (!isCurrentRequest(request)) return;
    setResults(request.results());
    startStatusCheck();
}

void CVStatusCheckingAdminAction::startStatusCheck() {
    if (!isRunning()) return;
    std::weak_ptr<CVStatusCheckingAdminAction> weak =
        std::static_pointer_cast<CVStatusCheckingAdminAction>(shared_from_this());
    const double seconds = std::max(1.0, statusCheckFrequency());
    const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
    RunLoopPerformOptions options{.owner = this, .tag = "sendStatusCheckAction"};
    if (auto modes = runLoopModes()) options.modes = std::move(*modes);
    auto poll = RunLoop::current().performAfter(
        delay,
        [weak] {
            if (auto self = weak.lock()) self->sendStatusCheckAction();
        },
        std::move(options));
    std::lock_guard guard(pollMutex_);
    poll_ = poll;
}

void CVStatusCheckingAdminAction::sendStatusCheckAction() {
    if (!isRunning() || isCancelled()) return;
    const auto status = statusCheckRequest();
    if (!status) {
        consoleLog(kNoPayload);
        finish();
        return;
    }
    auto check = std::make_shared<CVAdminAction>(status, plugin(), session());
    check->setDescription(statusCheckDescription());
    sendRequest(check, &CVStatusCheckingAdminAction::didFinishStatusCheckAction);
}

void CVStatusCheckingAdminAction::didFinishStatusCheckAction(CVAdminAction& request) {
    if (!isCurrentRequest(request)) return;
    const auto reply = request.results().value_or(Dictionary{});
    const Value* percent = lookup(reply, percentCompleteResponseKey());
    const double reported = reportsCompletion(lookup(reply, progressCompleteResponseKey())) ? 100.0
                            : percent                                                       ? percent->doubleValue()
                                                                                            : 0.0;
    setPercentComplete(reported);
    if (const Value* status = lookup(reply, progressStatusResponseKey()))
        setProgressStatus(status->string() ? *status->string() : status->description());
    StatusHandler handler;
    {
        std::lock_guard guard(pollMutex_);
        handler = statusCheckHandler_;
    }
    if (handler) handler(request);
    // Done once the whole percent reaches 100 (99.9 polls again). Compared as a real, since a reply's
    // number may lie beyond what a whole number holds; one that is not a number polls again.
    if (!(reported >= 100.0)) {
        startStatusCheck();
        return;
    }
    finish();  // withdraws any poll still scheduled
}

void CVStatusCheckingAdminAction::didFinishWithErrorForAction(CVAdminAction& request) {
    setError(request.error());
    finish();
}

bool CVStatusCheckingAdminAction::isCurrentRequest(const CVAction& request) const {
    std::lock_guard guard(pollMutex_);
    return currentAction_.get() == &request;
}

void CVStatusCheckingAdminAction::cancel() {
    std::shared_ptr<CVAdminAction> current;
    DelayedPerform poll;
    {
        std::lock_guard guard(pollMutex_);
        current = std::move(currentAction_);
        poll = std::exchange(poll_, {});
    }
    poll.cancel();
    if (current) current->cancel();
    CVAction::cancel();
    finish();
}

void CVStatusCheckingAdminAction::stopExecution() {
    CVAdminAction::stopExecution();
    std::shared_ptr<CVAdminAction> released;
    DelayedPerform poll;
    {
        std::lock_guard guard(pollMutex_);
        released = std::move(currentAction_);
        poll = std::exchange(poll_, {});
    }
    poll.cancel();
}

std::vector<std::shared_ptr<CVAction>> CVStatusCheckingAdminAction::actions() const {
    std::lock_guard guard(pollMutex_);
    return {statusCheckActions_.begin(), statusCheckActions_.end()};
}

// ---- Properties

std::optional<Dictionary> CVStatusCheckingAdminAction::statusCheckRequest() const {
    std::lock_guard guard(pollMutex_);
    return statusCheckRequest_;
}
void CVStatusCheckingAdminAction::setStatusCheckRequest(std::optional<Dictionary> request) {
    std::lock_guard guard(pollMutex_);
    statusCheckRequest_ = std::move(request);
}
std::optional<std::string> CVStatusCheckingAdminAction::statusCheckDescription() const {
    std::lock_guard guard(pollMutex_);
    return statusCheckDescription_;
}
void CVStatusCheckingAdminAction::setStatusCheckDescription(std::optional<std::string> description) {
    std::lock_guard guard(pollMutex_);
    statusCheckDescription_ = std::move(description);
}
double CVStatusCheckingAdminAction::statusCheckFrequency() const {
    std::lock_guard guard(pollMutex_);
    return statusCheckFrequency_;
}
void CVStatusCheckingAdminAction::setStatusCheckFrequency(double seconds) {
    std::lock_guard guard(pollMutex_);
    statusCheckFrequency_ = seconds;
}
std::string CVStatusCheckingAdminAction::percentCompleteResponseKey() const {
    std::lock_guard guard(pollMutex_);
    return percentCompleteResponseKey_;
}
void CVStatusCheckingAdminAction::setPercentCompleteResponseKey(std::string key) {
    std::lock_guard guard(pollMutex_);
    percentCompleteResponseKey_ = std::move(key);
}
std::string CVStatusCheckingAdminAction::progressCompleteResponseKey() const {
    std::lock_guard guard(pollMutex_);
    return progressCompleteResponseKey_;
}
void CVStatusCheckingAdminAction::setProgressCompleteResponseKey(std::string key) {
    std::lock_guard guard(pollMutex_);
    progressCompleteResponseKey_ = std::move(key);
}
std::string CVStatusCheckingAdminAction::progressStatusResponseKey() const {
    std::lock_guard guard(pollMutex_);
    return progressStatusResponseKey_;
}
void CVStatusCheckingAdminAction::setProgressStatusResponseKey(std::string key) {
    std::lock_guard guard(pollMutex_);
    progressStatusResponseKey_ = std::move(key);
}
std::optional<RunLoopModes> CVStatusCheckingAdminAction::runLoopModes() const {
    std::lock_guard guard(pollMutex_);
    return runLoopModes_;
}
void CVStatusCheckingAdminAction::setRunLoopModes(std::optional<RunLoopModes> modes) {
    std::lock_guard guard(pollMutex_);
    runLoopModes_ = std::move(modes);
}
void CVStatusCheckingAdminAction::setStatusCheckHandler(StatusHandler handler) {
    std::lock_guard guard(pollMutex_);
    statusCheckHandler_ = std::move(handler);
}

// ---- Copying

std::shared_ptr<CVAction> CVStatusCheckingAdminAction::copy() const {
    auto copy = std::make_shared<CVStatusCheckingAdminAction>();
    copyStateInto(*copy);
    return copy;
}

void CVStatusCheckingAdminAction::copyStateInto(CVAction& copy) const {
    CVAdminAction::copyStateInto(copy);
    auto& other = static_cast<CVStatusCheckingAdminAction&>(copy);
    std::scoped_lock guard(pollMutex_, other.pollMutex_);
    other.statusCheckActions_ = statusCheckActions_;
    other.statusCheckRequest_ = statusCheckRequest_;
    other.statusCheckDescription_ = statusCheckDescription_;
    other.statusCheckFrequency_ = statusCheckFrequency_;
    other.statusCheckHandler_ = statusCheckHandler_;
    other.percentCompleteResponseKey_ = percentCompleteResponseKey_;
    other.progressCompleteResponseKey_ = progressCompleteResponseKey_;
    other.progressStatusResponseKey_ = progressStatusResponseKey_;
    other.runLoopModes_ = runLoopModes_;
}

}  // namespace corvane
