#pragma once

#include <CorvaneFoundation/Platform/DispatchGroup.h>
#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/SerialQueue.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvane {

/// A unit of structured concurrent work. All its work and bookkeeping run on its own serial queue.
/// It is ended once, by `cancel` or by `finish` (whichever the queue acts on first; a later cancel
/// still turns a finish into a cancellation until the strand completes). It completes once it has
/// been ended and every child has completed: then its cancel blocks (when cancelled) or its finish
/// blocks (otherwise) run, then its cleanup blocks, each list in the order it was filled; after
/// that, and after every `suspendCompletion` has been resumed, its completion blocks run on the
/// global queue, possibly at the same time as each other.
///
/// Ownership: a strand keeps itself alive until it has completed, and while work queued on it is
/// pending; a parent holds its children until they complete. Its blocks are dropped at completion.
///
/// Thread safety: `cancel`, `finish`, `addChild`, `addCompletionBlock`, the completion suspensions
/// and every operation that only queues a block may be called from any thread. The getters of the
/// lists, the children and the `did` flags (and their setters) belong on the strand's queue.
class CORVANE_EXPORT CVStrand : public std::enable_shared_from_this<CVStrand> {
public:
    using Block = std::function<void()>;

    static std::shared_ptr<CVStrand> strand();
    ~CVStrand();
    CVStrand(const CVStrand&) = delete;
    CVStrand& operator=(const CVStrand&) = delete;

    /// Runs `block` on the strand's queue; a null block does nothing.
    void executeBlock(Block block);

    /// Ask for the end of the strand. Only the first request of each kind counts.
    void cancel();
    void finish();

    /// Runs `block` on the queue if the strand has not been ended, else `otherwise`.
    void continueWithBlock(Block block, Block otherwise = {});
    /// Stores `block` and runs it as a continuation; `restart` runs the stored block again, and does
    /// nothing when none is stored (never started, or completed).
    void startWithBlock(Block block);
    void restart();

    /// Appended before completion; after it, a cancel block runs at once only if the strand was
    /// cancelled, a finish block only if it was not, and a cleanup block always.
    void addCancelBlock(Block block);
    void addFinishBlock(Block block);
    void addCleanupBlock(Block block);
    /// Runs `block` after completion; at once (asynchronously) when the strand has completed.
    void addCompletionBlock(Block block);
    void cancelWithCompletionBlock(Block block);
    void finishWithCompletionBlock(Block block);

    /// Makes `child` a child, whose completion this strand waits for. A child added once this strand
    /// was asked to cancel, or once it has completed, is cancelled at once and never listed.
    void addChild(const std::shared_ptr<CVStrand>& child);

    /// Holds back the completion blocks until the matching `resumeCompletion`; calls must pair.
    void suspendCompletion();
    void resumeCompletion();

    std::string description() const;
    const std::shared_ptr<SerialQueue>& queue() const { return queue_; }
    DispatchGroup& waitForChildrenGroup() { return waitForChildrenGroup_; }
    DispatchGroup& waitForCompletionGroup() { return waitForCompletionGroup_; }
    Block block() const;
    const std::vector<Block>& cancelBlocks() const { return cancelBlocks_; }
    const std::vector<Block>& finishBlocks() const { return finishBlocks_; }
    const std::vector<Block>& cleanupBlocks() const { return cleanupBlocks_; }
    const std::vector<std::shared_ptr<CVStrand>>& children() const { return children_; }
    std::int64_t shouldCancel() const { return shouldCancel_.load(); }
    std::int64_t shouldFinish() const { return shouldFinish_.load(); }
    bool didCancel() const { return didCancel_; }
    bool didFinish() const { return didFinish_; }
    bool didComplete() const { return didComplete_; }
    void setShouldCancel(std::int64_t value) { shouldCancel_.store(value); }
    void setShouldFinish(std::int64_t value) { shouldFinish_.store(value); }
    void setDidCancel(bool value) { didCancel_ = value; }
    void setDidFinish(bool value) { didFinish_ = value; }
    void setDidComplete(bool value) { didComplete_ = value; }

private:
    CVStrand();
    void actOnRequests();
    bool enterWaitForChildren();
    void leaveWaitForChildren();
    void complete();

    const std::shared_ptr<SerialQueue> queue_;
    DispatchGroup waitForChildrenGroup_;
    DispatchGroup waitForCompletionGroup_;
    /// Mirrors the children group's count, and is never raised from zero: the strand completes once.
    std::atomic<std::int64_t> waitingFor_{1};
    mutable std::mutex blockMutex_;
    Block block_;
    std::vector<Block> cancelBlocks_, finishBlocks_, cleanupBlocks_;
    std::vector<std::shared_ptr<CVStrand>> children_;
    std::atomic<std::int64_t> shouldCancel_{0}, shouldFinish_{0};
    bool didCancel_ = false, didFinish_ = false, didComplete_ = false;
    std::shared_ptr<CVStrand> self_;  // held until completion
};

}  // namespace corvane
