#pragma once

// An in-process admin session for tests of what lies above the transports: its transactions answer
// from a table on a thread of their own and deliver on the main thread, as a transport does.

#include <CorvaneFoundation/Admin/Session/CVAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVAdminTransaction.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::test {

/// What the fake daemon answers for one request: a reply, or an error value of the admin vocabulary.
struct FakeAnswer {
    std::optional<Dictionary> reply{};
    std::optional<Value> error{};
};

class FakeAdminSession : public CVAdminSession {
public:
    using Answerer = std::function<FakeAnswer(const std::string& plugin, const Dictionary& request)>;

    static std::shared_ptr<FakeAdminSession> make(Answerer answerer = {}) {
        auto session = std::make_shared<FakeAdminSession>();
        session->answerer_ = std::move(answerer);
        return session;
    }

    std::shared_ptr<CVAdminTransaction> sendRequest(Dictionary request, std::string plugin, Delegate delegate,
                                                    std::optional<std::string> statusMessage = {},
                                                    std::optional<Dictionary> infoDict = {}) override {
        {
            std::lock_guard guard(mutex_);
            sent_.push_back({plugin, request});
        }
        auto transaction = std::make_shared<Transaction>(
            std::static_pointer_cast<FakeAdminSession>(shared_from_this()), std::move(plugin), std::move(request),
            std::move(delegate), CVAdminTransactionOptions{std::move(statusMessage), std::move(infoDict), {}});
        sendTransaction(transaction);
        return transaction;
    }

    struct Sent {
        std::string plugin;
        Dictionary request;
    };
    std::vector<Sent> sent() const {
        std::lock_guard guard(mutex_);
        return sent_;
    }

private:
    class Transaction final : public CVAdminTransaction {
    public:
        Transaction(const std::shared_ptr<FakeAdminSession>& session, std::string plugin, Dictionary request,
                    Delegate delegate, CVAdminTransactionOptions options)
            : CVAdminTransaction(session, std::move(plugin), std::move(request), std::move(delegate),
                                 std::move(options)),
              answerer_(session->answerer_) {}

    protected:
        void sendRequestOnThread() override {
            setState(kTransactionSending);
            FakeAnswer answer = answerer_ ? answerer_(serverPluginName(), request().value_or(Dictionary{}))
                                          : FakeAnswer{.reply = Dictionary{}};
            setState(kTransactionAnswered);
            setResponseDict(answer.reply);
            if (answer.error)
                reportServerErrorOnMainThread(*answer.error);
            else
                deliverResponseOnMainThread();
        }

    private:
        Answerer answerer_;
    };

    Answerer answerer_;
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
};

}  // namespace corvane::test
