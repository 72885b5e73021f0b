#include <CorvaneFoundation/CVActions/CVActionPool.h>

#include <CorvaneFoundation/CVActions/CVActionChildFailure.h>
#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Format.h>

#include <algorithm>

namespace corvane {

std::shared_ptr<CVActionPool> CVActionPool::pool() {
    return std::make_shared<CVActionPool>();
}

std::shared_ptr<CVActionPool> CVActionPool::poolWithActions(const std::vector<std::shared_ptr<CVAction>>& actions) {
    auto pool = CVActionPool::pool();
    for (const auto& action : actions) pool->addAction(action);
    return pool;
}

std::optional<std::string> CVActionPool::uniformDescriptionForActions(
    const std::vector<std::shared_ptr<CVAction>>& actions) {
    std::optional<std::string> shared;
    for (const auto& action : actions) {
        auto text = action->description();
        if (!text || (shared && *shared != *text)) return std::nullopt;
        shared = std::move(text);
    }
    return shared;
}

// ---- Members

void CVActionPool::addAction(const std::shared_ptr<CVAction>& action) {
    if (!action) return;
    if (action.get() == this)
        throw Exception(std::string(kInvalidArgumentException), "Cannot add an action pool to itself");
    auto text = action->description();
    std::lock_guard guard(mutex_);
    if (!members_.insert(action.get()).second) return;
    pool_.push_back(action);
    if (text)
        ++descriptions_[*text];
    else
        ++undescribed_;
}

std::vector<std::shared_ptr<CVAction>> CVActionPool::actions() const {
    std::lock_guard guard(mutex_);
    return pool_;
}

std::vector<CVActionPool::Batch> CVActionPool::regroup() const {
    std::vector<Batch> items, batches;
    for (const auto& member : actions()) {
        const auto joined =
            std::find_if(batches.begin(), batches.end(), [&](Batch& b) { return b.batch->addActionToBatch(member); });
        if (joined != batches.end()) {
            joined->members.push_back(member);
        } else if (auto batch = member->makeBatch(); batch && batch->addActionToBatch(member)) {
            batches.push_back({std::move(batch), {member}});
        } else {
            items.push_back({member, {member}});
        }
    }
    for (auto& batch : batches) {
        if (batch.members.size() == 1)
            items.push_back({batch.members.front(), batch.members});  // a batch of one is no batch
        else
            items.push_back(std::move(batch));
    }
    return items;
}

std::vector<std::shared_ptr<CVAction>> CVActionPool::batchedActions() const {
    std::vector<std::shared_ptr<CVAction>> started;
    for (auto& item : regroup()) started.push_back(std::move(item.batch));
    return started;
}

// ---- Running

void CVActionPool::startExecution() {
    auto items = regroup();
    {
        std::lock_guard guard(mutex_);
        errorActions_.clear();
        outstanding_.clear();
        progress_.clear();
        progressSum_ = 0;
        for (const auto& member : pool_) {
            const double percent = member->percentComplete();
            progress_[member.get()] = percent;
            progressSum_ += percent;
        }
        for (const auto& item : items) outstanding_[item.batch.get()] = item.members;
    }
    if (items.empty()) {
        finish();
        return;
    }
    for (const auto& item : items) {
        addObserversToAction(item.batch);
        item.batch->start();
    }
}

void CVActionPool::observedActionChanged(CVAction& action, std::string_view key) {
    bool isItem;
    {
        std::lock_guard guard(mutex_);
        isItem = outstanding_.count(&action) != 0;
    }
    if (!isItem) {
        CVAction::observedActionChanged(action, key);
    } else if (key == "percentComplete") {
        itemProgressed(action);
    } else if (key == "running" && !action.isRunning()) {
        itemStopped(action);
    }
}

namespace {

/// Brings the members' progress in `known` up to date; answers the mean over `count` members.
double updateProgress(const std::vector<std::shared_ptr<CVAction>>& members,
                      std::unordered_map<const CVAction*, double>& known, double& sum, std::size_t count) {
    for (const auto& member : members) {
        const double percent = member->percentComplete();
        double& last = known[member.get()];
        sum += percent - last;
        last = percent;
    }
    return count == 0 ? 0 : std::clamp(sum / static_cast<double>(count), 0.0, 100.0);
}

}  // namespace

void CVActionPool::itemProgressed(const CVAction& item) {
    double mean;
    {
        std::lock_guard guard(mutex_);
        const auto at = outstanding_.find(&item);
        if (at == outstanding_.end()) return;
        mean = updateProgress(at->second, progress_, progressSum_, pool_.size());
    }
    setPercentComplete(mean);
}

void CVActionPool::itemStopped(CVAction& item) {
    bool succeeded = false;
    double mean;
    bool last;
    {
        std::lock_guard guard(mutex_);
        const auto at = outstanding_.find(&item);
        if (at == outstanding_.end()) return;  // each item stops once for each run
        mean = updateProgress(at->second, progress_, progressSum_, pool_.size());
        // A batch stands for its members: each of them failed or succeeded on its own.
        const bool isBatch = at->second.size() != 1 || at->second.front().get() != &item;
        if (!isBatch) {
            if (item.error())
                errorActions_.push_back(item.shared_from_this());
            else
                succeeded = true;
        } else {
            for (const auto& member : at->second) {
                if (member->error())
                    errorActions_.push_back(member);
                else
                    succeeded = true;
            }
        }
        outstanding_.erase(at);
        last = outstanding_.empty();
    }
    removeObserversFromAction(item);
    if (succeeded) setNeedsRecovery(true);
    setPercentComplete(mean);
    if (last) finish();
}

void CVActionPool::cancel() {
    CVAction::cancel();  // first, so that a member that ends at once finds the pool cancelled
    for (const auto& member : actions()) member->cancel();
}

void CVActionPool::prepareOutcome() {
    assembleError();
    assembleRecoveryAction();
}

void CVActionPool::assembleError() {
    std::vector<std::shared_ptr<CVAction>> failed;
    {
        std::lock_guard guard(mutex_);
        failed = errorActions_;
    }
    if (!failed.empty()) setError(childFailureError(std::move(failed)));
}

void CVActionPool::assembleRecoveryAction() {
    if (recoveryAction()) return;
    auto recovery = CVActionPool::pool();
    for (const auto& member : actions())
        if (member->needsRecovery()) recovery->addAction(member->recoveryAction());
    const auto steps = recovery->actions();
    if (steps.empty()) return;
    recovery->setDescription(uniformDescriptionForActions(steps));
    setRecoveryAction(std::move(recovery));
}

// ---- Describing

std::optional<std::string> CVActionPool::description() const {
    if (auto own = CVAction::description()) return own;
    std::lock_guard guard(mutex_);
    if (undescribed_ != 0 || descriptions_.size() != 1 || descriptions_.begin()->first.empty()) return std::nullopt;
    return descriptions_.begin()->first;
}

bool CVActionPool::isRecoverable() const {
    if (const auto explicitly = explicitRecoverable()) return *explicitly;
    std::lock_guard guard(mutex_);
    return childrenAreRecoverable_;
}

void CVActionPool::updateRecoverability() {
    const auto members = actions();
    const bool all = std::all_of(members.begin(), members.end(), [](const auto& m) { return m->isRecoverable(); });
    std::lock_guard guard(mutex_);
    childrenAreRecoverable_ = all;
}

std::optional<std::string> CVActionPool::title() const {
    std::size_t count;
    {
        std::lock_guard guard(mutex_);
        count = pool_.size();
    }
    return format(CVFoundationLocalizedString("%ld concurrent actions", "Title of a pool of actions"),
                  static_cast<long>(count));
}

void CVActionPool::appendTraceStringWithIndententation(int indentation, std::string& out) const {
    CVAction::appendTraceStringWithIndententation(indentation, out);
    for (const auto& member : actions()) {
        out += "\n (\u2022)";
        member->appendTraceStringWithIndententation(indentation + 1, out);
    }
}

// ---- Copying

std::shared_ptr<CVAction> CVActionPool::copy() const {
    auto copy = std::make_shared<CVActionPool>();
    copyStateInto(*copy);
    return copy;
}

void CVActionPool::copyStateInto(CVAction& copy) const {
    CVAction::copyStateInto(copy);
    auto& pool = static_cast<CVActionPool&>(copy);
    std::scoped_lock guard(mutex_, pool.mutex_);
    pool.pool_ = pool_;
    pool.members_ = members_;
    pool.descriptions_ = descriptions_;
    pool.undescribed_ = undescribed_;
    pool.childrenAreRecoverable_ = childrenAreRecoverable_;
    pool.errorActions_ = errorActions_;
}

}  // namespace corvane
