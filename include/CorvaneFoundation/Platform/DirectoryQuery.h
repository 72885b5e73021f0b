#pragma once

#include <CorvaneFoundation/Platform/DirectoryRecord.h>
#include <CorvaneFoundation/Platform/DirectorySession.h>
#include <CorvaneFoundation/Platform/DirectoryTypes.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/RunLoop.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

/// How a query compares an attribute's values with its value. `any` matches every record.
enum class DirectoryMatch { any, equalTo, beginsWith, contains, endsWith };

/// What a query looks for. Texts are compared exactly, case included.
struct DirectoryQuerySpec {
    /// kODRecordTypeUsers and/or kODRecordTypeGroups, searched in this order.
    DirectoryAttributeList recordTypes;
    std::string attribute{kODAttributeTypeRecordName};
    DirectoryMatch match = DirectoryMatch::any;
    std::string value;
    /// Attributes each record comes with besides its type and name.
    DirectoryAttributeList returnAttributes;
    /// 0: no limit.
    std::size_t maximumResults = 0;
    /// Records delivered in one call at most; at least 1.
    std::size_t batchSize = 100;
};

class DirectoryQuery;

/// Hears a scheduled query's results, on the run loop it is scheduled on.
class DirectoryQueryDelegate {
public:
    virtual ~DirectoryQueryDelegate() = default;
    /// Called once or more: records arrive in batches of at least one, and the last call has no
    /// records, or an error (after which nothing more comes).
    virtual void query(DirectoryQuery& query, const DirectoryRecords& results, const std::optional<Error>& error) = 0;
};

/// A search of a session's directory whose results reach a delegate on a run loop.
///
/// Scheduling starts the search on a thread of its own, once. Removing the query from its loop (in all
/// the modes it was scheduled for), or destroying it, abandons the search, and no further call reaches
/// the delegate. The delegate is not owned. Every member may be called from any thread.
class CORVANE_EXPORT DirectoryQuery : public std::enable_shared_from_this<DirectoryQuery> {
public:
    /// Fails with DirectoryErrorInvalidArgument when `spec` names no record type or an unknown one.
    static Result<std::shared_ptr<DirectoryQuery>> make(std::shared_ptr<DirectorySession> session,
                                                        DirectoryQuerySpec spec);
    ~DirectoryQuery();
    DirectoryQuery(const DirectoryQuery&) = delete;
    DirectoryQuery& operator=(const DirectoryQuery&) = delete;

    const DirectoryQuerySpec& spec() const { return spec_; }
    void setDelegate(std::weak_ptr<DirectoryQueryDelegate> delegate);

    /// Delivers to `loop` while it runs in one of `modes`; starts the search the first time. A query
    /// delivers to one loop: scheduling it on another while it is scheduled changes nothing.
    void scheduleInRunLoop(RunLoop& loop, const RunLoopModes& modes);
    /// Stops delivery in `modes`; with none left, the query is off its loop for good.
    void removeFromRunLoop(RunLoop& loop, const RunLoopModes& modes);

    /// Runs the search on the calling thread and answers every record, or the first error.
    Result<DirectoryRecords> results() const;

    struct State;

private:
    DirectoryQuery(std::shared_ptr<DirectorySession> session, DirectoryQuerySpec spec);

    std::shared_ptr<DirectorySession> session_;
    DirectoryQuerySpec spec_;
    std::shared_ptr<State> state_;
};

}  // namespace corvane
