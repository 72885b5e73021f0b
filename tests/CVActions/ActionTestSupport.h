#pragma once

#include <CorvaneFoundation/CVActions/CVAction.h>
#include <CorvaneFoundation/Platform/RunLoop.h>

#include <atomic>
#include <string>
#include <vector>

namespace corvane::testing {

/// A leaf that runs on its starting thread and ends when told, or at once when made `immediate`.
class ManualAction : public CVAction {
public:
    explicit ManualAction(std::string description = {}, bool immediate = false) : immediate_(immediate) {
        if (!description.empty()) setDescription(description);
    }
    static std::shared_ptr<ManualAction> make(std::string description = {}) {
        return std::make_shared<ManualAction>(std::move(description));
    }
    static std::shared_ptr<ManualAction> immediate(std::string description = {}) {
        return std::make_shared<ManualAction>(std::move(description), true);
    }

    bool usesDefaultMultiThreading() const override { return false; }
    std::string className() const override { return "ManualAction"; }

    /// Ends the work successfully, or with `failure` as the error.
    void complete() {
        setPercentComplete(100);
        finish();
    }
    void complete(Error failure) {
        setError(std::move(failure));
        complete();
    }
    int starts() const { return starts_; }
    /// The stack position of the last start, to see how deep the starts nest.
    std::uintptr_t stackAtStart() const { return stackAtStart_; }

protected:
    void startExecution() override {
        int marker = 0;
        stackAtStart_ = reinterpret_cast<std::uintptr_t>(&marker);
        ++starts_;
        if (immediate_) complete();
    }

private:
    bool immediate_;
    std::atomic<int> starts_{0};
    std::uintptr_t stackAtStart_ = 0;
};

inline Error testError(int code = 7) {
    return Error::withDescription("test", code, "broken");
}

/// Runs this thread's loop until the action has announced its outcome.
inline void runUntilFinished(const CVAction& action) {
    RunLoop::current().runUntil([&] { return action.isFinished() && !action.isRunning(); });
}

/// Records which outcome lists ran, in order.
struct Outcomes {
    std::vector<std::string> seen;
    void attach(CVAction& action) {
        action.addCancelHandler([this](CVAction&) { seen.push_back("cancel"); });
        action.addErrorHandler([this](CVAction&) { seen.push_back("error"); });
        action.addFinishHandler([this](CVAction&) { seen.push_back("finish"); });
    }
};

}  // namespace corvane::testing
