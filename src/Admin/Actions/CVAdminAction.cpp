#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>

#include <CorvaneFoundation/Admin/Actions/CVAdminActionLoggingHelpers.h>
#include <CorvaneFoundation/Admin/Actions/CVBatchedAdminAction.h>
#include <CorvaneFoundation/CVActions/CVActionConstants.h>
#include <CorvaneFoundation/Categories/DictionaryAdditions.h>
#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>

#include <array>
#include <typeinfo>

namespace corvane {
namespace {

constexpr std::string_view kNoSessionLine = "Cannot start admin action because session is nil";
constexpr std::string_view kNoRequestLine = "Cannot start admin action because request is nil";
constexpr std::string_view kNoTransactionText = "The admin session did not send the request";

/// The reply keys that carry a status, in the order in which the first non-zero one wins.
constexpr std::array<std::string_view, 5> kStatusKeys = {"errorCode", "status", "writeStatus", "readStatus",
                                                         "failureCode"};

const Value* lookup(const Dictionary& dict, std::string_view key) {
    auto found = dict.find(key);
    return found == dict.end() ? nullptr : &found->second;
}

Error actionError(std::int64_t code, std::string description) {
    return Error::withDescription(std::string(CVActionErrorDomain), code, std::move(description));
}

/// The status code of one key's value: a number, or for a dictionary its first non-zero value.
std::int64_t statusCodeOf(const Value& value) {
    if (const Dictionary* dict = value.dictionary()) {
        for (const auto& [key, member] : *dict) {
            if (auto code = member.int64Value(); code != 0) return code;
        }
        return 0;
    }
    return value.int64Value();
}

std::int64_t firstNonZeroStatus(const Dictionary& reply) {
    for (auto key : kStatusKeys) {
        if (const Value* value = lookup(reply, key)) {
            if (auto code = statusCodeOf(*value); code != 0) return code;
        }
    }
    return 0;
}

/// The vocabulary's reading of an error value: an error of CVActionErrorDomain, or the server's own
/// archived error, which the reply's "errorCode" does not override.
struct MappedError {
    Error error;
    bool isServerOwn = false;
};

MappedError mapServerErrorValue(const Value& value, const std::string& plugin, const std::optional<Dictionary>& request,
                                const std::optional<Error>& connectionError) {
    if (const std::string* text = value.string()) {
        if (*text == "CANNOT_LOAD_BUNDLE_ERR")
            return {actionError(CVActionErrorPluginLoad,
                                format(CVFoundationLocalizedString("Could not load server plugin %@",
                                                                   "CVAdminAction - Cannot load bundle error"),
                                       plugin))};
        if (*text == "UNEXPECTED_COMMAND") {
            const Value* command = request ? lookup(*request, "command") : nullptr;
            return {actionError(CVActionErrorUnknownCommand,
                                format(CVFoundationLocalizedString("The server does not support the command %@",
                                                                   "CVAdminAction - unsupported command"),
                                       command ? command->description() : std::string()))};
        }
        if (*text == "kGotAuthenticationFailure")
            return {actionError(CVActionErrorAuthentication,
                                CVFoundationLocalizedString("Failed to authenticate to the server",
                                                            "CVAdminAction - cannot authenticate to server error"))};
        if (*text == "kGotAuthorizationFailure")
            return {actionError(CVActionErrorAuthorization,
                                CVFoundationLocalizedString("Failed to authorize to the server",
                                                            "CVAdminAction - cannot authorize to server error"))};
        if (*text == "kNetworkError")
            return {actionError(CVActionErrorNetwork,
                                connectionError ? connectionError->localizedDescription()
                                                : CVFoundationLocalizedString("A network error occurred",
                                                                              "CVAdminAction - network error"))};
        if (*text == "kReceivedUnknownError")
            return {actionError(CVActionErrorUnknown, CVFoundationLocalizedString("An unknown error occurred",
                                                                                  "CVAdminAction - Unknown error"))};
        return {actionError(CVActionErrorServerError, "Unknown error")};
    }
    if (const Bytes* archived = value.data()) {
        if (auto serverError = KeyedUnarchiver::unarchiveError(*archived)) return {std::move(*serverError), true};
        return {actionError(CVActionErrorServerError, "Error could not be unarchived")};
    }
    return {actionError(CVActionErrorServerError, value.description())};
}

/// The vocabulary's reading of `value` as the action stores it: the reply's numeric "errorCode"
/// replaces the code (even with 0), and the connection error goes under "originalError"; the server's
/// own archived error stays as it is.
MappedError errorOfServerValue(const Value& value, const std::string& plugin, const std::optional<Dictionary>& request,
                               const std::optional<Dictionary>& reply, const std::optional<Error>& connectionError) {
    MappedError mapped = mapServerErrorValue(value, plugin, request, connectionError);
    if (mapped.isServerOwn) return mapped;
    std::int64_t code = mapped.error.code();
    if (reply) {
        if (const Value* errorCode = lookup(*reply, "errorCode"); errorCode && errorCode->isNumber())
            code = errorCode->int64Value();
    }
    Error made = actionError(code, mapped.error.localizedDescription());
    if (connectionError) {
        made.setUserInfoValue("originalError", connectionError->description());
        made.setUnderlying(*connectionError);
    }
    return {std::move(made)};
}

/// How a request or reply appears in logs: secrets masked, archived objects made readable.
std::string logText(const std::optional<Dictionary>& dict) {
    if (!dict) return "(null)";
    return xmlDescription(dictionaryWithArchivesConvertedToDictionaries(dictionaryWithPasswordsRemoved(*dict)));
}

}  // namespace

std::shared_ptr<CVAdminAction> CVAdminAction::actionWithRequest(std::optional<Dictionary> request, std::string plugin,
                                                                const std::shared_ptr<CVAdminSession>& session) {
    return std::make_shared<CVAdminAction>(std::move(request), std::move(plugin), session);
}

CVAdminAction::CVAdminAction(std::optional<Dictionary> request, std::string plugin,
                             const std::shared_ptr<CVAdminSession>& session)
    : session_(session), request_(std::move(request)), plugin_(std::move(plugin)) {}

// ---- Properties

std::string CVAdminAction::plugin() const {
    std::lock_guard guard(adminMutex_);
    return plugin_;
}
void CVAdminAction::setPlugin(std::string plugin) {
    std::lock_guard guard(adminMutex_);
    plugin_ = std::move(plugin);
}
std::optional<Dictionary> CVAdminAction::request() const {
    std::lock_guard guard(adminMutex_);
    return request_;
}
void CVAdminAction::setRequest(std::optional<Dictionary> request) {
    std::lock_guard guard(adminMutex_);
    request_ = std::move(request);
}
std::shared_ptr<CVAdminSession> CVAdminAction::session() const {
    std::lock_guard guard(adminMutex_);
    return session_.lock();
}
void CVAdminAction::setSession(const std::shared_ptr<CVAdminSession>& session) {
    std::lock_guard guard(adminMutex_);
    session_ = session;
}
std::optional<Dictionary> CVAdminAction::cachedResults() const {
    std::lock_guard guard(adminMutex_);
    return cachedResults_;
}
void CVAdminAction::setCachedResults(std::optional<Dictionary> results) {
    std::lock_guard guard(adminMutex_);
    cachedResults_ = std::move(results);
}
std::optional<Error> CVAdminAction::cachedError() const {
    std::lock_guard guard(adminMutex_);
    return cachedError_;
}
void CVAdminAction::setCachedError(std::optional<Error> error) {
    std::lock_guard guard(adminMutex_);
    cachedError_ = std::move(error);
}

// ---- Results and their status

void CVAdminAction::setResults(std::optional<Dictionary> value) {
    if (value == results()) return;
    const auto stored = value;
    CVAction::setResults(std::move(value));
    if (error() || !stored) return;
    if (auto code = firstNonZeroStatus(*stored); code != 0) {
        setError(actionError(code, CVFoundationLocalizedString("Server returned a non-zero status code",
                                                               "Non-zero server status code error description")));
    }
}

void CVAdminAction::markSucceeded() {
    if (error()) return;
    setNeedsRecovery(true);
    setPercentComplete(100);
}

// ---- Running

void CVAdminAction::startExecution() {
    const auto target = session();
    const auto payload = request();
    if (!target) consoleLog(kNoSessionLine);
    if (!payload) consoleLog(kNoRequestLine);
    if (!payload) {  // nothing to send
        finish();
        return;
    }
    if (!target) {
        setError(actionError(CVActionErrorChildFailed, std::string(kNoSessionLine)));
        finish();
        return;
    }
    if (auto prepared = cachedResults()) {
        setResults(std::move(prepared));
        if (auto preparedError = cachedError()) setError(std::move(preparedError));
        markSucceeded();
        finish();
        return;
    }
    auto transaction = target->sendRequest(*payload, plugin(), asDelegate(), description(), std::nullopt);
    if (!transaction) {
        setError(actionError(CVActionErrorChildFailed, std::string(kNoTransactionText)));
        finish();
        return;
    }
    std::lock_guard guard(adminMutex_);
    transaction_ = transaction;
}

void CVAdminAction::stopExecution() {
    std::shared_ptr<CVAdminTransaction> transaction;
    {
        std::lock_guard guard(adminMutex_);
        transaction = transaction_.lock();
        transaction_.reset();
    }
    if (transaction) transaction->setDelegate({});
}

void CVAdminAction::gotResponseFromTransaction(CVAdminTransaction& transaction) {
    setResults(transaction.responseDict());
    markSucceeded();
    finish();
}

void CVAdminAction::gotServerError(const Value& value, CVAdminTransaction& transaction) {
    const auto reply = transaction.responseDict();
    Value errorValue = value;
    if (errorValue.isNull() && reply) {
        if (const Value* fromReply = lookup(*reply, "error")) errorValue = *fromReply;
    }
    auto mapped = errorOfServerValue(errorValue, plugin(), request(), reply, transaction.connectionError());
    if (mapped.isServerOwn || !error()) setError(std::move(mapped.error));
    setResults(reply);
    finish();
}

Error CVAdminAction::errorForServerErrorValue(const Value& value, const std::string& plugin,
                                              const std::optional<Dictionary>& request,
                                              const std::optional<Dictionary>& reply,
                                              const std::optional<Error>& connectionError) {
    return errorOfServerValue(value, plugin, request, reply, connectionError).error;
}

std::weak_ptr<CVAdminTransactionDelegateProtocol> CVAdminAction::asDelegate() {
    return std::shared_ptr<CVAdminTransactionDelegateProtocol>(shared_from_this(), this);
}

// ---- Batching: a plain admin action that just sends its own request travels with its session's others

std::shared_ptr<CVAction> CVAdminAction::makeBatch() const {
    if (typeid(*this) != typeid(CVAdminAction) || cachedResults() || !request() || !session()) return nullptr;
    return CVBatchedAdminAction::action();
}

// ---- Logging

std::optional<std::string> CVAdminAction::server() const {
    auto target = session();
    return target ? std::optional(target->serverAddress()) : std::nullopt;
}

std::optional<std::string> CVAdminAction::title() const {
    const auto payload = request();
    const Value* command = payload ? lookup(*payload, "command") : nullptr;
    return format("%@: %@", plugin(), command ? command->description() : std::string("(null)"));
}

std::optional<std::string> CVAdminAction::requestDescription() const {
    return format("Server: %@\nPlugin: %@\n%@", server().value_or("(null)"), plugin(), logText(request()));
}

std::optional<std::string> CVAdminAction::responseDescription() const {
    return format("Plugin: %@\n%@", plugin(), logText(results()));
}

// ---- Copying

std::shared_ptr<CVAction> CVAdminAction::copy() const {
    auto copy = std::make_shared<CVAdminAction>();
    copyStateInto(*copy);
    return copy;
}

void CVAdminAction::copyStateInto(CVAction& copy) const {
    CVAction::copyStateInto(copy);
    auto& admin = static_cast<CVAdminAction&>(copy);
    admin.setRequest(request());
    admin.setPlugin(plugin());
    admin.setSession(session());
}

}  // namespace corvane
