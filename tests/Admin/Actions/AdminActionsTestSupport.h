#pragma once

// A scripted admin session for the admin action tests: its transactions answer from a table on a
// detached thread, as a transport would, and deliver on the main thread.

#include <CorvaneFoundation/Admin/Session/CVAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVAdminTransaction.h>
#include <CorvaneFoundation/CVActions/CVAction.h>
#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/RunLoop.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::adminactions {

/// One answer of the scripted daemon: a reply, or an error value of the admin vocabulary (with the
/// reply that came with it).
struct ScriptedAnswer {
    std::optional<Dictionary> reply{};
    std::optional<Value> error{};
};

class ScriptedAdminSession : public CVAdminSession {
public:
    using Script = std::function<ScriptedAnswer(const std::string& plugin, const Dictionary& request)>;
    struct Sent {
        std::string plugin;
        Dictionary request;
    };

    static std::shared_ptr<ScriptedAdminSession> make(Script script = {}, std::string address = "server.example") {
        auto session = std::make_shared<ScriptedAdminSession>();
        session->script_ = std::move(script);
        session->setServerAddress(std::move(address));
        return session;
    }

    std::shared_ptr<CVAdminTransaction> sendRequest(Dictionary request, std::string plugin, Delegate delegate,
                                                    std::optional<std::string> statusMessage = {},
                                                    std::optional<Dictionary> infoDict = {}) override {
        Script script;
        {
            std::lock_guard guard(mutex_);
            sent_.push_back({plugin, request});
            script = script_;
        }
        auto transaction = std::make_shared<Transaction>(
            shared_from_this(), std::move(plugin), std::move(request), std::move(delegate),
            CVAdminTransactionOptions{std::move(statusMessage), std::move(infoDict), {}}, std::move(script));
        sendTransaction(transaction);
        return transaction;
    }

    /// Answers a log-in with `script`'s answer to the plug-in "dummy" and no request.
    std::shared_ptr<CVAdminTransaction> authenticateToServer(std::string server, std::string password,
                                                             std::string userName, Delegate delegate,
                                                             std::optional<std::string> statusMessage = {},
                                                             std::optional<Dictionary> infoDict = {}) override {
        Script script;
        {
            std::lock_guard guard(mutex_);
            ++logIns_;
            script = script_;
        }
        auto transaction = std::make_shared<Transaction>(
            shared_from_this(), "dummy", Dictionary{}, std::move(delegate),
            CVAdminTransactionOptions{std::move(statusMessage), std::move(infoDict), {}}, std::move(script));
        return startAuthentication(transaction, std::move(server), std::move(password), std::move(userName));
    }

    std::vector<Sent> sent() const {
        std::lock_guard guard(mutex_);
        return sent_;
    }
    int logIns() const {
        std::lock_guard guard(mutex_);
        return logIns_;
    }

private:
    class Transaction final : public CVAdminTransaction {
    public:
        Transaction(const std::shared_ptr<CVAdminSession>& session, std::string plugin, Dictionary request,
                    Delegate delegate, CVAdminTransactionOptions options, Script script)
            : CVAdminTransaction(session, std::move(plugin), std::move(request), std::move(delegate),
                                 std::move(options)),
              script_(std::move(script)) {}

    protected:
        void sendRequestOnThread() override { answer(); }
        void authenticateWithPassword(const std::string&) override { answer(); }

    private:
        void answer() {
            setState(kTransactionSending);
            const ScriptedAnswer answer = script_ ? script_(serverPluginName(), request().value_or(Dictionary{}))
                                                  : ScriptedAnswer{.reply = Dictionary{}};
            setResponseDict(answer.reply);
            setState(kTransactionAnswered);
            if (answer.error)
                reportServerErrorOnMainThread(*answer.error);
            else
                deliverResponseOnMainThread();
        }
        Script script_;
    };

    mutable std::mutex mutex_;
    Script script_;
    std::vector<Sent> sent_;
    int logIns_ = 0;
};

/// Spins the main run loop until `done` holds, for at most a few real seconds.
inline bool spinUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        RunLoop::main().runOnce(kDefaultRunLoopMode, currentClock().now() + std::chrono::milliseconds(20));
    }
    return true;
}

/// Spins until `action` has announced its outcome.
inline bool spinUntilFinished(const CVAction& action) {
    return spinUntil([&] { return action.isFinished() && !action.isRunning(); });
}

/// Records which outcome lists of an action ran, in order.
struct OutcomeLog {
    std::vector<std::string> seen;
    void attach(CVAction& action) {
        action.addCancelHandler([this](CVAction&) { seen.push_back("cancel"); });
        action.addErrorHandler([this](CVAction&) { seen.push_back("error"); });
        action.addFinishHandler([this](CVAction&) { seen.push_back("finish"); });
    }
};

}  // namespace corvane::adminactions
