#pragma once

#include <CorvaneFoundation/Platform/Export.h>
#include <CorvaneFoundation/Platform/SerialQueue.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace corvane {

/// An admission gate: at most `capacity` entrants hold it at once (any number when the capacity is
/// 0); later entrants wait, and are admitted in the order in which they entered as holders leave.
/// An admitted entrant's block runs on the global queue.
///
/// Ownership: every entrant keeps the bouncer alive from `enterWithBlock` until its `leave`, so its
/// creator may let go of it while entrants wait. Thread safety: `enterWithBlock` and `leave` may be
/// called from any thread and return at once; `count` is changed only on the sync queue, on which
/// the gate queue's admissions also run, so admissions and departures never overlap.
class CORVANE_EXPORT CVStrandBouncer : public std::enable_shared_from_this<CVStrandBouncer> {
public:
    static std::shared_ptr<CVStrandBouncer> strandBouncer(std::uint64_t capacity);
    CVStrandBouncer(const CVStrandBouncer&) = delete;
    CVStrandBouncer& operator=(const CVStrandBouncer&) = delete;

    /// Queues an entrant; `block` (not null) runs once it is admitted, and must lead to one `leave`.
    /// Raises `corvane::Exception` for a null block.
    void enterWithBlock(std::function<void()> block);
    /// Ends one admission.
    void leave();

    std::uint64_t capacity() const { return capacity_; }
    /// Entrants admitted and not yet left; exact when read on the sync queue.
    std::uint64_t count() const;
    void setCount(std::uint64_t count);
    const std::shared_ptr<SerialQueue>& syncQueue() const { return syncQueue_; }
    const std::shared_ptr<SerialQueue>& gateQueue() const { return gateQueue_; }

private:
    explicit CVStrandBouncer(std::uint64_t capacity);
    void hold();
    void release();

    const std::uint64_t capacity_;
    const std::shared_ptr<SerialQueue> syncQueue_;
    const std::shared_ptr<SerialQueue> gateQueue_;
    mutable std::mutex mutex_;
    std::uint64_t count_ = 0;
    std::uint64_t holds_ = 0;  // entrants that have not left
    std::shared_ptr<CVStrandBouncer> self_;
};

}  // namespace corvane
