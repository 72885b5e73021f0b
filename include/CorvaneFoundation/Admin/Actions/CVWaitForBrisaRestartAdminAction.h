#pragma once

#include <CorvaneFoundation/Admin/Actions/CVStatusCheckingAdminAction.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <memory>
#include <optional>

namespace corvane {

/// Waits, polling the network plug-in's {"command" = "getState", "variant" = "withDetails"} every
/// second, until the network's base station answers again: a status reply whose
/// "currentGateway.deviceProtocol" is "QDP" ends the action without error. At the first reply after 120
/// seconds (on the clock seam) it fails with (CVActionErrorDomain, -1, "Brisa still not available
/// after 2 minutes"). Threads and ownership as for CVStatusCheckingAdminAction.
class CORVANE_EXPORT CVWaitForBrisaRestartAdminAction : public CVStatusCheckingAdminAction {
public:
    static std::shared_ptr<CVWaitForBrisaRestartAdminAction> actionWithSession(
        const std::shared_ptr<CVAdminSession>& session);
    /// Described as "Waiting for Brisa to restart" (localized).
    explicit CVWaitForBrisaRestartAdminAction(const std::shared_ptr<CVAdminSession>& session);
    CVWaitForBrisaRestartAdminAction() = default;

    std::string className() const override { return "CVWaitForBrisaRestartAdminAction"; }
    std::shared_ptr<CVAction> copy() const override;

    /// When the action started, on the monotonic clock.
    std::optional<Clock::TimePoint> actionStartTime() const;
    void setActionStartTime(std::optional<Clock::TimePoint> time);

protected:
    void startExecution() override;
    void didFinishStatusCheckAction(CVAdminAction& request) override;
    void copyStateInto(CVAction& copy) const override;

private:
    mutable std::mutex startMutex_;
    std::optional<Clock::TimePoint> actionStartTime_;
};

}  // namespace corvane
