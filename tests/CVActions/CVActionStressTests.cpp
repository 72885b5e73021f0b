// Random trees of pools and queues whose leaves end on their own threads, at once or from another
// thread, while cancels and time-outs race them: every started action announces exactly one outcome,
// and nothing outlives the run.

#include "ActionTestSupport.h"

#include <CorvaneFoundation/CVActions/CVActionPool.h>
#include <CorvaneFoundation/CVActions/CVActionQueue.h>
#include <CorvaneFoundation/Platform/Clock.h>

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace corvane {
namespace {

using namespace std::chrono_literals;

/// A leaf whose work ends on a thread of its own after a little spinning, without a loop of its own.
class WorkerAction final : public testing::ManualAction {
public:
    WorkerAction(int spins, bool fails) : spins_(spins), fails_(fails) {}
    bool usesDefaultMultiThreading() const override { return false; }

protected:
    void startExecution() override {
        auto self = std::static_pointer_cast<WorkerAction>(shared_from_this());
        auto worker = Thread::detach([self] {
            std::atomic<int> spun{0};
            while (spun.fetch_add(1, std::memory_order_relaxed) < self->spins_) {
            }
            if (self->fails_)
                self->complete(testing::testError());
            else
                self->complete();
        });
        if (!worker) complete(worker.error());
    }

private:
    const int spins_;
    const bool fails_;
};

struct Counts {
    std::atomic<int> begins{0}, outcomes{0};
};

class Tree {
public:
    explicit Tree(std::uint32_t seed) : random_(seed) {}

    std::shared_ptr<CVAction> build(int depth) {
        std::shared_ptr<CVAction> node;
        if (depth == 0 || pick(4) == 0) {
            node = leaf();
        } else if (pick(2) == 0) {
            auto pool = CVActionPool::pool();
            for (int i = 0, n = 1 + pick(4); i < n; ++i) pool->addAction(build(depth - 1));
            node = pool;
        } else {
            auto queue = CVActionQueue::queue();
            for (int i = 0, n = 1 + pick(4); i < n; ++i) {
                if (pick(3) == 0)
                    queue->queueNonFatalAction(build(depth - 1));
                else
                    queue->queueAction(build(depth - 1));
            }
            node = queue;
        }
        if (pick(6) == 0) node->setTimeoutInterval(1 + pick(3));
        auto& counts = counts_.emplace_back();
        node->addBeginHandler([&counts](CVAction&) { ++counts.begins; });
        for (const auto kind :
             {CVActionCallbackKind::Cancel, CVActionCallbackKind::Error, CVActionCallbackKind::Finish})
            node->addHandler(kind, [&counts](CVAction&) { ++counts.outcomes; });
        nodes_.push_back(node);
        return node;
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool allGone() const {
        return std::all_of(nodes_.begin(), nodes_.end(), [](const auto& n) { return n.expired(); });
    }
    const std::deque<Counts>& counts() const { return counts_; }

private:
    std::shared_ptr<CVAction> leaf() {
        const bool fails = pick(4) == 0;
        switch (pick(3)) {
            case 0:
                return testing::ManualAction::immediate();
            case 1:
                return CVAction::actionWithExecutionBlock(
                    [fails](CVAction&) { return fails ? std::optional<Error>(testing::testError()) : std::nullopt; });
            default:
                return std::make_shared<WorkerAction>(pick(20000), fails);
        }
    }

    std::mt19937 random_;
    std::deque<Counts> counts_;
    std::vector<std::weak_ptr<CVAction>> nodes_;
};

TEST(CVActionStress, EveryStartedActionAnnouncesOneOutcomeAndNoneLeaks) {
    auto clock = std::make_shared<ManualClock>();
    ScopedClock installed(clock);
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Tree tree(seed);
        {
            auto root = tree.build(3);
            root->start();
            if (tree.pick(3) == 0) {
                ASSERT_TRUE(Thread::detach([root] { root->cancel(); }));
            }
            if (tree.pick(3) == 0) clock->advance(std::chrono::seconds(1 + tree.pick(4)));
            if (tree.pick(4) == 0) root->cancel();
            testing::runUntilFinished(*root);
        }
        while (!tree.allGone()) {  // leaves may still run after a time-out ended their parents
            RunLoop::current().runOnce(kDefaultRunLoopMode, currentClock().now());
            std::this_thread::yield();
        }
        for (const auto& counts : tree.counts()) {
            EXPECT_LE(counts.begins, 1);
            EXPECT_EQ(counts.outcomes, counts.begins);
        }
    }
}

}  // namespace
}  // namespace corvane
