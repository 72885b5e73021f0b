#include <CorvaneFoundation/Admin/Actions/CVMergedAdminAction.h>

#include <CorvaneFoundation/Admin/Actions/CVActionPoolAdminAdditions.h>
#include <CorvaneFoundation/Platform/Console.h>

#include <algorithm>

namespace corvane {
namespace {

/// The value under `key`, or null.
const Value* lookup(const Dictionary& dictionary, std::string_view key) {
    const auto at = dictionary.find(key);
    return at == dictionary.end() ? nullptr : &at->second;
}

/// Values are compared by kind, and all numbers (booleans, integers, reals) are one kind.
bool sameKind(const Value& a, const Value& b) {
    return a.kind() == b.kind() || (a.isNumber() && b.isNumber());
}

const Dictionary* responseOf(const CVAction& member, std::optional<Dictionary>& holder) {
    holder = member.results();
    const Value* response = holder ? lookup(*holder, "response") : nullptr;
    return response ? response->dictionary() : nullptr;
}

}  // namespace

CVMergedAdminAction::CVMergedAdminAction(std::optional<Dictionary> request, std::string plugin,
                                         std::vector<std::shared_ptr<CVAdminSession>> sessions)
    : CVAdminAction(std::move(request), std::move(plugin)), sessions_(std::move(sessions)) {}

std::vector<std::shared_ptr<CVAdminSession>> CVMergedAdminAction::sessions() const {
    std::lock_guard guard(mergedMutex_);
    return sessions_;
}

void CVMergedAdminAction::setSessions(std::vector<std::shared_ptr<CVAdminSession>> sessions) {
    std::lock_guard guard(mergedMutex_);
    sessions_ = std::move(sessions);
}

std::vector<std::string> CVMergedAdminAction::keysToIgnore() const {
    std::lock_guard guard(mergedMutex_);
    return keysToIgnore_;
}

void CVMergedAdminAction::setKeysToIgnore(std::vector<std::string> keys) {
    std::lock_guard guard(mergedMutex_);
    keysToIgnore_ = std::move(keys);
}

bool CVMergedAdminAction::isAtomic() const {
    std::lock_guard guard(mergedMutex_);
    return sessions_.size() == 1;
}

// ---- Running

void CVMergedAdminAction::startExecution() {
    std::vector<std::shared_ptr<CVAdminSession>> all;
    {
        std::lock_guard guard(mergedMutex_);
        if (actionPool_) return;
        all = sessions_;
    }
    if (all.empty()) {
        finish();
        return;
    }
    const auto payload = request();
    if (!payload) consoleLog("Attempting to send a merged admin action with no payload");
    CVAdminAction templateAction(payload, plugin());
    templateAction.setDescription(description());
    auto pool = poolWithAdminAction(templateAction, all);
    {
        std::lock_guard guard(mergedMutex_);
        actionPool_ = pool;
    }
    addObserversToAction(pool);
    pool->start();
}

void CVMergedAdminAction::observedActionChanged(CVAction& action, std::string_view key) {
    std::shared_ptr<CVActionPool> pool;
    {
        std::lock_guard guard(mergedMutex_);
        pool = actionPool_;
    }
    if (!pool || &action != pool.get()) {
        CVAdminAction::observedActionChanged(action, key);
        return;
    }
    if (key == "percentComplete") {
        setPercentComplete(pool->percentComplete());
    } else if (key == "running" && !pool->isRunning()) {
        removeObserversFromAction(*pool);
        if (const auto failure = pool->error())
            setError(failure);
        else
            mergeResponses();
        finish();
    }
}

void CVMergedAdminAction::cancel() {
    std::shared_ptr<CVActionPool> pool;
    {
        std::lock_guard guard(mergedMutex_);
        pool = actionPool_;
    }
    CVAction::cancel();
    if (pool) pool->cancel();
}

void CVMergedAdminAction::stopExecution() {
    CVAdminAction::stopExecution();
    std::shared_ptr<CVActionPool> released;
    std::lock_guard guard(mergedMutex_);
    released = std::move(actionPool_);
}

// ---- Merging

void CVMergedAdminAction::mergeResponses() {
    std::shared_ptr<CVActionPool> pool;
    {
        std::lock_guard guard(mergedMutex_);
        pool = actionPool_;
    }
    const auto members = pool ? pool->actions() : std::vector<std::shared_ptr<CVAction>>{};
    std::optional<Dictionary> holder;
    const Dictionary* first = members.empty() ? nullptr : responseOf(*members.front(), holder);
    if (!first) {
        setResults(std::nullopt);
        return;
    }
    Dictionary merged = *first;
    for (const auto& member : members) {
        const auto* admin = dynamic_cast<const CVAdminAction*>(member.get());
        const Dictionary* response = responseOf(*member, holder);
        const auto session = admin ? admin->session() : nullptr;
        (void)mergeDictionary(response ? *response : Dictionary{}, merged, session.get());
    }
    Array servers;
    for (const auto& session : sessions()) servers.emplace_back(session ? session->serverAddress() : std::string());
    setResults(Dictionary{{"response", std::move(merged)}, {"CVAdminSessions", std::move(servers)}});
}

bool CVMergedAdminAction::mergeDictionary(const Dictionary& source, Dictionary& destination,
                                          const CVAdminSession* sourceSession) const {
    const auto ignored = keysToIgnore();
    bool same = true;
    for (const auto& [key, value] : source) {
        if (std::find(ignored.begin(), ignored.end(), key) != ignored.end()) continue;
        const auto at = destination.find(key);
        if (at == destination.end()) {
            destination.emplace(key, value);
            continue;
        }
        Value& kept = at->second;
        if (!sameKind(kept, value)) {
            same = false;
        } else if (value.array()) {
            same = mergeArray(*value.array(), *kept.array(), sourceSession) && same;
        } else if (value.dictionary()) {
            same = mergeDictionary(*value.dictionary(), *kept.dictionary(), sourceSession) && same;
        } else if (!(kept == value)) {
            same = false;
        }
    }
    if (source.size() != destination.size()) {
        std::string missing;
        for (const auto& [key, value] : destination) {
            if (source.count(key)) continue;
            if (!missing.empty()) missing += ",";
            missing += key;
        }
        consoleLogFormat("Response from %@ is missing objects for keys: %@",
                         sourceSession ? sourceSession->serverAddress() : std::string(), missing);
        same = false;
    }
    return same;
}

bool CVMergedAdminAction::mergeArray(const Array& source, Array& destination,
                                     const CVAdminSession* sourceSession) const {
    const auto ignored = keysToIgnore();
    bool same = true;
    std::size_t matches = 0;
    for (const auto& element : source) {
        const auto partner = std::find_if(destination.begin(), destination.end(), [&](const Value& candidate) {
            if (!sameKind(candidate, element)) return false;
            if (element.dictionary())
                return isSimilarToDictionary(*candidate.dictionary(), *element.dictionary(), ignored);
            return candidate == element;
        });
        if (partner == destination.end()) {
            destination.push_back(element);
        } else if (element.dictionary()) {
            same = mergeDictionary(*element.dictionary(), *partner->dictionary(), sourceSession) && same;
        }
        ++matches;
    }
    return matches == destination.size() && same;
}

// ---- Copying

std::shared_ptr<CVAction> CVMergedAdminAction::copy() const {
    auto copy = std::make_shared<CVMergedAdminAction>();
    copyStateInto(*copy);
    return copy;
}

void CVMergedAdminAction::copyStateInto(CVAction& copy) const {
    CVAdminAction::copyStateInto(copy);
    auto& merged = static_cast<CVMergedAdminAction&>(copy);
    std::scoped_lock guard(mergedMutex_, merged.mergedMutex_);
    merged.sessions_ = sessions_;
    merged.keysToIgnore_ = keysToIgnore_;
}

}  // namespace corvane
