#pragma once

#include <CorvaneFoundation/CVActions/CVAction.h>
#include <CorvaneFoundation/CVActions/CVActionProtocols.h>
#include <CorvaneFoundation/Platform/DirectoryQuery.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvane {

/// Runs a prepared directory query and collects the records it finds.
///
/// The query is scheduled on the starting thread's run loop, and its batches arrive there; the action
/// finishes with the call that brings no records or an error, and then holds `results` =
/// {"records" = the records, as DirectoryRecord objects, in the order found}, also after an error.
/// The action owns the query and is its delegate. Thread-safe.
class CORVANE_EXPORT CVODQueryAction : public CVAction, public CVActionLoggingProtocol, public DirectoryQueryDelegate {
public:
    /// A new action for `query`; without one, a console line and no action.
    static std::shared_ptr<CVODQueryAction> actionWithQuery(const std::shared_ptr<DirectoryQuery>& query);
    explicit CVODQueryAction(std::shared_ptr<DirectoryQuery> query);

    bool usesDefaultMultiThreading() const override { return false; }
    std::string className() const override { return "CVODQueryAction"; }

    std::shared_ptr<DirectoryQuery> query() const;
    /// The records found so far.
    DirectoryRecords records() const;

    // CVActionLoggingProtocol
    std::optional<std::string> title() const override { return "OD Query"; }
    std::optional<std::string> responseDescription() const override;

    // DirectoryQueryDelegate
    void query(DirectoryQuery& query, const DirectoryRecords& results, const std::optional<Error>& error) override;

protected:
    void startExecution() override;
    void stopExecution() override;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<DirectoryQuery> query_;
    DirectoryRecords records_;
};

}  // namespace corvane
