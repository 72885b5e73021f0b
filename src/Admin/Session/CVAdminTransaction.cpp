#include <CorvaneFoundation/Admin/Session/CVAdminSession.h>
#include <CorvaneFoundation/Admin/Session/CVAdminTransaction.h>

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/NotificationCenter.h>
#include <CorvaneFoundation/Platform/RunLoop.h>
#include <CorvaneFoundation/Platform/Thread.h>

namespace corvane {

CVAdminTransaction::CVAdminTransaction(const std::shared_ptr<CVAdminSession>& session, std::string plugin,
                                       std::optional<Dictionary> request,
                                       std::weak_ptr<CVAdminTransactionDelegateProtocol> delegate, Options options)
    : session_(session),
      delegate_(std::move(delegate)),
      request_(std::move(request)),
      statusMessage_(std::move(options.statusMessage)),
      coalescingKey_(std::move(options.coalescingKey)),
      infoDict_(std::move(options.infoDict)),
      serverPluginName_(std::move(plugin)) {}

CVAdminTransaction::~CVAdminTransaction() = default;

// ---- Properties

std::shared_ptr<CVAdminSession> CVAdminTransaction::session() const {
    std::lock_guard guard(mutex_);
    return session_.lock();
}
std::shared_ptr<CVAdminTransactionDelegateProtocol> CVAdminTransaction::delegate() const {
    std::lock_guard guard(mutex_);
    return delegate_.lock();
}
void CVAdminTransaction::setDelegate(std::weak_ptr<CVAdminTransactionDelegateProtocol> delegate) {
    std::lock_guard guard(mutex_);
    delegate_ = std::move(delegate);
}
std::optional<Dictionary> CVAdminTransaction::request() const {
    std::lock_guard guard(mutex_);
    return request_;
}
void CVAdminTransaction::setRequest(std::optional<Dictionary> request) {
    {
        std::lock_guard guard(mutex_);
        request_ = std::move(request);
    }
    observers_.didChange("request");
    observers_.didChange("requestCommand");
}
std::optional<std::string> CVAdminTransaction::requestCommand() const {
    std::lock_guard guard(mutex_);
    if (!request_) return std::nullopt;
    const Value* command = request_->count("command") ? &request_->at("command") : nullptr;
    if (!command || !command->string()) return std::nullopt;
    return *command->string();
}
std::optional<Dictionary> CVAdminTransaction::responseDict() const {
    std::lock_guard guard(mutex_);
    return responseDict_;
}
void CVAdminTransaction::setResponseDict(std::optional<Dictionary> response) {
    {
        std::lock_guard guard(mutex_);
        responseDict_ = std::move(response);
    }
    observers_.didChange("responseDict");
}
std::int64_t CVAdminTransaction::state() const {
    std::lock_guard guard(mutex_);
    return state_;
}
void CVAdminTransaction::setState(std::int64_t state) {
    {
        std::lock_guard guard(mutex_);
        state_ = state;
    }
    observers_.didChange("state");
}
std::optional<std::string> CVAdminTransaction::statusMessage() const {
    std::lock_guard guard(mutex_);
    return statusMessage_;
}
std::optional<std::string> CVAdminTransaction::coalescingKey() const {
    std::lock_guard guard(mutex_);
    return coalescingKey_;
}
std::optional<Dictionary> CVAdminTransaction::infoDict() const {
    std::lock_guard guard(mutex_);
    return infoDict_;
}
std::string CVAdminTransaction::serverPluginName() const {
    std::lock_guard guard(mutex_);
    return serverPluginName_;
}
std::optional<std::string> CVAdminTransaction::errorMessage() const {
    std::lock_guard guard(mutex_);
    return errorMessage_;
}
void CVAdminTransaction::setErrorMessage(std::optional<std::string> message) {
    std::lock_guard guard(mutex_);
    errorMessage_ = std::move(message);
}
std::string CVAdminTransaction::serverAddress() const {
    auto owner = session();
    return owner ? owner->serverAddress() : std::string();
}

Registration CVAdminTransaction::observe(std::vector<std::string> keys, PropertyObservers::Observer observer) {
    return observers_.observe(std::move(keys), std::move(observer));
}

// ---- Sending

void CVAdminTransaction::sendRequestOnNewThread() {
    auto self = shared_from_this();
    NotificationCenter::defaultCenter().postOnMainThread(
        {std::string(CVAdminTransactionSentRequestNotification), self, {}}, true);
    auto started = Thread::detach([self] { self->sendRequestOnThread(); }, "CVAdminTransaction");
    if (!started) {
        consoleLog(started.error().description());
        reportServerErrorOnMainThread(Value("kNetworkError"));
    }
}

void CVAdminTransaction::authenticateOnNewThread(std::string password) {
    auto self = shared_from_this();
    auto started = Thread::detach([self, password = std::move(password)] { self->authenticateWithPassword(password); },
                                  "CVAdminTransaction");
    if (!started) {
        consoleLog(started.error().description());
        reportServerErrorOnMainThread(Value("kGotAuthenticationFailure"));
    }
}

// ---- Delivery: always on the main thread, the delegate first, then the notification

void CVAdminTransaction::deliverResponseOnMainThread() {
    auto self = shared_from_this();
    RunLoop::main().perform([self] { self->gotResponse(); });
}

void CVAdminTransaction::reportServerErrorOnMainThread(Value error) {
    auto self = shared_from_this();
    RunLoop::main().perform([self, error = std::move(error)] { self->gotServerError(error); });
}

void CVAdminTransaction::gotResponse() {
    auto reply = responseDict();
    if (reply) {
        if (auto found = reply->find("error"); found != reply->end()) {
            gotServerError(found->second);
            return;
        }
    }
    auto self = shared_from_this();  // alive through the delegate and the observers
    leaveSession();
    if (auto listener = delegate()) listener->gotResponseFromTransaction(*this);
    NotificationCenter::defaultCenter().postOnMainThread(
        {std::string(CVAdminTransactionGotResponseNotification), self, {}}, true);
}

void CVAdminTransaction::gotServerError(const Value& error) {
    auto self = shared_from_this();
    leaveSession();
    if (auto listener = delegate()) listener->gotServerError(error, *this);
    NotificationCenter::defaultCenter().postOnMainThread(
        {std::string(CVAdminTransactionGotErrorNotification), self, Dictionary{{"error", error}}}, true);
}

void CVAdminTransaction::leaveSession() {
    if (auto owner = session()) owner->removeTransaction(*this);
}

}  // namespace corvane
