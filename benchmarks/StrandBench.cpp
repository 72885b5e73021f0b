// Peer: a bare Asio strand, included here only.
#define ASIO_STANDALONE
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <CorvaneFoundation/Strand/CVStrand.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr int kBlocks = 1'000'000;

/// Lets the benchmark wait for the last block.
class Done {
public:
    void signal() {
        // The lock is held through notify_all on purpose. The waiter cannot return from wait, and
        // so cannot destroy this object on its stack, until the lock is released.
        std::lock_guard guard(mutex_);
        done_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate covers a signal that came before the wait began: done_ is already true and
        // the call returns at once.
        cv_.wait(lock, [&] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

void BM_StrandVsAsioOurs(benchmark::State& state) {
    for (auto _ : state) {
        auto strand = corvane::CVStrand::strand();
        Done done;
        int counter = 0;
        // The counter is a plain int, which relies on the strand running one block at a time. The
        // signalling block is queued last, so its run marks the end of the others.
        for (int i = 0; i < kBlocks; ++i) strand->executeBlock([&counter] { ++counter; });
        strand->executeBlock([&] { done.signal(); });
        done.wait();
        benchmark::DoNotOptimize(counter);
        strand->cancel();
    }
}

void BM_StrandVsAsioPeer(benchmark::State& state) {
    asio::io_context context;
    // Keeps run() from returning while nothing is posted, both before the first block and between
    // iterations.
    auto guard = asio::make_work_guard(context);
    std::thread runner([&] { context.run(); });
    for (auto _ : state) {
        auto strand = asio::make_strand(context);
        Done done;
        int counter = 0;
        for (int i = 0; i < kBlocks; ++i) asio::post(strand, [&counter] { ++counter; });
        asio::post(strand, [&] { done.signal(); });
        done.wait();
        benchmark::DoNotOptimize(counter);
    }
    // Without the guard run() returns once its work is done; with it still held, the join below
    // would wait forever.
    guard.reset();
    runner.join();
}

}  // namespace

BENCHMARK(BM_StrandVsAsioOurs)->Name("BM_strand-vs-asio/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrandVsAsioPeer)->Name("BM_strand-vs-asio/peer")->Unit(benchmark::kMillisecond);
