#pragma once
// A stand-in for the supervisor daemon: serves its local service under the current product root in
// the supervisor's command envelope, keeps services and their jobs' properties in memory, and
// records every request. Commands other than "list" and "status" need a well-formed authorization
// from a peer that holds "system.privilege.admin"; refusals and unknown commands answer non-zero codes.

#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/LocalService.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane::test {

/// Thread-safe; destroy it on a thread other than its handlers'.
class StandInSupervisor {
public:
    struct Request {
        std::string command;
        std::optional<Bytes> authorization;
        std::optional<Dictionary> arguments;
    };

    StandInSupervisor() = default;
    ~StandInSupervisor();
    StandInSupervisor(const StandInSupervisor&) = delete;
    StandInSupervisor& operator=(const StandInSupervisor&) = delete;

    Result<void> start();
    void stop();

    std::vector<Request> requests() const;
    /// Waits until `count` requests have arrived.
    void waitForRequests(std::size_t count) const;
    /// Answers every later request with this return code and no data (0 goes back to normal).
    void failWith(std::int64_t code);
    /// Takes requests in without answering them until turned off.
    void holdReplies(bool hold);
    void setStatus(std::optional<std::string> status);
    bool promoted() const;

private:
    using ClientPtr = std::shared_ptr<LocalServiceListener::Client>;
    void handle(const ClientPtr& client, const Dictionary& body, const LocalServiceListener::Reply& reply);
    /// The return code and the reply of one command; the lock must be held.
    std::pair<std::int64_t, Dictionary> perform(const std::string& command, const Dictionary& arguments);

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::unique_ptr<LocalServiceListener> listener_;
    std::vector<Request> requests_;
    std::vector<std::function<void()>> held_;
    bool holding_ = false;
    std::int64_t failure_ = 0;
    std::optional<std::string> status_;
    bool promoted_ = false;
    std::map<std::string, bool> services_;  ///< label, enabled
    std::set<std::string> previouslyEnabled_;
    std::map<std::string, Value> properties_;  ///< "service/job/property"
};

}  // namespace corvane::test
