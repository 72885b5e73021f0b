// Figures queue-growth and pool-growth: building and running 100,000 actions that finish on the
// starting thread, over the same for 10,000. A cost linear in the number of actions gives about 10.

#include <CorvaneFoundation/CVActions/CVActionPool.h>
#include <CorvaneFoundation/CVActions/CVActionQueue.h>

#include <benchmark/benchmark.h>

namespace corvane {
namespace {

/// A step that ends as soon as it starts, on its starting thread.
class ImmediateAction final : public CVAction {
public:
    bool usesDefaultMultiThreading() const override { return false; }

protected:
    void startExecution() override {
        setPercentComplete(100);
        finish();
    }
};

template <class Container>
void buildAndRun(benchmark::State& state, int count) {
    for (auto _ : state) {
        std::shared_ptr<Container> container;
        if constexpr (std::is_same_v<Container, CVActionQueue>) {
            container = CVActionQueue::queue();
            for (int i = 0; i < count; ++i) container->queueAction(std::make_shared<ImmediateAction>());
        } else {
            container = CVActionPool::pool();
            for (int i = 0; i < count; ++i) container->addAction(std::make_shared<ImmediateAction>());
        }
        container->start();
        if (!container->isFinished()) state.SkipWithError("the container did not finish");
    }
}

void queueGrowth(benchmark::State& state, int count) {
    buildAndRun<CVActionQueue>(state, count);
}

void poolGrowth(benchmark::State& state, int count) {
    buildAndRun<CVActionPool>(state, count);
}

constexpr int kLarge = 100000;
constexpr int kSmall = 10000;

BENCHMARK_CAPTURE(queueGrowth, large, kLarge)->Name("BM_queue-growth/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(queueGrowth, small, kSmall)->Name("BM_queue-growth/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(poolGrowth, large, kLarge)->Name("BM_pool-growth/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(poolGrowth, small, kSmall)->Name("BM_pool-growth/peer")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
