#include <CorvaneFoundation/Admin/Actions/CVBatchedAdminAction.h>

#include <CorvaneFoundation/Admin/Session/CVServerPluginNames.h>
#include <CorvaneFoundation/CVActions/CVActionConstants.h>
#include <CorvaneFoundation/Platform/Console.h>

namespace corvane {
namespace {

/// The value under `key`, or null.
const Value* lookup(const Dictionary& dictionary, std::string_view key) {
    const auto at = dictionary.find(key);
    return at == dictionary.end() ? nullptr : &at->second;
}

constexpr std::string_view kWrongNumberOfResponses = "** Batch admin action has more responses than requests";

/// The replies of a batch reply, when there is one dictionary for each of `count` members.
const Array* responsesFor(const std::optional<Dictionary>& reply, std::size_t count) {
    const Value* responses = reply ? lookup(*reply, "responsesArray") : nullptr;
    if (!responses || !responses->array() || responses->array()->size() != count) return nullptr;
    for (const auto& entry : *responses->array())
        if (!entry.dictionary()) return nullptr;
    return responses->array();
}

}  // namespace

std::shared_ptr<CVBatchedAdminAction> CVBatchedAdminAction::action() {
    auto batch = std::make_shared<CVBatchedAdminAction>();
    batch->setDescription("No op");
    return batch;
}

bool CVBatchedAdminAction::addAction(const std::shared_ptr<CVAction>& action) {
    auto admin = std::dynamic_pointer_cast<CVAdminAction>(action);
    if (!admin || admin.get() == this || !admin->makeBatch()) return false;
    if (isRunning() || isFinished() || isCancelled()) return false;
    const auto session = admin->session();
    std::lock_guard guard(membersMutex_);
    if (!actions_.empty() && actions_.front()->session() != session) return false;
    actions_.push_back(std::move(admin));
    return true;
}

std::vector<std::shared_ptr<CVAction>> CVBatchedAdminAction::actions() const {
    std::lock_guard guard(membersMutex_);
    return {actions_.begin(), actions_.end()};
}

std::vector<std::shared_ptr<CVAdminAction>> CVBatchedAdminAction::members() const {
    std::lock_guard guard(membersMutex_);
    return actions_;
}

Dictionary CVBatchedAdminAction::batchRequest() const {
    Array requests;
    for (const auto& member : members())
        requests.push_back(
            Dictionary{{"name", member->plugin()}, {"request", member->request().value_or(Dictionary{})}});
    return {{"command", "batchRequest"}, {"requestsArray", std::move(requests)}};
}

void CVBatchedAdminAction::startExecution() {
    const auto all = members();
    if (all.empty()) {
        finish();
        return;
    }
    setRequest(batchRequest());
    setPlugin(std::string(CVServerPluginNameInfo));
    setSession(all.front()->session());
    for (const auto& member : all) enterRunningStateAsMember(*member);
    CVAdminAction::startExecution();
}

void CVBatchedAdminAction::stopExecution() {
    CVAdminAction::stopExecution();
    const auto all = members();
    handOutReplies(all);
    for (const auto& member : all) member->finish();
}

void CVBatchedAdminAction::handOutReplies(const std::vector<std::shared_ptr<CVAdminAction>>& all) {
    if (const auto failure = error()) {
        for (const auto& member : all) member->setError(failure);
        return;
    }
    const auto batchReply = results();
    const Array* responses = responsesFor(batchReply, all.size());
    if (!responses) {
        consoleLog(kWrongNumberOfResponses);
        const auto failure = Error::withDescription(std::string(CVActionErrorDomain), CVActionErrorChildFailed,
                                                    std::string(kWrongNumberOfResponses));
        for (const auto& member : all) member->setError(failure);
        return;
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Dictionary& reply = *(*responses)[i].dictionary();
        if (const Value* errorValue = lookup(reply, "error"); errorValue && !all[i]->error())
            all[i]->setError(CVAdminAction::errorForServerErrorValue(*errorValue, all[i]->plugin(), all[i]->request(),
                                                                     reply, std::nullopt));
        all[i]->setResults(reply);
    }
}

}  // namespace corvane
