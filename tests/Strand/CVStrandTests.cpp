/*
 * Checks how a strand ends: by finish, by cancel, by both at once, alone and in trees of parents
 * and children. The tests register blocks that write to a log, end the strand, wait for the
 * expected number of entries and compare their order. The blocks hold the log by reference, so a
 * test has to see the last entry, or drain the queue, before the log goes out of scope. Where a
 * test claims that nothing more ran, it drains the queue before it looks.
 */
#include <CorvaneFoundation/Strand/CVStrand.h>

#include "Strand/StrandTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

namespace corvane {
namespace {

using testing::EventLog;
using Strings = std::vector<std::string>;

/// A strand whose lists and completion write to a log.
std::shared_ptr<CVStrand> loggedStrand(EventLog& log, const std::string& name = "") {
    // A strand that ends leaves three entries: cancel or finish, then cleanup, then complete.
    // Tests therefore wait for 3 entries with one strand and 6 with two. The name is copied into
    // each block, the log is not.
    auto strand = CVStrand::strand();
    strand->addCancelBlock([&log, name] { log.add(name + "cancel"); });
    strand->addFinishBlock([&log, name] { log.add(name + "finish"); });
    strand->addCleanupBlock([&log, name] { log.add(name + "cleanup"); });
    strand->addCompletionBlock([&log, name] { log.add(name + "complete"); });
    return strand;
}

/// Waits until the strand's queue has run everything queued on it so far.
void drain(const std::shared_ptr<CVStrand>& strand) {
    // The empty block gets its turn after the blocks queued before it, and sync returns once it
    // has run. Blocks queued later are not covered.
    strand->queue()->sync([] {});
}

TEST(CVStrand, FinishingRunsFinishBlocksThenCleanupThenCompletion) {
    EventLog log;
    auto strand = loggedStrand(log);
    strand->startWithBlock([&] {
        log.add("work");
        strand->finish();
    });
    // One entry from the work block and three from the strand's lists.
    ASSERT_TRUE(log.waitFor(4));
    EXPECT_EQ(log.entries(), (Strings{"work", "finish", "cleanup", "complete"}));
}

TEST(CVStrand, OnlyTheFirstEndCountsAndALaterCancelStillWins) {
    {
        EventLog log;
        auto strand = loggedStrand(log);
        strand->cancel();
        strand->cancel();
        strand->finish();
        ASSERT_TRUE(log.waitFor(3));
        // Three entries are already there; the drain gives a second cancel or the late finish the
        // chance to add a fourth, which the comparison would then show.
        drain(strand);
        EXPECT_EQ(log.entries(), (Strings{"cancel", "cleanup", "complete"}));
        EXPECT_FALSE(strand->didFinish());
    }
    {
        // Finished, but a child holds the completion back: a cancel then cancels the child too.
        EventLog log;
        auto parent = loggedStrand(log, "parent.");
        auto child = loggedStrand(log, "child.");
        parent->addChild(child);
        parent->finish();
        drain(parent);
        // The finish has been handled by now, yet not even the finish blocks have run: they wait
        // for the child, and that is what leaves room for a later cancel.
        EXPECT_TRUE(log.entries().empty());
        parent->cancel();
        ASSERT_TRUE(log.waitFor(6));
        // The child's whole ending comes before the parent's first entry, and the parent logs a
        // cancel although finish was asked for first.
        EXPECT_EQ(log.entries(), (Strings{"child.cancel", "child.cleanup", "child.complete", "parent.cancel",
                                          "parent.cleanup", "parent.complete"}));
    }
}

TEST(CVStrand, AParentCompletesOnlyAfterItsChildren) {
    EventLog log;
    auto parent = loggedStrand(log, "parent.");
    auto child = loggedStrand(log, "child.");
    parent->addChild(child);
    drain(parent);
    // The list of children is read on the parent's own queue, here and at the end of the test.
    parent->queue()->sync([&] { EXPECT_EQ(parent->children(), std::vector{child}); });
    parent->finish();
    drain(parent);
    EXPECT_TRUE(log.entries().empty());
    child->finish();
    ASSERT_TRUE(log.waitFor(6));
    EXPECT_EQ(log.entries().back(), "parent.complete");
    // The child's three entries fill places 0 to 2, so place 3 shows that the parent's finish
    // blocks wait for the child as well, not just its completion.
    EXPECT_EQ(log.entries()[3], "parent.finish");
    parent->queue()->sync([&] { EXPECT_TRUE(parent->children().empty()); });
}

TEST(CVStrand, ChildrenOfAnEndedStrandAreCancelledAndNeverListed) {
    // Asked to cancel, not yet acted on; and completed after a finish: neither takes a new child,
    // and a child added to the completed strand does not make it complete again.
    for (bool finished : {false, true}) {
        SCOPED_TRACE(finished ? "finished and completed" : "asked to cancel");
        EventLog log;
        auto parent = loggedStrand(log, "parent.");
        if (finished) {
            parent->finish();
            ASSERT_TRUE(log.waitFor(3));
        } else {
            parent->cancel();
        }
        auto child = loggedStrand(log, "child.");
        parent->addChild(child);
        // Three entries from each strand. Nobody cancels the child here: its ending comes from
        // being added to a parent that has ended.
        ASSERT_TRUE(log.waitFor(6));
        drain(parent);
        parent->queue()->sync([&] { EXPECT_TRUE(parent->children().empty()); });
        const auto entries = log.entries();
        // Entries are counted, not compared as a list, since those of the two strands may mix when
        // the parent's cancel is still under way.
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "child.cancel"), 1);
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "parent.complete"), 1);
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "parent.cleanup"), 1);
    }
}

