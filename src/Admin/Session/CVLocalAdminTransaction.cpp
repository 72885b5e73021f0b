#include <CorvaneFoundation/Admin/Session/CVAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVLocalAdminTransaction.h>

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/KRDClient.h>
#include <CorvaneFoundation/Platform/LocalService.h>

namespace corvane {
namespace {

/// The daemon connection under the request was lost (the daemon went away or restarted).
bool isInterruption(const Error& error) {
    return error.domain() == kCocoaErrorDomain && error.code() == kLocalServiceInterruptedCode;
}

std::string xpcErrorMessage(const Error& error) {
    return format("Got XPC error = %@", error.description());
}

}  // namespace

void CVLocalAdminTransaction::sendRequestOnThread() {
    setState(kTransactionSending);
    if (!KRDClient::defaultClient().isAuthenticated()) {
        setState(kTransactionAnswered);
        reportServerErrorOnMainThread(Value("kGotAuthenticationFailure"));
        return;
    }
    send(true);
}

void CVLocalAdminTransaction::send(bool mayRetry) {
    auto self = std::static_pointer_cast<CVLocalAdminTransaction>(shared_from_this());
    KRDClient::defaultClient().sendRequest(
        request().value_or(Dictionary{}), serverPluginName(), std::nullopt,
        [self, mayRetry](const std::optional<Dictionary>& reply, const std::optional<Error>& error) {
            if (mayRetry && error && isInterruption(*error)) return self->authenticateAgainAndResend(reply, *error);
            self->finish(reply, error);
        });
}

void CVLocalAdminTransaction::authenticateAgainAndResend(const std::optional<Dictionary>& reply,
                                                         const Error& interruption) {
    auto owner = session();
    auto userName = owner ? owner->userName() : std::nullopt;
    auto password = owner ? owner->password() : std::nullopt;
    if (!userName || !password) return finish(reply, interruption);
    auto self = std::static_pointer_cast<CVLocalAdminTransaction>(shared_from_this());
    KRDClient::defaultClient().authenticateToCorvanemgrdAs(
        *userName, *password, [self, reply, interruption](const std::optional<Error>& failed) {
            if (failed) return self->finish(reply, interruption);
            self->send(false);
        });
}

void CVLocalAdminTransaction::finish(const std::optional<Dictionary>& reply, const std::optional<Error>& error) {
    setState(kTransactionAnswered);
    setResponseDict(reply);
    if (!error) return deliverResponseOnMainThread();
    setErrorMessage(xpcErrorMessage(*error));
    reportServerErrorOnMainThread(Value("kNetworkError"));
}

void CVLocalAdminTransaction::authenticateWithPassword(const std::string& password) {
    setState(kTransactionSending);
    auto owner = session();
    auto userName = owner ? owner->userName() : std::nullopt;
    auto self = std::static_pointer_cast<CVLocalAdminTransaction>(shared_from_this());
    KRDClient::defaultClient().authenticateToCorvanemgrdAs(
        userName.value_or(std::string()), password, [self](const std::optional<Error>& error) {
            self->setState(kTransactionAnswered);
            if (!error) return self->deliverResponseOnMainThread();
            self->setErrorMessage(xpcErrorMessage(*error));
            const bool mayNotAdminister = error->domain() == KRDErrorDomain && error->code() == kKRDErrorNotAuthorized;
            self->reportServerErrorOnMainThread(
                Value(mayNotAdminister ? "kGotAuthorizationFailure" : "kGotAuthenticationFailure"));
        });
}

}  // namespace corvane
