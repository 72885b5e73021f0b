#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class CVAction;

/// An action that holds other actions: pools, queues and the admin containers.
class CVActionContainerProtocol {
public:
    virtual ~CVActionContainerProtocol() = default;
    /// The children, in order.
    virtual std::vector<std::shared_ptr<CVAction>> actions() const = 0;
};

/// What logs and error texts say of an action.
class CVActionLoggingProtocol {
public:
    virtual ~CVActionLoggingProtocol() = default;
    virtual std::optional<std::string> server() const { return std::nullopt; }
    virtual std::optional<std::string> title() const { return std::nullopt; }
    virtual std::optional<std::string> requestDescription() const { return std::nullopt; }
    virtual std::optional<std::string> responseDescription() const { return std::nullopt; }
};

}  // namespace corvane
