#pragma once

#include <CorvaneFoundation/Admin/Session/CVAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVAdminTransaction.h>
#include <CorvaneFoundation/CVActions/CVAction.h>
#include <CorvaneFoundation/CVActions/CVActionProtocols.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <memory>
#include <optional>
#include <string>

namespace corvane {

/// Sends one admin request to one plug-in through a session and turns the outcome into `results` or
/// `error` (CVActionErrorDomain, or the server's own archived error).
///
/// The request is handed to the session on the starting thread; the outcome arrives, and the action
/// finishes, on the main thread. The session is not owned: the caller keeps it alive. Cancelling sets
/// the flag only; the outcome, when it comes, is announced through the cancel callbacks. Thread-safe.
class CORVANE_EXPORT CVAdminAction : public CVAction,
                                     public CVActionLoggingProtocol,
                                     public CVAdminTransactionDelegateProtocol {
public:
    static std::shared_ptr<CVAdminAction> actionWithRequest(std::optional<Dictionary> request, std::string plugin,
                                                            const std::shared_ptr<CVAdminSession>& session = {});
    CVAdminAction(std::optional<Dictionary> request, std::string plugin,
                  const std::shared_ptr<CVAdminSession>& session = {});
    CVAdminAction() = default;

    bool usesDefaultMultiThreading() const override { return false; }
    std::string className() const override { return "CVAdminAction"; }
    std::shared_ptr<CVAction> copy() const override;

    std::string plugin() const;
    void setPlugin(std::string plugin);
    std::optional<Dictionary> request() const;
    void setRequest(std::optional<Dictionary> request);
    /// None once the session has been destroyed.
    virtual std::shared_ptr<CVAdminSession> session() const;
    virtual void setSession(const std::shared_ptr<CVAdminSession>& session);
    std::optional<Dictionary> cachedResults() const;
    void setCachedResults(std::optional<Dictionary> results);
    std::optional<Error> cachedError() const;
    void setCachedError(std::optional<Error> error);
    std::optional<Dictionary> response() const { return results(); }

    /// Stores the results, then reads the first non-zero of "errorCode", "status", "writeStatus",
    /// "readStatus" and "failureCode" into `error` unless one is present.
    void setResults(std::optional<Dictionary> results) override;

    // CVActionLoggingProtocol
    std::optional<std::string> server() const override;
    std::optional<std::string> title() const override;
    std::optional<std::string> requestDescription() const override;
    std::optional<std::string> responseDescription() const override;

    // CVAdminTransactionDelegateProtocol
    void gotResponseFromTransaction(CVAdminTransaction& transaction) override;
    void gotServerError(const Value& error, CVAdminTransaction& transaction) override;

    /// A plain admin action with a session and a request, and no prepared answer, travels in a batch.
    std::shared_ptr<CVAction> makeBatch() const override;

    /// The error that the admin error vocabulary gives for `value` (a reply's "error" or a transport's
    /// text), for the request `request` to `plugin`. The numeric "errorCode" of `reply` replaces the
    /// code, except of the server's own archived error; `connectionError` (the remote transport's)
    /// goes under "originalError".
    static Error errorForServerErrorValue(const Value& value, const std::string& plugin,
                                          const std::optional<Dictionary>& request,
                                          const std::optional<Dictionary>& reply,
                                          const std::optional<Error>& connectionError);

protected:
    void startExecution() override;
    void stopExecution() override;
    void copyStateInto(CVAction& copy) const override;
    /// This action as the transaction's delegate.
    std::weak_ptr<CVAdminTransactionDelegateProtocol> asDelegate();
    /// Marks the outcome of a success: needs recovery, 100 percent, unless an error is present.
    void markSucceeded();

private:
    mutable std::mutex adminMutex_;
    std::weak_ptr<CVAdminSession> session_;
    std::weak_ptr<CVAdminTransaction> transaction_;
    std::optional<Dictionary> request_;
    std::string plugin_;
    std::optional<Dictionary> cachedResults_;
    std::optional<Error> cachedError_;
};

}  // namespace corvane
