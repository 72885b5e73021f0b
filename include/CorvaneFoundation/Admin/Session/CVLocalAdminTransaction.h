#pragma once

#include <CorvaneFoundation/Admin/Session/CVAdminTransaction.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <optional>
#include <string>

namespace corvane {

/// One request to a plug-in of this machine's daemon, through KRDClient::defaultClient().
///
/// When the daemon connection was interrupted (the daemon restarted), the transaction logs in again
/// once with its session's user name and password and sends the request once more; a second
/// interruption, or any other failure of the send, is "kNetworkError" with "Got XPC error = ..." in
/// errorMessage(). The library's handlers only record the outcome and hand it to the main thread.
/// Thread-safe like its base.
class CORVANE_EXPORT CVLocalAdminTransaction final : public CVAdminTransaction {
public:
    using CVAdminTransaction::CVAdminTransaction;

protected:
    void sendRequestOnThread() override;
    void authenticateWithPassword(const std::string& password) override;

private:
    void send(bool mayRetry);
    void authenticateAgainAndResend(const std::optional<Dictionary>& reply, const Error& interruption);
    void finish(const std::optional<Dictionary>& reply, const std::optional<Error>& error);
};

}  // namespace corvane
