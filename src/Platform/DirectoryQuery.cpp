/*
 * Searches a directory for matching records, either on a thread of its own with delivery in
 * batches to a delegate, or at once on the caller's thread through results. Scheduling on a run
 * loop starts the thread, where runSearch gathers records and post queues each batch on the loop;
 * deliver then calls the delegate there. The thread and the queued calls hold the shared State and
 * not the query, so the query may be destroyed while they are under way. `detached` is the stop
 * signal between them and is never cleared.
 */
#include <CorvaneFoundation/Platform/DirectoryQuery.h>
#include <CorvaneFoundation/Platform/Thread.h>

#include "Platform/DirectorySource.h"

#include <algorithm>
#include <mutex>

namespace corvane {

/// What the search thread and the deliveries share with the query. Guarded by `mutex`.
struct DirectoryQuery::State {
    std::mutex mutex;
    // Weak, because the query owns this state: a strong pointer back would keep both alive for
    // ever.
    std::weak_ptr<DirectoryQuery> query;
    std::weak_ptr<DirectoryQueryDelegate> delegate;
    std::weak_ptr<RunLoop> loop;
    RunLoopModes modes;
    bool started = false;
    /// Off its loop for good, or destroyed: nothing more is searched or delivered.
    bool detached = false;
};

namespace {

using State = DirectoryQuery::State;

// Compares bytes, so case counts. An empty `value` matches every text except under equalTo, where
// the text must be empty too.
bool textMatches(std::string_view text, const DirectoryQuerySpec& spec) {
    switch (spec.match) {
        case DirectoryMatch::any:
            return true;
        case DirectoryMatch::equalTo:
            return text == spec.value;
        case DirectoryMatch::beginsWith:
            return text.starts_with(spec.value);
        case DirectoryMatch::contains:
            return text.find(spec.value) != std::string_view::npos;
        case DirectoryMatch::endsWith:
            return text.ends_with(spec.value);
    }
    return false;
}

bool isDetached(State& state) {
    std::lock_guard guard(state.mutex);
    return state.detached;
}

void deliver(const std::shared_ptr<State>& state, const DirectoryRecords& records, const std::optional<Error>& error) {
    // Declared outside the locked block: if the last reference to the query goes here, its
    // destructor takes the same mutex.
    std::shared_ptr<DirectoryQuery> query;
    std::shared_ptr<DirectoryQueryDelegate> delegate;
    {
        std::lock_guard guard(state->mutex);
        // Checked again because the query may have been detached after the batch was queued.
        if (state->detached) return;
        query = state->query.lock();
        delegate = state->delegate.lock();
    }
    // Called without the lock, so that the delegate may call setDelegate or removeFromRunLoop; the
    // mutex is not recursive. The two strong pointers keep both objects alive during the call.
    if (query && delegate) delegate->query(*query, records, error);
}

/// Queues one call of the delegate on the query's loop; false once there is no one to tell.
bool post(const std::shared_ptr<State>& state, DirectoryRecords records, std::optional<Error> error) {
    std::shared_ptr<RunLoop> loop;
    RunLoopModes modes;
    {
        std::lock_guard guard(state->mutex);
        if (state->detached) return false;
        loop = state->loop.lock();
        modes = state->modes;
    }
    if (!loop) return false;
    return loop->perform(
        [state, records = std::move(records), error = std::move(error)] { deliver(state, records, error); },
        std::move(modes));
}

/// Runs the search of every record type, handing each found record to `take` until it answers false.
Result<void> searchAll(const std::shared_ptr<DirectorySource>& source, const DirectoryQuerySpec& spec,
                       const std::function<bool(std::shared_ptr<const DirectoryRecord>)>& take) {
    // Counts across all record types, so the maximum holds for the whole query and not for each
    // type.
    std::size_t count = 0;
    bool more = true;
    for (const std::string& type : spec.recordTypes) {
        auto searched = source->search(type, spec, [&](FoundRecord found) {
            more = take(std::make_shared<const DirectoryRecord>(
                source, std::move(found.recordType), std::move(found.recordName), std::move(found.attributes)));
            // Zero means no limit. With a maximum of 5 the fifth record is still handed on, and
            // then the search stops. `more` outlives the callback to end the loop over the types
            // as well.
            if (spec.maximumResults != 0 && ++count >= spec.maximumResults) more = false;
            return more;
        });
        if (!searched) return searched;
        if (!more) break;
    }
    return {};
}

void runSearch(const std::shared_ptr<State>& state, const std::shared_ptr<DirectorySource>& source,
               const DirectoryQuerySpec& spec) {
    DirectoryRecords batch;
    auto searched = searchAll(source, spec, [&](std::shared_ptr<const DirectoryRecord> record) {
        batch.push_back(std::move(record));
        // With a batch size of 2, five records go out as 2, 2 and, after the search, 1. The
        // exchange leaves `batch` empty for the next records.
        if (batch.size() >= spec.batchSize && !post(state, std::exchange(batch, {}), std::nullopt)) return false;
        return !isDetached(*state);
    });
    if (!batch.empty() && !post(state, std::move(batch), std::nullopt)) return;
    // The last call carries no records, and an error if the search failed; it tells the delegate
    // that the query is over. Records found before a failure have been posted ahead of it.
    post(state, {}, searched ? std::nullopt : std::optional<Error>(searched.error()));
}

}  // namespace

// A missing value matches just under `any`. An array matches when one of its strings does; its
// other elements are ignored.
bool directoryValueMatches(const Value* values, const DirectoryQuerySpec& spec) {
    if (spec.match == DirectoryMatch::any) return true;
    if (!values) return false;
    if (const std::string* text = values->string()) return textMatches(*text, spec);
    const Array* array = values->array();
    return array && std::any_of(array->begin(), array->end(), [&](const Value& value) {
               return value.string() && textMatches(*value.string(), spec);
           });
}

Result<std::shared_ptr<DirectoryQuery>> DirectoryQuery::make(std::shared_ptr<DirectorySession> session,
                                                             DirectoryQuerySpec spec) {
    if (!session) return fail(directoryError(DirectoryErrorInvalidArgument, "A query needs a session"));
    if (spec.recordTypes.empty()) return fail(directoryError(DirectoryErrorInvalidArgument, "No record type"));
    for (const std::string& type : spec.recordTypes) {
        if (!isKnownRecordType(type))
            return fail(directoryError(DirectoryErrorInvalidArgument, "Unknown record type " + type));
    }
    spec.batchSize = std::max<std::size_t>(spec.batchSize, 1);
    std::shared_ptr<DirectoryQuery> query(new DirectoryQuery(std::move(session), std::move(spec)));
    // The weak pointer to itself can be set only once a shared_ptr owns the query, hence not in
    // the constructor.
    query->state_->query = query;
    return query;
}

DirectoryQuery::DirectoryQuery(std::shared_ptr<DirectorySession> session, DirectoryQuerySpec spec)
    : session_(std::move(session)), spec_(std::move(spec)), state_(std::make_shared<State>()) {}

DirectoryQuery::~DirectoryQuery() {
    std::lock_guard guard(state_->mutex);
    // The search thread sees this at its next record and stops; batches already queued are dropped
    // by deliver.
    state_->detached = true;
}

void DirectoryQuery::setDelegate(std::weak_ptr<DirectoryQueryDelegate> delegate) {
    std::lock_guard guard(state_->mutex);
    state_->delegate = std::move(delegate);
}

void DirectoryQuery::scheduleInRunLoop(RunLoop& loop, const RunLoopModes& modes) {
    {
        std::lock_guard guard(state_->mutex);
        if (state_->detached) return;
        const auto current = state_->loop.lock();
        // A query belongs to one loop at a time: a call with another is ignored while the first
        // still lives.
        if (current && current.get() != &loop) return;
        state_->loop = loop.shared_from_this();
        for (const std::string& mode : modes) {
            if (std::find(state_->modes.begin(), state_->modes.end(), mode) == state_->modes.end())
                state_->modes.push_back(mode);
        }
        // Later calls may add modes, but the search starts once.
        if (state_->started) return;
        state_->started = true;
    }
    // Copies are captured instead of `this`, since the thread may outlive the query. The lock is
    // released by now, as post takes it too.
    auto thread =
        Thread::detach([state = state_, source = session_->source(), spec = spec_] { runSearch(state, source, spec); },
                       "directory query");
    // A thread that could not start is reported the same way as a failed search, through the final
    // call.
    if (!thread) post(state_, {}, thread.error());
}

void DirectoryQuery::removeFromRunLoop(RunLoop& loop, const RunLoopModes& modes) {
    std::lock_guard guard(state_->mutex);
    if (state_->loop.lock().get() != &loop) return;
    std::erase_if(state_->modes,
                  [&](const std::string& mode) { return std::find(modes.begin(), modes.end(), mode) != modes.end(); });
    // Removing the last mode ends the query for good; scheduling it again has no effect.
    if (state_->modes.empty()) state_->detached = true;
}

// Searches anew on each call and blocks until done, independent of the loop and of `detached`. The
// maximum applies, the batch size does not, and a failure discards the records found so far.
Result<DirectoryRecords> DirectoryQuery::results() const {
    DirectoryRecords records;
    auto searched = searchAll(session_->source(), spec_, [&](std::shared_ptr<const DirectoryRecord> record) {
        records.push_back(std::move(record));
        return true;
    });
    if (!searched) return fail(searched.error());
    return records;
}

}  // namespace corvane
