#pragma once

#include <CorvaneFoundation/Platform/DispatchQueue.h>
#include <CorvaneFoundation/Platform/Export.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvane {

/// Runs its work one piece at a time, in the order it was queued, on its target queue (the global
/// queue unless another is given; a serial target makes this queue share that target's order).
/// Thread-safe.
class CORVANE_EXPORT SerialQueue final : public DispatchQueue {
public:
    /// A new queue named `label`.
    static std::shared_ptr<SerialQueue> make(std::string label, std::shared_ptr<DispatchQueue> target = {});

    void async(std::function<void()> work) override;
    /// Queues `work` and holds `owner` until it has run and been let go: for work that uses, or holds
    /// what uses, what `owner` keeps alive.
    void async(std::function<void()> work, std::shared_ptr<const void> owner);
    /// Waits for the work queued before it, then runs `work`. Called from this queue's own work, it runs
    /// `work` at once instead of waiting for itself.
    void sync(std::function<void()> work) override;

    /// Holds back work that has not started yet; each call must be matched by a `resume`. The piece
    /// that is running when the queue is suspended runs to its end.
    void suspend();
    void resume();

    const std::string& label() const { return label_; }
    /// True when the caller runs inside this queue's work.
    bool isCurrent() const;
    /// The label of the innermost serial queue whose work the caller runs; null outside all of them.
    static std::optional<std::string> currentLabel();

private:
    SerialQueue(std::string label, std::shared_ptr<DispatchQueue> target);
    void schedule();
    void drain();
    /// The owner comes first, so that it is let go after the work and all that the work holds.
    struct Piece {
        std::shared_ptr<const void> owner;
        std::function<void()> work;
    };
    void run(Piece& piece) const;

    const std::string label_;
    const std::shared_ptr<DispatchQueue> target_;
    std::mutex mutex_;
    std::deque<Piece> pending_;
    bool scheduled_ = false;
    /// Changed under `mutex_`; read without it between the pieces of a turn.
    std::atomic<std::size_t> suspensions_ = 0;
};

}  // namespace corvane
