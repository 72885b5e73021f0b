#include <CorvaneFoundation/CVActions/CVODQueryAction.h>
#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Format.h>

namespace corvane {
namespace {

/// The modes the starting thread runs its loop in: threadedStartExecution and runSynchronously run
/// the default mode.
const RunLoopModes& commonModes() {
    static const auto* const modes = new RunLoopModes{std::string(kDefaultRunLoopMode)};
    return *modes;
}

constexpr std::string_view kNoQuery = "Cannot start OD query action because the query is nil";

}  // namespace

std::shared_ptr<CVODQueryAction> CVODQueryAction::actionWithQuery(const std::shared_ptr<DirectoryQuery>& query) {
    if (!query) {
        consoleLog(kNoQuery);
        return nullptr;
    }
    auto action = std::make_shared<CVODQueryAction>(query);
    query->setDelegate(std::weak_ptr<DirectoryQueryDelegate>(action));
    return action;
}

CVODQueryAction::CVODQueryAction(std::shared_ptr<DirectoryQuery> query) : query_(std::move(query)) {}

std::shared_ptr<DirectoryQuery> CVODQueryAction::query() const {
    std::lock_guard guard(mutex_);
    return query_;
}

DirectoryRecords CVODQueryAction::records() const {
    std::lock_guard guard(mutex_);
    return records_;
}

std::optional<std::string> CVODQueryAction::responseDescription() const {
    return format("Found %ld records", records().size());
}

void CVODQueryAction::startExecution() {
    auto query = this->query();
    if (!query) {
        consoleLog(kNoQuery);
        finish();
        return;
    }
    query->setDelegate(
        std::weak_ptr<DirectoryQueryDelegate>(std::static_pointer_cast<CVODQueryAction>(shared_from_this())));
    query->scheduleInRunLoop(RunLoop::current(), commonModes());
}

void CVODQueryAction::query(DirectoryQuery& query, const DirectoryRecords& results, const std::optional<Error>& error) {
    if (!results.empty() && !error) {
        std::lock_guard guard(mutex_);
        records_.insert(records_.end(), results.begin(), results.end());
        return;
    }
    if (error) {
        setError(error);
        writeErrorToConsole();
    }
    query.setDelegate({});
    setPercentComplete(100);
    finish();
}

void CVODQueryAction::stopExecution() {
    Array found;
    for (const auto& record : records()) found.emplace_back(std::shared_ptr<const CodedObject>(record));
    setResults(Dictionary{{"records", std::move(found)}});
    if (auto query = this->query()) query->removeFromRunLoop(RunLoop::current(), commonModes());
}

}  // namespace corvane
