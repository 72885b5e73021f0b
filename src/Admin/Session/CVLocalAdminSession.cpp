#include <CorvaneFoundation/Admin/Session/CVLocalAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVLocalAdminTransaction.h>

#include <CorvaneFoundation/Platform/KRDClient.h>

namespace corvane {

std::shared_ptr<CVLocalAdminSession> CVLocalAdminSession::session() {
    return std::make_shared<CVLocalAdminSession>();
}

std::shared_ptr<CVAdminTransaction> CVLocalAdminSession::sendRequest(Dictionary request, std::string plugin,
                                                                     Delegate delegate,
                                                                     std::optional<std::string> statusMessage,
                                                                     std::optional<Dictionary> infoDict) {
    auto transaction = std::make_shared<CVLocalAdminTransaction>(
        shared_from_this(), std::move(plugin), std::move(request), std::move(delegate),
        CVAdminTransactionOptions{.statusMessage = std::move(statusMessage), .infoDict = std::move(infoDict)});
    sendTransaction(transaction);
    return transaction;
}

std::shared_ptr<CVAdminTransaction> CVLocalAdminSession::authenticateToServer(std::string server, std::string password,
                                                                              std::string userName, Delegate delegate,
                                                                              std::optional<std::string> statusMessage,
                                                                              std::optional<Dictionary> infoDict) {
    auto transaction = std::make_shared<CVLocalAdminTransaction>(
        shared_from_this(), "dummy", std::nullopt, std::move(delegate),
        CVAdminTransactionOptions{.statusMessage = std::move(statusMessage), .infoDict = std::move(infoDict)});
    return startAuthentication(transaction, std::move(server), std::move(password), std::move(userName));
}

std::shared_ptr<KRDClientSubscription> CVLocalAdminSession::addSubscriberForKey(std::string key, std::int64_t options,
                                                                                std::shared_ptr<DispatchQueue> queue,
                                                                                CVAdminSubscriptionBlock block) {
    return KRDClient::defaultClient().subscribeTo(
        std::move(key), options, this->queue(),
        [queue = std::move(queue), block = std::move(block)](const Value& payload, const std::optional<Error>& error) {
            if (!queue) return block(payload, error);
            queue->async([block, payload, error] { block(payload, error); });
        });
}

void CVLocalAdminSession::removeSubscriber(const std::shared_ptr<KRDClientSubscription>& token) {
    KRDClient::defaultClient().unsubscribe(token);
}

}  // namespace corvane