TEST(CVStrand, BlocksAddedAfterCompletionRunOrAreDroppedByOutcome) {
    struct Case {
        bool cancelled;
        Strings ran;
    };
    for (const Case& c : {Case{true, {"cancel", "cleanup"}}, Case{false, {"finish", "cleanup"}}}) {
        EventLog done;
        auto strand = CVStrand::strand();
        strand->addCompletionBlock([&] { done.add("complete"); });
        c.cancelled ? strand->cancel() : strand->finish();
        // The strand has to be complete before the next blocks are added, or they would join the
        // ordinary lists and not test late adding.
        ASSERT_TRUE(done.waitFor(1));
        EventLog log;
        strand->addCancelBlock([&] { log.add("cancel"); });
        strand->addFinishBlock([&] { log.add("finish"); });
        strand->addCleanupBlock([&] { log.add("cleanup"); });
        // An empty block has to be harmless even in the cancelled case, where a late cancel block
        // is run at once and not dropped.
        strand->addCancelBlock({});
        drain(strand);
        EXPECT_EQ(log.entries(), c.ran);
        strand->addCompletionBlock([&] { done.add("late"); });
        // Late completion blocks run after either outcome, so the count goes from 1 to 2.
        EXPECT_TRUE(done.waitFor(2));
    }
}

TEST(CVStrand, SuspendedCompletionWaitsForItsResume) {
    EventLog log;
    auto strand = loggedStrand(log);
    strand->suspendCompletion();
    strand->finish();
    // Finish and cleanup are not held back by the suspension; only the third entry is missing.
    ASSERT_TRUE(log.waitFor(2));
    drain(strand);
    // The strand already counts as complete while its completion block is held, so didComplete
    // does not mean that the completion blocks have run.
    strand->queue()->sync([&] { EXPECT_TRUE(strand->didComplete()); });
    EXPECT_EQ(log.entries().size(), 2U);
    strand->resumeCompletion();
    ASSERT_TRUE(log.waitFor(3));
    EXPECT_EQ(log.entries().back(), "complete");
}

TEST(CVStrand, RestartRunsTheStoredBlockUntilTheStrandEnds) {
    std::atomic<int> runs{0};
    auto strand = CVStrand::strand();
    strand->restart();  // nothing stored yet
    strand->startWithBlock([&] { ++runs; });
    strand->restart();
    drain(strand);
    // One run comes from startWithBlock and one from the restart after it. The restart before it
    // had no block to run and was not saved up for later.
    EXPECT_EQ(runs, 2);
    bool otherwise = false;
    EventLog completed;
    strand->finishWithCompletionBlock([&] { completed.add(""); });
    // With the finish already asked for, the second block runs in place of the first.
    strand->continueWithBlock([] { ADD_FAILURE() << "ran after the end"; }, [&] { otherwise = true; });
    strand->restart();
    ASSERT_TRUE(completed.waitFor(1));
    // The restart above follows the finish request, this one follows completion. Neither may raise
    // the count from 2.
    strand->restart();
    drain(strand);
    EXPECT_TRUE(otherwise);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(strand->block());
}

