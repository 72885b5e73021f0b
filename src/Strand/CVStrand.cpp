#include <CorvaneFoundation/Strand/CVStrand.h>

#include <CorvaneFoundation/Platform/Format.h>

#include <cstdio>
#include <utility>

namespace corvane {
namespace {

std::string describe(const void* strand) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", strand);
    return format("<CVStrand: %@>", address);
}

void runAll(const std::vector<CVStrand::Block>& blocks) {
    for (const auto& block : blocks) block();
}

}  // namespace

std::shared_ptr<CVStrand> CVStrand::strand() {
    std::shared_ptr<CVStrand> made(new CVStrand);
    made->self_ = made;
    return made;
}

CVStrand::CVStrand() : queue_(SerialQueue::make(describe(this))) {
    waitForChildrenGroup_.enter();
    waitForCompletionGroup_.enter();
}

CVStrand::~CVStrand() = default;

std::string CVStrand::description() const {
    return queue_->label();
}

void CVStrand::executeBlock(Block block) {
    if (!block) return;
    queue_->async(std::move(block), shared_from_this());
}

void CVStrand::cancel() {
    std::int64_t expected = 0;
    if (shouldCancel_.compare_exchange_strong(expected, 1)) executeBlock([this] { actOnRequests(); });
}

void CVStrand::finish() {
    std::int64_t expected = 0;
    if (shouldFinish_.compare_exchange_strong(expected, 1)) executeBlock([this] { actOnRequests(); });
}

void CVStrand::actOnRequests() {
    if (shouldCancel_.load() && !didCancel_) {
        didCancel_ = true;
        const bool ownEntryHeld = !didFinish_;
        // Told before the own entry is left, which may complete the strand and release the children.
        for (const auto& child : children_) child->cancel();
        if (ownEntryHeld) leaveWaitForChildren();
    }
    if (shouldFinish_.load() && !didCancel_ && !didFinish_) {
        didFinish_ = true;
        leaveWaitForChildren();
    }
}

void CVStrand::continueWithBlock(Block block, Block otherwise) {
    executeBlock([this, block = std::move(block), otherwise = std::move(otherwise)] {
        actOnRequests();
        const Block& chosen = !didCancel_ && !didFinish_ ? block : otherwise;
        if (chosen) chosen();
        actOnRequests();
    });
}

void CVStrand::startWithBlock(Block block) {
    continueWithBlock([this, block = std::move(block)] {
        {
            std::lock_guard guard(blockMutex_);
            block_ = block;
        }
        if (block) block();
    });
}

void CVStrand::restart() {
    continueWithBlock([this] {
        if (Block stored = this->block()) stored();
    });
}

CVStrand::Block CVStrand::block() const {
    std::lock_guard guard(blockMutex_);
    return block_;
}

void CVStrand::addCancelBlock(Block block) {
    if (!block) return;
    executeBlock([this, block = std::move(block)] {
        if (!didComplete_) {
            cancelBlocks_.push_back(block);
        } else if (didCancel_) {
            block();
        }
    });
}

void CVStrand::addFinishBlock(Block block) {
    if (!block) return;
    executeBlock([this, block = std::move(block)] {
        if (!didComplete_) {
            finishBlocks_.push_back(block);
        } else if (!didCancel_) {
            block();
        }
    });
}

void CVStrand::addCleanupBlock(Block block) {
    if (!block) return;
    executeBlock([this, block = std::move(block)] {
        if (!didComplete_) {
            cleanupBlocks_.push_back(block);
        } else {
            block();
        }
    });
}

void CVStrand::addCompletionBlock(Block block) {
    if (block) waitForCompletionGroup_.notify(globalQueue(), std::move(block));
}

void CVStrand::cancelWithCompletionBlock(Block block) {
    addCompletionBlock(std::move(block));
    cancel();
}

void CVStrand::finishWithCompletionBlock(Block block) {
    addCompletionBlock(std::move(block));
    finish();
}

void CVStrand::addChild(const std::shared_ptr<CVStrand>& child) {
    if (!child) return;
    if (shouldCancel_.load() || !enterWaitForChildren()) {
        child->cancel();
        return;
    }
    executeBlock([this, child] {
        children_.push_back(child);
        // The block holds the child until it has run, which is after the child's completion.
        child->addCompletionBlock([parent = shared_from_this(), child] {
            parent->executeBlock([parent = parent.get(), child] {
                std::erase(parent->children_, child);
                parent->leaveWaitForChildren();
            });
        });
        if (didCancel_) child->cancel();
    });
}

bool CVStrand::enterWaitForChildren() {
    waitForChildrenGroup_.enter();
    for (std::int64_t waiting = waitingFor_.load(); waiting > 0;)
        if (waitingFor_.compare_exchange_weak(waiting, waiting + 1)) return true;
    waitForChildrenGroup_.leave();  // already completing: nothing waits for it any more
    return false;
}

// On the queue.
void CVStrand::leaveWaitForChildren() {
    const bool empty = waitingFor_.fetch_sub(1) == 1;
    waitForChildrenGroup_.leave();
    if (empty) executeBlock([this] { complete(); });
}

// On the queue, once.
void CVStrand::complete() {
    {
        std::lock_guard guard(blockMutex_);
        block_ = nullptr;
    }
    runAll(didCancel_ ? cancelBlocks_ : finishBlocks_);
    runAll(cleanupBlocks_);
    cancelBlocks_.clear();
    finishBlocks_.clear();
    cleanupBlocks_.clear();
    didComplete_ = true;
    waitForCompletionGroup_.leave();
    self_.reset();  // queued work still holds the strand until it has run
}

void CVStrand::suspendCompletion() {
    waitForCompletionGroup_.enter();
}

void CVStrand::resumeCompletion() {
    waitForCompletionGroup_.leave();
}

}  // namespace corvane
