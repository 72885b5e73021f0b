#include <CorvaneFoundation/Admin/Session/CVAdminSession.h>

#include <CorvaneFoundation/Categories/AesEncryption.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Crypto.h>
#include <CorvaneFoundation/Platform/Settings.h>
#include <CorvaneFoundation/System/Network/HostAdditions.h>

#include <algorithm>

namespace corvane {
namespace {

constexpr std::size_t kPassphraseLength = 18;

/// The passphrase of this process: the setting when it gives a text, else 18 random characters. Fixed
/// at first use, so that passwords stored earlier stay readable.
const std::string& passwordPassphrase() {
    static const std::string* const passphrase = [] {
        if (auto setting = librarySetting(kAdminPasswordPassphraseSetting); setting && setting->string())
            return new std::string(*setting->string());
        static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string made;
        for (auto byte : randomBytes(kPassphraseLength)) made += kAlphabet[byte % kAlphabet.size()];
        return new std::string(std::move(made));
    }();
    return *passphrase;
}

}  // namespace

std::shared_ptr<CVAdminSession> CVAdminSession::session() {
    return std::make_shared<CVAdminSession>();
}

CVAdminSession::CVAdminSession() : queue_(SerialQueue::make({})) {}

CVAdminSession::~CVAdminSession() = default;  // transactions hold the session weakly: they see it gone

// ---- Fields

std::string CVAdminSession::serverAddress() const {
    std::lock_guard guard(mutex_);
    return serverAddress_;
}
void CVAdminSession::setServerAddress(std::string address) {
    if (!address.empty()) {
        if (auto stored = storedHostName(); stored && *stored == address) address = "127.0.0.1";
    }
    std::lock_guard guard(mutex_);
    serverAddress_ = std::move(address);
}
std::optional<std::string> CVAdminSession::userName() const {
    std::lock_guard guard(mutex_);
    return userName_;
}
void CVAdminSession::setUserName(std::optional<std::string> name) {
    std::lock_guard guard(mutex_);
    userName_ = std::move(name);
}
std::optional<std::string> CVAdminSession::password() const {
    auto encrypted = encryptedPassword();
    if (!encrypted) return std::nullopt;
    auto plain = dataDecryptedWithAESUsingPassphrase(*encrypted, passwordPassphrase());
    if (!plain) return std::nullopt;
    return std::string(plain->begin(), plain->end());
}
void CVAdminSession::setPassword(const std::optional<std::string>& password) {
    std::optional<Bytes> encrypted;
    if (password) {
        auto made =
            dataEncryptedWithAESUsingPassphrase(Bytes(password->begin(), password->end()), passwordPassphrase());
        if (made)
            encrypted = std::move(*made);
        else
            consoleLog(made.error().description());
    }
    setEncryptedPassword(std::move(encrypted));
}
std::optional<Bytes> CVAdminSession::encryptedPassword() const {
    std::lock_guard guard(mutex_);
    return encryptedPassword_;
}
void CVAdminSession::setEncryptedPassword(std::optional<Bytes> encrypted) {
    std::lock_guard guard(mutex_);
    encryptedPassword_ = std::move(encrypted);
}
std::optional<Dictionary> CVAdminSession::infoDict() const {
    std::lock_guard guard(mutex_);
    return infoDict_;
}
void CVAdminSession::setInfoDict(std::optional<Dictionary> info) {
    std::lock_guard guard(mutex_);
    infoDict_ = std::move(info);
}
std::optional<std::string> CVAdminSession::sessionID() const {
    std::lock_guard guard(mutex_);
    return sessionID_;
}
void CVAdminSession::setSessionID(std::optional<std::string> identifier) {
    std::lock_guard guard(mutex_);
    sessionID_ = std::move(identifier);
}

std::vector<std::shared_ptr<CVAdminTransaction>> CVAdminSession::transactionArray() const {
    std::lock_guard guard(mutex_);
    return transactions_;
}

// ---- What the transports override: the base session sends nothing. The parameters are taken by value
// for the transports, which keep them.
// NOLINTBEGIN(performance-unnecessary-value-param)

std::shared_ptr<CVAdminTransaction> CVAdminSession::sendRequest(Dictionary, std::string, Delegate,
                                                                std::optional<std::string>, std::optional<Dictionary>) {
    return nullptr;
}

std::shared_ptr<CVAdminTransaction> CVAdminSession::authenticateToServer(std::string, std::string, std::string,
                                                                         Delegate, std::optional<std::string>,
                                                                         std::optional<Dictionary>) {
    return nullptr;
}

std::shared_ptr<KRDClientSubscription> CVAdminSession::addSubscriberForKey(std::string, std::int64_t,
                                                                           std::shared_ptr<DispatchQueue>,
                                                                           CVAdminSubscriptionBlock) {
    return nullptr;
}

void CVAdminSession::removeSubscriber(const std::shared_ptr<KRDClientSubscription>&) {}
// NOLINTEND(performance-unnecessary-value-param)

// ---- The list of transactions in flight

void CVAdminSession::sendTransaction(const std::shared_ptr<CVAdminTransaction>& transaction) {
    if (!transaction) return;
    addTransaction(transaction);
    transaction->sendRequestOnNewThread();
}

void CVAdminSession::addTransaction(const std::shared_ptr<CVAdminTransaction>& transaction) {
    if (!transaction) return;
    std::lock_guard guard(mutex_);
    transactions_.push_back(transaction);
}

void CVAdminSession::removeTransaction(const CVAdminTransaction& transaction) {
    std::shared_ptr<CVAdminTransaction> leaving;  // released after the lock
    std::lock_guard guard(mutex_);
    auto found = std::find_if(transactions_.begin(), transactions_.end(),
                              [&](const auto& listed) { return listed.get() == &transaction; });
    if (found == transactions_.end()) return;
    leaving = std::move(*found);
    transactions_.erase(found);
}

std::shared_ptr<CVAdminTransaction> CVAdminSession::startAuthentication(
    const std::shared_ptr<CVAdminTransaction>& transaction, std::string server, std::string password,
    std::string userName) {
    setServerAddress(std::move(server));
    setUserName(std::move(userName));
    setPassword(password);
    addTransaction(transaction);
    transaction->authenticateOnNewThread(std::move(password));
    return transaction;
}

}  // namespace corvane
