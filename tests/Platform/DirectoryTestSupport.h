/*
 * Helpers that turn an asynchronous directory query into a blocking call for tests. A collector
 * acts as the query's delegate and stores what arrives, while the current thread's run loop is
 * driven until the collector sees the end. A further helper reads text out of a record's
 * attributes.
 */
#pragma once

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/DirectoryQuery.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace corvane::testing {

/// Hears a query's calls, in order.
class QueryCollector final : public DirectoryQueryDelegate {
public:
    struct Call {
        DirectoryRecords records;
        std::optional<Error> error;
    };
    std::vector<Call> calls;

    // The arguments are references, so they are stored by value for inspection after the callback
    // returns.
    void query(DirectoryQuery&, const DirectoryRecords& results, const std::optional<Error>& error) override {
        calls.push_back({results, error});
    }
    // A query ends with a call that has no records or carries an error. Before the first call this
    // is false.
    bool ended() const { return !calls.empty() && (calls.back().records.empty() || calls.back().error); }
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const Call& call : calls) {
            for (const auto& record : call.records) all.push_back(record->recordName());
        }
        return all;
    }
};

/// Runs `spec` on this thread's loop until its last call, and answers the calls.
inline std::shared_ptr<QueryCollector> runQuery(std::shared_ptr<DirectorySession> session, DirectoryQuerySpec spec) {
    auto collector = std::make_shared<QueryCollector>();
    auto query = DirectoryQuery::make(std::move(session), std::move(spec));
    // ASSERT macros need a void function, so the failure is recorded here and a collector without
    // calls is returned.
    EXPECT_TRUE(query.has_value());
    if (!query) return collector;
    (*query)->setDelegate(collector);
    (*query)->scheduleInRunLoop(RunLoop::current(), {std::string(kDefaultRunLoopMode)});
    // The limit of 30 seconds keeps a query that does not finish from hanging the test run.
    // Whatever arrived by then is still returned.
    const bool ended = RunLoop::current().runUntil([&] { return collector->ended(); }, kDefaultRunLoopMode,
                                                   currentClock().now() + std::chrono::seconds(30));
    EXPECT_TRUE(ended) << "the query did not end";
    return collector;
}

/// The first value of an attribute as text, or empty.
inline std::string firstText(const Dictionary& attributes, std::string_view name) {
    // A missing attribute, a value that is not an array, an empty array and a first element that
    // is not text all give an empty string, so callers cannot tell these apart.
    auto found = attributes.find(name);
    if (found == attributes.end() || !found->second.array() || found->second.array()->empty()) return {};
    const std::string* text = found->second.array()->front().string();
    return text ? *text : std::string();
}

}  // namespace corvane::testing
