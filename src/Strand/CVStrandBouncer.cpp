#include <CorvaneFoundation/Strand/CVStrandBouncer.h>

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Exception.h>
#include <CorvaneFoundation/Platform/Format.h>

#include <string>
#include <utility>

namespace corvane {
namespace {

std::string queueLabel(std::uint64_t capacity) {
    return format("%@.capacity-%ld", "CVStrandBouncer", capacity);
}

}  // namespace

std::shared_ptr<CVStrandBouncer> CVStrandBouncer::strandBouncer(std::uint64_t capacity) {
    return std::shared_ptr<CVStrandBouncer>(new CVStrandBouncer(capacity));
}

CVStrandBouncer::CVStrandBouncer(std::uint64_t capacity)
    : capacity_(capacity),
      syncQueue_(SerialQueue::make(queueLabel(capacity))),
      gateQueue_(SerialQueue::make(queueLabel(capacity), syncQueue_)) {}

std::uint64_t CVStrandBouncer::count() const {
    std::lock_guard guard(mutex_);
    return count_;
}

void CVStrandBouncer::setCount(std::uint64_t count) {
    std::lock_guard guard(mutex_);
    count_ = count;
}

void CVStrandBouncer::hold() {
    std::lock_guard guard(mutex_);
    if (holds_++ == 0) self_ = shared_from_this();
}

void CVStrandBouncer::release() {
    std::shared_ptr<CVStrandBouncer> last;
    std::lock_guard guard(mutex_);
    if (--holds_ == 0) last = std::move(self_);
}

void CVStrandBouncer::enterWithBlock(std::function<void()> block) {
    if (!block) throw Exception(std::string(kInvalidArgumentException), "enterWithBlock needs a block");
    hold();
    gateQueue_->async([this, block = std::move(block)] {
        setCount(count() + 1);
        if (count() == capacity_) gateQueue_->suspend();
        globalQueue()->async(block);
    });
}

void CVStrandBouncer::leave() {
    syncQueue_->async([this] {
        if (count() == 0) {
            consoleLog("CVStrandBouncer: leave without an admission");
            return;
        }
        if (count() == capacity_) gateQueue_->resume();
        setCount(count() - 1);
        release();
    });
}

}  // namespace corvane
