#pragma once

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/CVActions/CVActionProtocols.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/RunLoop.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// Sends a command that starts a long job on the daemon, then repeats a status request every
/// `statusCheckFrequency` seconds (at least one) until a reply reports the job complete: its
/// completion key true, or its percent key at 100 or more. Each status reply's percent and status text
/// are mirrored into `percentComplete` and `progressStatus`; the first reply becomes `results`.
///
/// A failed request (first or status) fails the action with that request's error. Without a request
/// (or status request) the action ends without an error, after the console line "Attempting to send a
/// status checking admin action with no payload". Cancelling withdraws the pending poll and ends at once.
///
/// The polls are delayed performs on the run loop of the thread that started the action (in
/// `runLoopModes`), read on the clock seam; that thread must run its loop. The action owns its requests:
/// `actions()` lists every one made, first to last (one more for each poll, in constant time).
/// Thread-safe.
class CORVANE_EXPORT CVStatusCheckingAdminAction : public CVAdminAction, public CVActionContainerProtocol {
public:
    using StatusHandler = std::function<void(CVAdminAction& statusRequest)>;

    CVStatusCheckingAdminAction(std::optional<Dictionary> request, std::string plugin,
                                const std::shared_ptr<CVAdminSession>& session = {});
    CVStatusCheckingAdminAction() = default;

    std::string className() const override { return "CVStatusCheckingAdminAction"; }
    std::shared_ptr<CVAction> copy() const override;
    /// A polling action travels in no batch.
    std::shared_ptr<CVAction> makeBatch() const override { return nullptr; }
    void cancel() override;
    std::vector<std::shared_ptr<CVAction>> actions() const override;

    std::optional<Dictionary> statusCheckRequest() const;
    void setStatusCheckRequest(std::optional<Dictionary> request);
    std::optional<std::string> statusCheckDescription() const;
    void setStatusCheckDescription(std::optional<std::string> description);
    /// Seconds between a reply and the next status request (5 by default); below 1 counts as 1.
    double statusCheckFrequency() const;
    void setStatusCheckFrequency(double seconds);
    std::string percentCompleteResponseKey() const;
    void setPercentCompleteResponseKey(std::string key);
    std::string progressCompleteResponseKey() const;
    void setProgressCompleteResponseKey(std::string key);
    std::string progressStatusResponseKey() const;
    void setProgressStatusResponseKey(std::string key);
    /// The modes in which the polls fire; none is the default mode.
    std::optional<RunLoopModes> runLoopModes() const;
    void setRunLoopModes(std::optional<RunLoopModes> modes);

    /// Calls `handler` with each status request once its reply has been read, on the starting thread.
    void setStatusCheckHandler(StatusHandler handler);
    /// The same with an operation of a target that is not owned.
    template <class T>
    void setStatusCheckTarget(const std::shared_ptr<T>& target, void (T::*operation)(CVAdminAction&)) {
        std::weak_ptr<T> weak = target;
        setStatusCheckHandler([weak, operation](CVAdminAction& request) {
            if (auto object = weak.lock()) (object.get()->*operation)(request);
        });
    }

protected:
    void startExecution() override;
    void stopExecution() override;
    void copyStateInto(CVAction& copy) const override;
    /// Hears a status reply; the base form mirrors it and polls again or finishes.
    virtual void didFinishStatusCheckAction(CVAdminAction& request);
    /// Whether `request` is the one in flight (replies of others are ignored).
    bool isCurrentRequest(const CVAction& request) const;

private:
    void didFinishFirstAction(CVAdminAction& request);
    void didFinishWithErrorForAction(CVAdminAction& request);
    void startStatusCheck();
    void sendStatusCheckAction();
    /// Makes `request` the one in flight, lists it and starts it; `onFinish` hears its success.
    void sendRequest(const std::shared_ptr<CVAdminAction>& request,
                     void (CVStatusCheckingAdminAction::*onFinish)(CVAdminAction&));

    mutable std::mutex pollMutex_;
    std::shared_ptr<CVAdminAction> currentAction_;
    std::vector<std::shared_ptr<CVAdminAction>> statusCheckActions_;
    std::optional<std::string> statusCheckDescription_;
    std::optional<Dictionary> statusCheckRequest_;
    double statusCheckFrequency_ = 5.0;
    StatusHandler statusCheckHandler_;
    std::string percentCompleteResponseKey_ = "percentComplete";
    std::string progressCompleteResponseKey_ = "complete";
    std::string progressStatusResponseKey_ = "progressStatus";
    std::optional<RunLoopModes> runLoopModes_;
    DelayedPerform poll_;
};

}  // namespace corvane
