/*
 * Checks how many entrants a bouncer lets in at once, in what order, and how long it lives. An
 * admitted entrant counts as inside until the test calls leave, so the tests decide when each
 * place is handed on: they enter several, wait for a start in the log, then leave. An empty block
 * run on the sync queue lets earlier work there finish before the starts are counted.
 */
#include <CorvaneFoundation/Strand/CVStrandBouncer.h>

#include "Strand/StrandTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvane {
namespace {

using testing::EventLog;

/// Entrants that note when they start and leave only when the test lets them.
class Entrants {
public:
    explicit Entrants(std::shared_ptr<CVStrandBouncer> bouncer) : bouncer_(std::move(bouncer)) {}

    void enter(int entrant) {
        // The block uses this, so an Entrants must outlive its blocks; the tests wait for each
        // start before it goes out of scope.
        bouncer_->enterWithBlock([this, entrant, bouncer = bouncer_] {
            const int inside = ++inside_;
            int most = most_.load();
            // Raises the peak without a lock: a failed exchange reloads most, and the loop ends
            // once the peak is at least inside.
            while (inside > most && !most_.compare_exchange_weak(most, inside)) {
            }
            // Logged last, so that whoever sees the start also sees the updated peak.
            started_.add(std::to_string(entrant));
        });
    }
    void leave() {
        // Counted out first, because leave may admit the next entrant at once, and its increment
        // would then read 2 at capacity one.
        --inside_;
        bouncer_->leave();
    }
    EventLog& started() { return started_; }
    int most() const { return most_; }

private:
    std::shared_ptr<CVStrandBouncer> bouncer_;
    std::atomic<int> inside_{0};
    std::atomic<int> most_{0};
    EventLog started_;
};

TEST(CVStrandBouncer, CapacityOneAdmitsOneAtATimeInArrivalOrder) {
    auto bouncer = CVStrandBouncer::strandBouncer(1);
    EXPECT_EQ(bouncer->syncQueue()->label(), "CVStrandBouncer.capacity-1");
    Entrants entrants(bouncer);
    for (int i = 1; i <= 3; ++i) entrants.enter(i);
    for (std::size_t admitted = 1; admitted <= 3; ++admitted) {
        ASSERT_TRUE(entrants.started().waitFor(admitted));
        // An entrant wrongly let in beside the current one gets a chance to show up in the log.
        bouncer->syncQueue()->sync([] {});
        EXPECT_EQ(entrants.started().entries().size(), admitted);
        entrants.leave();
    }
    EXPECT_EQ(entrants.started().entries(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(entrants.most(), 1);
}

TEST(CVStrandBouncer, CapacityTwoAdmitsTheThirdWhenEitherLeaves) {
    auto bouncer = CVStrandBouncer::strandBouncer(2);
    Entrants entrants(bouncer);
    for (int i = 1; i <= 3; ++i) entrants.enter(i);
    ASSERT_TRUE(entrants.started().waitFor(2));
    bouncer->syncQueue()->sync([] {});
    EXPECT_EQ(entrants.started().entries().size(), 2U);
    // The third is still waiting and is not counted.
    EXPECT_EQ(bouncer->count(), 2U);
    entrants.leave();
    ASSERT_TRUE(entrants.started().waitFor(3));
    EXPECT_EQ(entrants.most(), 2);
    entrants.leave();
    entrants.leave();
}

TEST(CVStrandBouncer, CapacityZeroAdmitsEveryone) {
    auto bouncer = CVStrandBouncer::strandBouncer(0);
    Entrants entrants(bouncer);
    for (int i = 1; i <= 5; ++i) entrants.enter(i);
    // All five start before anyone leaves, so zero means no limit.
    ASSERT_TRUE(entrants.started().waitFor(5));
    for (int i = 1; i <= 5; ++i) entrants.leave();
}

TEST(CVStrandBouncer, LivesUntilItsLastEntrantHasLeft) {
    auto bouncer = CVStrandBouncer::strandBouncer(1);
    std::weak_ptr<CVStrandBouncer> watched = bouncer;
    CVStrandBouncer* raw = bouncer.get();
    EventLog started;
    for (int i = 0; i < 3; ++i) raw->enterWithBlock([&] { started.add(""); });
    // From here on only the bouncer's own entrants keep it alive, and raw is valid just until the
    // last of the three leaves.
    bouncer.reset();
    for (std::size_t admitted = 1; admitted <= 3; ++admitted) {
        ASSERT_TRUE(started.waitFor(admitted));
        EXPECT_FALSE(watched.expired());
        raw->leave();
    }
    while (!watched.expired()) std::this_thread::yield();
}

}  // namespace
}  // namespace corvane
