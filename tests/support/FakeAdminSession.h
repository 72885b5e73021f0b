#pragma once

// An in-process admin session for tests of what lies above the transports: its transactions answer
// from a table on a detached thread, as a transport does, and deliver on the main thread.

#include <CorvaneFoundation/Admin/Session/CVAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVAdminTransaction.h>
#include <CorvaneFoundation/Platform/RunLoop.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

/// What the fake daemon answers for one request: a reply, or an error value of the admin vocabulary
/// (with the reply that came with it).
struct FakeAnswer {
    std::optional<Dictionary> reply{};
    std::optional<Value> error{};
};

class FakeAdminSession : public CVAdminSession {
public:
    using Answerer = std::function<FakeAnswer(const std::string& plugin, const Dictionary& request)>;
    struct Sent {
        std::string plugin;
        Dictionary request;
    };

    /// Without an answerer every request is answered with an empty reply.
    static std::shared_ptr<FakeAdminSession> make(Answerer answerer = {}, std::string address = {}) {
        auto session = std::make_shared<FakeAdminSession>();
        session->answerer_ = std::move(answerer);
        if (!address.empty()) session->setServerAddress(std::move(address));
        return session;
    }

    std::shared_ptr<CVAdminTransaction> sendRequest(Dictionary request, std::string plugin, Delegate delegate,
                                                    std::optional<std::string> statusMessage = {},
                                                    std::optional<Dictionary> infoDict = {}) override {
        Answerer answerer;
        {
            std::lock_guard guard(mutex_);
            sent_.push_back({plugin, request});
            answerer = answerer_;
        }
        auto transaction = std::make_shared<Transaction>(
            shared_from_this(), std::move(plugin), std::move(request), std::move(delegate),
            CVAdminTransactionOptions{std::move(statusMessage), std::move(infoDict), {}}, std::move(answerer));
        sendTransaction(transaction);
        return transaction;
    }

    /// Answers a log-in with the answerer's answer to the plug-in "dummy" and no request.
    std::shared_ptr<CVAdminTransaction> authenticateToServer(std::string server, std::string password,
                                                             std::string userName, Delegate delegate,
                                                             std::optional<std::string> statusMessage = {},
                                                             std::optional<Dictionary> infoDict = {}) override {
        Answerer answerer;
        {
            std::lock_guard guard(mutex_);
            ++logIns_;
            answerer = answerer_;
        }
        auto transaction = std::make_shared<Transaction>(
            shared_from_this(), "dummy", Dictionary{}, std::move(delegate),
            CVAdminTransactionOptions{std::move(statusMessage), std::move(infoDict), {}}, std::move(answerer));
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
                    Delegate delegate, CVAdminTransactionOptions options, Answerer answerer)
            : CVAdminTransaction(session, std::move(plugin), std::move(request), std::move(delegate),
                                 std::move(options)),
              answerer_(std::move(answerer)) {}
        // The sending thread may hold the last reference and let go after the main thread has been
        // told: wake the main loop so that a test waiting for the transaction to go hears of it.
        ~Transaction() override { RunLoop::main().wake(); }

    protected:
        void sendRequestOnThread() override { answer(); }
        void authenticateWithPassword(const std::string&) override { answer(); }

    private:
        void answer() {
            setState(kTransactionSending);
            const FakeAnswer answer = answerer_ ? answerer_(serverPluginName(), request().value_or(Dictionary{}))
                                                : FakeAnswer{.reply = Dictionary{}};
            setResponseDict(answer.reply);
            setState(kTransactionAnswered);
            if (answer.error)
                reportServerErrorOnMainThread(*answer.error);
            else
                deliverResponseOnMainThread();
        }
        Answerer answerer_;
    };

    mutable std::mutex mutex_;
    Answerer answerer_;
    std::vector<Sent> sent_;
    int logIns_ = 0;
};

}  // namespace corvane::test