int threadCount() {
    std::ifstream status("/proc/self/status");
    // The label is eight characters long, so the rest of the line is white space and the number,
    // and stoi skips the white space: "Threads:", a tab and "12" give 12.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

TEST(CVStrand, TenThousandLiveStrandsShareAFewThreads) {
    constexpr int kStrands = 10'000;
    std::vector<std::shared_ptr<CVStrand>> strands;
    std::vector<std::weak_ptr<CVStrand>> watched;
    std::atomic<int> started{0};
    EventLog done;
    for (int i = 0; i < kStrands; ++i) {
        auto strand = CVStrand::strand();
        strand->startWithBlock([&] { ++started; });
        strand->addCompletionBlock([&] { done.add(""); });
        watched.push_back(strand);
        strands.push_back(std::move(strand));
    }
    for (auto& strand : strands) drain(strand);
    EXPECT_EQ(started, kStrands);
    // Counted while all 10,000 strands are alive and not yet ended; a thread for each would go far
    // past the limit.
    EXPECT_LT(threadCount(), 200);
    for (auto& strand : strands) strand->cancel();
    // The test gives up its references straight after the cancels, so strands with blocks still to
    // run have to be kept alive by something other than their owner.
    strands.clear();
    ASSERT_TRUE(done.waitFor(kStrands));
    // Completion blocks run last; what holds a strand is gone soon after.
    for (auto& weak : watched)
        while (!weak.expired()) std::this_thread::yield();
}

/// What a stressed strand saw, in its own order.
struct Outcome {
    // Each strand gets a record of its own, because a log shared by the whole tree would mix the
    // entries of many strands and hide the order within one.
    std::mutex mutex;
    Strings seen;
    void add(std::string entry) {
        std::lock_guard guard(mutex);
        seen.push_back(std::move(entry));
    }
};

TEST(CVStrand, TreesUnderRacingCancelFinishAndNewChildrenRunEachListOnceInOrder) {
    constexpr int kTrees = 60;
    constexpr int kChildren = 12;
    struct Node {
        // Weak, so that the list of nodes does not keep strands alive and the last loop can see
        // them go.
        std::weak_ptr<CVStrand> strand;
        std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    };
    std::vector<Node> nodes;
    std::mutex nodesMutex;
    EventLog completed;
    auto make = [&] {
        auto strand = CVStrand::strand();
        Node node;
        node.strand = strand;
        auto outcome = node.outcome;
        strand->addCancelBlock([outcome] { outcome->add("cancel"); });
        strand->addFinishBlock([outcome] { outcome->add("finish"); });
        strand->addCleanupBlock([outcome] { outcome->add("cleanup"); });
        strand->addCompletionBlock([outcome, &completed] {
            // The record is written before the shared count, so once the count is reached every
            // record already has its last entry.
            outcome->add("complete");
            completed.add("");
        });
        std::lock_guard guard(nodesMutex);
        nodes.push_back(node);
        return strand;
    };
    for (int tree = 0; tree < kTrees; ++tree) {
        auto root = make();
        std::vector<std::thread> racers;
        for (int r = 0; r < 3; ++r)
            racers.emplace_back([&, r, seed = tree * 7 + r] {
                // The seed depends on tree and racer alone (tree 2, racer 1 gives 15), so the
                // choices repeat from run to run and only the thread timing differs.
                std::minstd_rand random(static_cast<unsigned>(seed));
                for (int i = 0; i < kChildren; ++i) {
                    auto child = make();
                    root->addChild(child);
                    auto grandchild = make();
                    child->addChild(grandchild);
                    if (random() % 2) {
                        grandchild->finish();
                    } else {
                        grandchild->cancel();
                    }
                    if (random() % 3 == 0) child->cancel();
                    // Called even after a cancel, which then wins. Every child is sure to end this
                    // way, and without that the root could not complete.
                    child->finish();
                }
                // The other racers may still be adding children at this point; those that come too
                // late are cancelled. This call also makes sure that each root ends, as racer 1
                // cancels only on some seeds.
                if (r == 0) root->finish();
                if (r == 1 && random() % 2) root->cancel();
            });
        for (auto& racer : racers) racer.join();
    }
    // Each tree has a root and 3 x 12 x 2 descendants, 73 nodes, so 60 trees make 4,380. The
    // racers have been joined, so the list is read without its lock.
    ASSERT_TRUE(completed.waitFor(nodes.size()));
    for (auto& node : nodes) {
        std::lock_guard guard(node.outcome->mutex);
        const Strings& seen = node.outcome->seen;
        // A list that ran twice, or both a cancel and a finish, would give more than three
        // entries.
        ASSERT_EQ(seen.size(), 3U);
        EXPECT_TRUE(seen[0] == "cancel" || seen[0] == "finish");
        EXPECT_EQ(seen[1], "cleanup");
        EXPECT_EQ(seen[2], "complete");
    }
    for (auto& node : nodes)
        while (!node.strand.expired()) std::this_thread::yield();
}

}  // namespace
}  // namespace corvane
